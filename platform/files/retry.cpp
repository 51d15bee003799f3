// Which failures are worth another attempt, and the pause between attempts.
#include "platform/files/retry.h"

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/threads/sleep.h"

namespace FileRetries {
namespace {

std::atomic<Sleeper> current{&SleepMilliseconds};

}  // namespace

bool IsTransient(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FileIOError& error) {
    switch (error.Code()) {
      case EACCES:
      case EPERM:
      case EBUSY:
      case ETXTBSY:
      case EAGAIN:
      case EINTR:
      case EIO:
      case ENOMEM:
      case ENFILE:
      case EMFILE:
      case ENOSPC:
      case EDQUOT:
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

void Pause(unsigned milliseconds) { current.load()(milliseconds); }

}  // namespace FileRetries
