// Asking the relay which of an action's files it already holds: one itemized request (a text
// file of "aid=...,index=...,{alg}={hash},size=...,url=..." lines after a "0" line) posted to
// the relay's "/DownloadRequest", its answer read into availability records; and
// DecideDownloadDirect, which settles for an action known by hashes whether its downloads
// come from their own URLs or through the relay. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "actions/downloads/download_availability.h"
#include "agent/registration/download_decision.h"
#include "http/client/http_connection_settings.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/threads/interruptor.h"
#include "settings/download_request_target.h"

// One download of the action as the action manager lists it.
struct ItemizedDownloadRecord {
  std::string url;
  std::string hashValue;  // hexadecimal, empty or "null"
  std::string hashAlgorithm;
  std::uint64_t size = 0;
  bool numbered = false;
  std::uint32_t ordinal = 0;
};
using ItemizedDownloadList = std::list<ItemizedDownloadRecord>;

// A record that cannot become a request line; raised before anything is posted.
struct ErrorPreparingDownloadRequestPostFile : DebuggableException {
  std::uint16_t LineNumber() const { return 0; }
  const char* what() const noexcept override { return "Error preparing itemized download request."; }
  UText GetMessage() const override { return UText(what()); }
};

// The relay's answer on the status word: no room in its active downloads folder.
inline constexpr std::uint32_t kRelayActiveDownloadsFull = 11;

DownloadRequestTarget MakeDownloadRequestTarget(std::uint64_t actionId, const ItemizedDownloadRecord& record);
std::string FormatDownloadRequestLine(const DownloadRequestTarget& target);
// "0" and then one line per target, each ended by a line feed.
std::string DownloadRequestText(const std::vector<DownloadRequestTarget>& targets);
// Lines after the first (the version, never read); empty lines skipped, a last line without a
// line feed counted, and a line that does not parse left out.
std::vector<DownloadAvailability> ReadDownloadAvailabilities(UText response);

// Empty on any failure or an answer other than 200.
std::vector<DownloadAvailability> PostItemizedDownloadRequest(const std::vector<DownloadRequestTarget>& targets,
                                                              const FileLocation& requestFile,
                                                              const FileLocation& responseFile,
                                                              Interruptor& interruptor,
                                                              HttpConnectionSettings& settings,
                                                              std::uint64_t timeout, UText url);

// True when every record's file is matched by an "Available" line; otherwise false, and the
// records the relay holds are gone from the list.
bool ItemizedDownloadsAvailable(std::uint64_t actionId, UText requestUrl, ItemizedDownloadList& records,
                                std::uint32_t* status);

// The options and the relay URLs from the client settings.
bool DecideDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, ItemizedDownloadList& records,
                          std::uint32_t* status);
bool DecideDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, ItemizedDownloadList& records,
                          std::uint32_t* status, UText requestUrl, UText relayBase,
                          const DirectDownloadOptions& options);
