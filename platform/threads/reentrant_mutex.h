// ReentrantMutex: the system's recursive lock, built from a plain mutex and a condition so
// that owner and depth are explicit. The holder may lock again; other threads get the lock
// once the holder has released it as often as it took it. Taken through ReentrantMutexGuard.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"

namespace UnixPlatform {
// A POSIX call of a lock failed; `error` is the number it returned.
struct MutexError : DebuggableException {
  explicit MutexError(int code) : error(code) {}
  std::int32_t error;
};
}  // namespace UnixPlatform

class ReentrantMutex {
 public:
  ReentrantMutex();
  ~ReentrantMutex();
  ReentrantMutex(const ReentrantMutex&) = delete;
  ReentrantMutex& operator=(const ReentrantMutex&) = delete;

  // Blocks until the calling thread holds the lock; returns this mutex for the guard.
  ReentrantMutex* Lock();
  // Takes the lock only when that needs no waiting; null otherwise.
  ReentrantMutex* TryLock();
  // Releases one level; a null mutex is ignored.
  static void Unlock(ReentrantMutex* mutex);

 private:
  bool AvailableToCaller() const;
  void Take();

  pthread_mutex_t inner_;
  pthread_cond_t condition_;
  pthread_t owner_{};
  std::int32_t depth_ = 0;
};

// Holds what Lock or TryLock returned and releases exactly that level when it ends.
class ReentrantMutexGuard {
 public:
  explicit ReentrantMutexGuard(ReentrantMutex& mutex) : held_(mutex.Lock()) {}
  explicit ReentrantMutexGuard(ReentrantMutex* acquired) : held_(acquired) {}
  ~ReentrantMutexGuard() { ReentrantMutex::Unlock(held_); }
  ReentrantMutexGuard(const ReentrantMutexGuard&) = delete;
  ReentrantMutexGuard& operator=(const ReentrantMutexGuard&) = delete;

  bool Holds() const { return held_ != nullptr; }

 private:
  ReentrantMutex* held_;
};
