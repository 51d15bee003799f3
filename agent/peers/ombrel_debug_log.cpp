/*
 * Keeps one process-wide log target, a file and a size limit, and appends time-stamped lines to
 * it. Configure sets the target and Write uses it, while File hands out a copy of the location.
 * All three take the same lock, so a line is formatted and appended as a whole before another
 * thread can write or change the target. Until Configure has accepted a location, Write does
 * nothing.
 */
#include "agent/peers/ombrel_debug_log.h"

#include <exception>
#include <mutex>
#include <string>

#include "agent/core/client_log.h"
#include "platform/files/file_status.h"
#include "platform/threads/main_thread.h"
#include "relevance/datetime/date_time.h"
#include "relevance/datetime/short_texts.h"
#include "settings/rotating_file.h"
#include "text/strings/log_text.h"

namespace {

struct DebugLogState {
  std::mutex lock;
  FileLocation file;
  std::uint64_t sizeLimit = 0;
};

DebugLogState& State() {
  // Built on first use, so logging works however early in start-up it is first called.
  static DebugLogState state;
  return state;
}

}  // namespace

namespace OmbrelDebugLog {

void Configure(const FileLocation& location, std::uint64_t sizeLimit) {
  DebugLogState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // Stored before the location is checked: a new limit takes effect even when the location is
  // refused and the previous file stays.
  state.sizeLimit = sizeLimit;
  if (location.IsEmpty()) return;
  try {
    const FileLocation folder = location.Parent();
    FileStatus status;
    FileStatus::LStat(status, folder);
    if (!status.IsReadable()) return;
    // A link counts when it leads to a folder.
    if (status.ShowsFolder()) state.file = location;
  } catch (const std::exception&) {
    if (IsMainThread())
      LogMessage(UText("Ombrel: _TVKClient_Ombrel_DebugOutPath value is an invalid path. Debug log will not be "
                       "enabled."));
  }
}

void Write(UText text) {
  DebugLogState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.file.IsEmpty() || state.sizeLimit == 0) return;
  try {
    // Formatted under the lock, so the times follow the order of the lines unless the clock is set
    // back.
    std::string line =
        FormatMicrosecondsAsDateTimeText(CurrentTimeValue(), LocalTimeZoneOffset()).Text().ToStdString();
    line += " ";
    // What peers and the relay sent stays within its line.
    line += EscapeLogText(text, kLogLineLimit).AsUText().ToStdString();
    line += " \n";
    AppendToRotatingFile(state.file, state.sizeLimit, UText(line));
  } catch (const std::exception&) {
    // A debug line that cannot be written is lost; the agent goes on.
  }
}

FileLocation File() {
  DebugLogState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.file;
}

}  // namespace OmbrelDebugLog
