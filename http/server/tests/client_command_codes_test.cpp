/*
 * Checks the lookups between client command names and their codes in both directions, and the two
 * predicates that class a code. Names match in any letter case, while an unknown name or code ends
 * in UnknownClientCommand.
 */
#include "http/server/client_command_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClientCommandCodes, NamesGiveTheirCodesIgnoringCase) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"gatherhash", 9},  {"GATHERHASH", 9},       {"GatherHash", 9},     {"gatherHashMV", 16},
      {"register", 7},    {"WakeOnLanForward", 20}, {"pushnotification", 24},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientCommandCode(UText(c.name)), c.code) << c.name;
}

TEST(ClientCommandCodes, UnknownNamesAndCodesThrow) {
  // A name must match as a whole: surrounding spaces are not trimmed, and neither a prefix nor a
  // longer text finds an entry.
  for (const char* name : {"GatherHash ", " GatherHash", "", "Gather", "GatherHashMVX"})
    EXPECT_THROW(ClientCommandCode(UText(name)), UnknownClientCommand) << '"' << name << '"';
  for (int code : {25, 27, 0, 1, -1, 29})
    EXPECT_THROW(ClientCommandName(code), UnknownClientCommand) << code;
}

TEST(ClientCommandCodes, NameOfCodeOfNameRoundTrips) {
  const char* names[] = {"DownloadAvailable", "DownloadCRC",      "ForceRefresh",     "ForceRefreshMV",
                         "GatherAction",      "GatherActionMV",   "GatherHash",       "GatherHashMV",
                         "Register",          "ResendReport",     "WakeOnLanForward", "WakeFromDeepSleep",
                         "PushNotification"};
  for (const char* name : names) {
    EXPECT_EQ(ClientCommandName(ClientCommandCode(UText(name))).ToStdString(), name);
    // The table's own spelling comes back whatever the case of the name asked for.
    const std::string lower = UText(name).ToLowerStdString();
    EXPECT_EQ(ClientCommandName(ClientCommandCode(UText(lower))).ToStdString(), name);
  }
}

TEST(ClientCommandCodes, GatherAndForceRefreshClasses) {
  // The range takes in codes such as 0, 25 and 27, for which ClientCommandName throws; the
  // predicates must simply answer false for them.
  for (int code = -1; code <= 30; ++code) {
    EXPECT_EQ(IsGatherCommand(code), code == 2 || code == 9) << code;
    EXPECT_EQ(IsForceRefreshCommand(code), code == 4 || code == 14) << code;
  }
}

}  // namespace
