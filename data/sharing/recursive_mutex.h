// RecursiveMutex: the mutex of most managers and caches; the thread that holds it may lock it
// again, each lock needing its unlock. ScopedRecursiveLock holds it for one scope.
#pragma once

#include <pthread.h>

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void Lock();
  // True when the mutex was free or already held by this thread (then locked once more).
  bool TryLock();
  void Unlock();

 private:
  pthread_mutex_t mutex_;
};

class ScopedRecursiveLock {
 public:
  explicit ScopedRecursiveLock(RecursiveMutex& mutex) : mutex_(&mutex) { mutex_->Lock(); }
  ~ScopedRecursiveLock() { mutex_->Unlock(); }
  ScopedRecursiveLock(const ScopedRecursiveLock&) = delete;
  ScopedRecursiveLock& operator=(const ScopedRecursiveLock&) = delete;

 private:
  RecursiveMutex* mutex_;
};
