// The retrying driver of the named file operations: the step runs again after a pause that
// doubles each time, and the log hears of a late success and of the final failure.
#pragma once

#include <exception>

#include "platform/files/file_error.h"

class FileLocation;

enum class RetrySchedule {
  // Nine attempts, pauses from 40 ms: creating, deleting, moving and copying.
  Long,
  // Eight attempts, pauses from 16 ms: modification times and synchronising.
  Short,
};

namespace FileRetries {

// Whether a failure may go away by itself: a file error whose system error can be caused by
// another process or a passing shortage (busy, locked, permissions, a missing or replaced
// ancestor, no space or memory). Precondition failures (something exists, a folder is not
// empty, a source is missing) and other classes fail at once on the long schedule.
bool IsTransient(const std::exception_ptr& failure);
// The same, except that running out of descriptors (EMFILE, ENFILE) is not: a tree walk holds
// few descriptors of its own, so waiting for others to close theirs only delays the report.
bool IsTransientForTreeWalk(const std::exception_ptr& failure);
using TransientTest = bool (*)(const std::exception_ptr& failure);

// Sleeps between attempts; tests may replace it to record the pauses.
using Sleeper = void (*)(unsigned milliseconds);
void SetSleeper(Sleeper sleeper);
void Pause(unsigned milliseconds);

}  // namespace FileRetries

template <typename Step>
void RunWithRetries(RetrySchedule schedule, UText operation, const FileLocation& location,
                    const FileLocation* second, FileRetryLog& log, Step&& step,
                    FileRetries::TransientTest transient = &FileRetries::IsTransient) {
  const bool longSchedule = schedule == RetrySchedule::Long;
  const int attempts = longSchedule ? 9 : 8;
  unsigned pause = longSchedule ? 40 : 16;
  for (int attempt = 1;; ++attempt) {
    try {
      step();
    } catch (const EmptyFileLocationError&) {
      if (longSchedule) throw;
      if (attempt == attempts) {
        log.RetryError(operation, location, second, attempt);
        throw;
      }
      FileRetries::Pause(pause);
      pause *= 2;
      continue;
    } catch (...) {
      if (attempt == attempts || (longSchedule && !transient(std::current_exception()))) {
        log.RetryError(operation, location, second, attempt);
        throw;
      }
      FileRetries::Pause(pause);
      pause *= 2;
      continue;
    }
    if (attempt > 1) log.RetryWarning(operation, location, second, attempt);
    return;
  }
}
