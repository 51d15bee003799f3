// Per-thread pointers over POSIX thread-specific keys. Keys are made without a POSIX
// destructor: each ThreadLocalPtr enters the process-wide cleanup list instead, and the
// system's thread start routines run that list when a thread ends, clearing (and with
// DisposeByDeleting deleting) the ending thread's values.
#pragma once

#include <pthread.h>

#include "platform/callable.h"
#include "platform/exceptions/debuggable_exception.h"

namespace UnixPlatform {
struct TooManyThreadLocalKeys : DebuggableException {};
struct InsufficientMemoryToCreateThreadLocalKey : DebuggableException {};
struct InvalidThreadLocalKey : DebuggableException {};
struct UnknownThreadLocalError : DebuggableException {};
}  // namespace UnixPlatform

// The key calls, each POSIX failure raised as its failure class.
namespace ThreadLocalKey {
pthread_key_t Create();
void Delete(pthread_key_t key);
void Set(pthread_key_t key, const void* value);
inline void* Get(pthread_key_t key) { return pthread_getspecific(key); }
}  // namespace ThreadLocalKey

using ThreadLocalHolder = Callable<void (*)()>;

// The holders whose values are cleared at every thread end, in the order they were added.
struct ThreadLocalCleanupList {
  static void Add(ThreadLocalHolder* holder);
  static void Remove(ThreadLocalHolder* holder);
  // The thread-exit hook: clears the calling thread's value of every holder.
  static void* ClearCurrentThread(void* argument);
};

// The reset callback of per-thread caches: clears the calling thread's value of `holder`.
void* ThreadLocalCacheClearCallback(void* pointer, void* holder);

struct DoNotDispose {
  template <typename T>
  static void Dispose(T*) {}
};

struct DisposeByDeleting {
  template <typename T>
  static void Dispose(T* value) {
    delete value;
  }
};

template <typename T, typename Policy = DoNotDispose>
class ThreadLocalPtr : public ThreadLocalHolder {
 public:
  ThreadLocalPtr() : key_(ThreadLocalKey::Create()) {
    try {
      ThreadLocalCleanupList::Add(this);
    } catch (...) {
      ThreadLocalKey::Delete(key_);
      throw;
    }
  }
  ~ThreadLocalPtr() override {
    ThreadLocalCleanupList::Remove(this);
    Clear();
    ThreadLocalKey::Delete(key_);
  }
  ThreadLocalPtr(const ThreadLocalPtr&) = delete;
  ThreadLocalPtr& operator=(const ThreadLocalPtr&) = delete;

  T* Get() const { return static_cast<T*>(ThreadLocalKey::Get(key_)); }
  void Set(T* value) {
    if (value != Get()) ThreadLocalKey::Set(key_, value);
  }
  // Sets the calling thread's value to null and disposes of the old one per the policy.
  void Clear() {
    if (T* value = Get()) {
      ThreadLocalKey::Set(key_, nullptr);
      Policy::Dispose(value);
    }
  }
  void operator()() override { Clear(); }

 private:
  pthread_key_t key_;
};
