// Which failures are worth another attempt, and the pause between attempts.
#include "platform/files/retry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

#include "platform/threads/sleep.h"
#include "platform/threads/stop_query.h"

namespace FileRetries {
namespace {

// Sorts failures by rethrowing the captured exception and matching its class and error code, and
// waits between attempts through a replaceable sleeper. The sleeper is atomic, so replacing it
// does not race with a pause on another thread.
std::atomic<Sleeper> current{&SleepMilliseconds};

}  // namespace

bool IsTransient(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FileIOError& error) {
    switch (error.Code()) {
      case EBUSY:
      case ETXTBSY:
      case EAGAIN:
      case EINTR:
      case EIO:
      case ENOMEM:
      case ENFILE:
      case EMFILE:
      case ENOENT:
      case ENOTDIR:
      case ESTALE:
        return true;
      default:
        return false;
    }
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// EMFILE and ENFILE answer false here but true in IsTransient; other failures fall through to that
// test.
bool IsTransientForTreeWalk(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FileIOError& error) {
    if (error.Code() == EMFILE || error.Code() == ENFILE) return false;
  } catch (...) {
  }
  return IsTransient(failure);
}

void SetSleeper(Sleeper sleeper) { current.store(sleeper ? sleeper : &SleepMilliseconds); }

bool Pause(unsigned milliseconds) {
  // A stop ends the wait: the failure is the answer the stopping agent gets.
  constexpr unsigned kSlice = 50;
  const Sleeper sleeper = current.load();
  // A replaced sleeper gets the whole pause in one call: it sees 120 where the default sleeps 50,
  // 50 and 20.
  if (sleeper != &SleepMilliseconds) {
    sleeper(milliseconds);
    return !AgentStopRequested();
  }
  for (unsigned slept = 0; slept < milliseconds; slept += kSlice) {
    if (AgentStopRequested()) return false;
    sleeper(std::min(kSlice, milliseconds - slept));
  }
  return !AgentStopRequested();
}

}  // namespace FileRetries
