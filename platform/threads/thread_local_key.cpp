#include "platform/threads/thread_local_key.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/threads/reentrant_mutex.h"
#include "platform/threads/thread_exit_hooks.h"

namespace ThreadLocalKey {

pthread_key_t Create() {
  pthread_key_t key;
  switch (pthread_key_create(&key, nullptr)) {
    case 0: return key;
    case EAGAIN: throw UnixPlatform::TooManyThreadLocalKeys();
    case ENOMEM: throw UnixPlatform::InsufficientMemoryToCreateThreadLocalKey();
    default: throw UnixPlatform::UnknownThreadLocalError();
  }
}

void Delete(pthread_key_t key) {
  switch (pthread_key_delete(key)) {
    case 0: return;
    case EINVAL: throw UnixPlatform::InvalidThreadLocalKey();
    default: throw UnixPlatform::UnknownThreadLocalError();
  }
}

void Set(pthread_key_t key, const void* value) {
  switch (pthread_setspecific(key, value)) {
    case 0: return;
    case ENOMEM: throw UnixPlatform::InsufficientMemoryToCreateThreadLocalKey();
    case EINVAL: throw UnixPlatform::InvalidThreadLocalKey();
    default: throw UnixPlatform::UnknownThreadLocalError();
  }
}

}  // namespace ThreadLocalKey

namespace {

struct CleanupList {
  ReentrantMutex mutex;  // re-entrant: a disposed value may itself own a holder
  std::vector<ThreadLocalHolder*> holders;
};

// Never destroyed: detached threads may still end while the process exits.
CleanupList& Cleanup() {
  static CleanupList* list = new CleanupList;
  return *list;
}

[[maybe_unused]] const ThreadExitHooks::Hook cleanupHook = ThreadExitHooks::Add(&ThreadLocalCleanupList::ClearCurrentThread);

}  // namespace

void ThreadLocalCleanupList::Add(ThreadLocalHolder* holder) {
  CleanupList& list = Cleanup();
  ReentrantMutexGuard guard(list.mutex);
  list.holders.push_back(holder);
}

void ThreadLocalCleanupList::Remove(ThreadLocalHolder* holder) {
  CleanupList& list = Cleanup();
  ReentrantMutexGuard guard(list.mutex);
  list.holders.erase(std::remove(list.holders.begin(), list.holders.end(), holder), list.holders.end());
}

void* ThreadLocalCleanupList::ClearCurrentThread(void* argument) {
  CleanupList& list = Cleanup();
  ReentrantMutexGuard guard(list.mutex);
  for (std::size_t i = 0; i < list.holders.size(); ++i) (*list.holders[i])();
  return argument;
}

void* ThreadLocalCacheClearCallback(void* pointer, void* holder) {
  (*static_cast<ThreadLocalHolder*>(holder))();
  return pointer;
}
