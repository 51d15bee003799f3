// The relay chain log: one line per evaluated registration answer in a daily file
// "RelayChain/YYYYMMDD.txt" of the storage folder, naming the relays the request passed and
// this computer as the last node. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "relevance/datetime/date_time.h"

// What one line is made of besides the chain; the logging entry point fills it from the
// process, tests inject it.
struct RelayChainContext {
  FileLocation folder;  // the RelayChain folder
  DateTime now;         // local time of the line
  bool detailedTimestamps = false;
  std::uint64_t computerId = 0;
  std::string hostName;
  std::uint32_t keepDays = 10;  // _TVKClient_Relay_Chain_Days
};

// "N/A" for an empty chain; otherwise the chain (its last node replaced by this computer's
// relay node when `localRelay`), " - " and this computer's client node.
std::string RelayChainText(UText chain, bool localRelay, std::uint64_t computerId, UText hostName);

// "YYYYMMDD.txt".
std::string RelayChainFileName(const Date& date);

// Removes the day files older than the days kept, then appends
// "{timestamp} - {S|F} - {chain}\n" to the day's file, creating folder and file; the folder is
// the storage's relay-chain folder. Raises what making the folder and pruning raise; a day's
// file that takes no write is told once and the line lost.
void AppendRelayChainLine(const RelayChainContext& context, UText chain, bool success, bool localRelay);

// The same for this process (storage folder, local time, computer id, host name); errors
// become the debug message "RelayChain: Unexpected error:  ..." and go no further.
void LogRelayChain(UText chain, bool success, bool localRelay);
