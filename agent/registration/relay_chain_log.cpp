#include "agent/registration/relay_chain_log.h"

#include <cstdio>
#include <exception>

#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "platform/files/site_file_kind.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/net/host_names.h"
#include "settings/debug_messages.h"
#include "text/format/format_message.h"

namespace {

std::string Node(char tag, std::uint64_t computerId, UText hostName) {
  std::string node(1, tag);
  node += ':';
  node += std::to_string(computerId);
  node += '(';
  node.append(hostName.begin, hostName.Length());
  node += ')';
  return node;
}

}  // namespace

std::string RelayChainText(UText chain, bool localRelay, std::uint64_t computerId, UText hostName) {
  if (chain.IsEmpty()) return "N/A";
  std::string text(chain.begin, chain.Length());
  if (localRelay) {
    const auto colon = text.rfind(':');
    // The tag letter before the last ":" starts the node this computer's relay replaces.
    if (colon != std::string::npos) text.erase(colon == 0 ? 0 : colon - 1);
    text += Node('r', computerId, hostName);
  }
  text += " - ";
  text += Node('c', computerId, hostName);
  return text;
}

std::string RelayChainFileName(const Date& date) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d%02u%02u.txt", static_cast<int>(date.year), static_cast<unsigned>(date.month),
                static_cast<unsigned>(date.day));
  return name;
}

void AppendRelayChainLine(const RelayChainContext& context, UText chain, bool success, bool localRelay) {
  StoredDoor::MakeFolders(StoredRow::RelayChainFolder, context.folder);
  // The relay chain's days are the clock's own: one older than those kept goes.
  PruneDatedFiles(context.folder, SiteFileKind::Txt, context.keepDays, context.now.date.DayNumber(), false);
  std::string line = ClientLogTimestampText(context.now, context.detailedTimestamps);
  line += success ? " - S - " : " - F - ";
  line += RelayChainText(chain, localRelay, context.computerId, UText(context.hostName));
  line += '\n';
  // What stands at the day's name and is no regular file (a link, a FIFO) goes aside with its
  // line and the line goes to a new file; a file that takes no write is told once.
  const FileLocation day(context.folder, UText(RelayChainFileName(context.now.date)));
  StoredDoor::Append(StoredRow::RelayChainLog, day, UText(line));
}

void LogRelayChain(UText chain, bool success, bool localRelay) {
  try {
    RelayChainContext context;
    context.folder = StorageLocations::RelayChainFolder();
    context.now = NowWithLocalZone();
    context.detailedTimestamps = ClientSettings::GetLogTimestampsDetail();
    context.keepDays = ClientSettings::GetRelayChainDays();
    context.computerId = static_cast<std::uint64_t>(ClientSettings::GetComputerId());
    const char* host = LocalHostName();
    context.hostName = host ? host : "";
    AppendRelayChainLine(context, chain, success, localRelay);
  } catch (const std::exception& error) {
    EmitDebugMessage(FormatText("RelayChain: Unexpected error:  {errorMsg}", UText(error.what())).AsUText());
  }
}
