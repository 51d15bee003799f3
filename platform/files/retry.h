// The retrying driver of the named file operations: the step runs again after a pause that
// doubles each time, and the log hears of a late success and of the final failure.
#pragma once

#include "platform/files/lower_level.h"

#include <algorithm>
#include <exception>

#include "platform/files/file_error.h"

class FileLocation;

enum class RetrySchedule {
  // Nine attempts, pauses from 40 ms: creating, deleting, moving and copying.
  Long,
  // Eight attempts, pauses from 16 ms: modification times and synchronising.
  Short,
  // The long schedule's test of what is worth another attempt, with pauses that add up to one
  // second at most: the agent's own files, which its loop never waits on for longer.
  Bounded,
};

namespace FileRetries {

// Whether a failure may go away by itself: a file error whose system error can be caused by
// another process or a passing shortage (busy, locked, a missing or replaced ancestor, no
// memory or descriptors). A refusal (no permission, an immutable file, a read-only file system)
// and a full disk stay as they are for longer than any pause: they fail at once, and so do
// precondition failures (something exists, a folder is not empty, a source is missing) and other
// classes on the long schedules.
bool IsTransient(const std::exception_ptr& failure);
// The same, except that running out of descriptors (EMFILE, ENFILE) is not: a tree walk holds
// few descriptors of its own, so waiting for others to close theirs only delays the report.
bool IsTransientForTreeWalk(const std::exception_ptr& failure);
using TransientTest = bool (*)(const std::exception_ptr& failure);

// Sleeps between attempts; tests may replace it to record the pauses.
using Sleeper = void (*)(unsigned milliseconds);
void SetSleeper(Sleeper sleeper);
// Sleeps in slices that look at the agent's stop request; false when it came, and the retry
// then ends with the failure in hand.
bool Pause(unsigned milliseconds);

}  // namespace FileRetries

template <typename Step>
void RunWithRetries(RetrySchedule schedule, UText operation, const FileLocation& location,
                    const FileLocation* second, FileRetryLog& log, Step&& step,
                    FileRetries::TransientTest transient = &FileRetries::IsTransient) {
  const bool longSchedule = schedule != RetrySchedule::Short;
  const int attempts = schedule == RetrySchedule::Long ? 9 : schedule == RetrySchedule::Short ? 8 : 5;
  unsigned pause = longSchedule ? 40 : 16;
  // 40 + 80 + 160 + 320 + 400 ms: the bounded schedule's last pause fills its second.
  const unsigned lastPause = schedule == RetrySchedule::Bounded ? 400 : ~0u;
  for (int attempt = 1;; ++attempt) {
    try {
      step();
    } catch (const EmptyFileLocationError&) {
      if (longSchedule) throw;
      if (attempt == attempts || !FileRetries::Pause(pause)) {
        log.RetryError(operation, location, second, attempt);
        throw;
      }
      pause = std::min(pause * 2, lastPause);
      continue;
    } catch (...) {
      if (attempt == attempts || (longSchedule && !transient(std::current_exception())) || !FileRetries::Pause(pause)) {
        log.RetryError(operation, location, second, attempt);
        throw;
      }
      pause = std::min(pause * 2, lastPause);
      continue;
    }
    if (attempt > 1) log.RetryWarning(operation, location, second, attempt);
    return;
  }
}
