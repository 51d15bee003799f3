/*
 * Searches one small constant table from the top, by name or by code, and throws
 * UnknownClientCommand when no row matches.
 */
#include "http/server/client_command_codes.h"

namespace {

struct ClientCommand {
  const char* name;
  std::int32_t code;
};

// Names and codes are each unique here, so row order does not affect a lookup.
constexpr ClientCommand kClientCommands[] = {
    {"DownloadAvailable", 8},  {"DownloadCRC", 21},       {"ForceRefresh", 4},
    {"ForceRefreshMV", 14},    {"GatherAction", 2},       {"GatherActionMV", 13},
    {"GatherHash", 9},         {"GatherHashMV", 16},      {"Register", 7},
    {"ResendReport", 12},      {"WakeOnLanForward", 20},  {"WakeFromDeepSleep", 22},
    {"PushNotification", 24},
};

}  // namespace

std::int32_t ClientCommandCode(UText name) {
  if (name.IsEmpty()) throw UnknownClientCommand();
  for (const ClientCommand& row : kClientCommands)
    if (UTextEqualsIgnoringCase(UText(row.name), name)) return row.code;
  throw UnknownClientCommand();
}

UText ClientCommandName(std::int32_t code) {
  for (const ClientCommand& row : kClientCommands)
    if (row.code == code) return UText(row.name);
  throw UnknownClientCommand();
}

// The two class tests compare bare numbers without consulting the table, so an unknown code gives
// false here where ClientCommandName would throw.
bool IsGatherCommand(std::int32_t code) { return code == 2 || code == 9; }

bool IsForceRefreshCommand(std::int32_t code) { return code == 4 || code == 14; }
