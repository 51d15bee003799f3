// Joinable threads: the one kind of thread whose owner can wait for its end or ask, without
// waiting, whether it has ended (the HTTPS server's connection workers). Every such thread
// has a stack of at least 512 KiB and ends with the thread-exit hooks.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "data/sharing/sharing_ptr.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/threads/reentrant_mutex.h"

namespace UnixPlatform {
// A POSIX thread call failed; `error` is the number it returned.
struct ThreadError : DebuggableException {
  explicit ThreadError(int code) : error(code) {}
  std::int32_t error;
};
}  // namespace UnixPlatform

// The body of a joinable thread. It stays the caller's and must outlive the thread; it
// catches its own failures (one that escapes ends the process).
class ThreadRunnable {
 public:
  virtual void Run() = 0;

 protected:
  ~ThreadRunnable() = default;
};

class ThreadHandle {
 public:
  struct StartRecord {
    explicit StartRecord(ThreadRunnable* body) : runnable(body) {}
    ThreadRunnable* runnable;
    bool finished = false;
    ReentrantMutex lock;
  };

  // The empty handle.
  ThreadHandle() = default;
  ThreadHandle(pthread_t id, SharingPtr<StartRecord> record) : id_(id), record_(std::move(record)) {}

  pthread_t Id() const { return id_; }
  bool IsEmpty() const { return !record_.Get(); }
  bool IsFinished() const;
  // Waits for the thread's end; an empty handle returns at once. Join a thread once.
  void Join();
  // True for an empty handle; false, at once, while the body runs; else joins and is true.
  bool JoinIfFinished();

 private:
  pthread_t id_{};
  SharingPtr<StartRecord> record_;
};

// The stack size a thread gets when the system default is `defaultSize`.
std::size_t MinimumThreadStack(std::size_t defaultSize);

// Starts `runnable` on a new joinable thread; ThreadError when that fails.
ThreadHandle StartThreadWithMinimumStack(ThreadRunnable& runnable);
