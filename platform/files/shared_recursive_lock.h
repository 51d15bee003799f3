// SharedRecursiveLock: a lock on a RecursiveMutex that can be returned by value and copied;
// the mutex stays locked until the last copy goes. Copies share a ReferenceCounterPL count,
// which has no lock of its own: copy and destroy them only on the thread that locked.
#pragma once

#include "data/sharing/recursive_mutex.h"
#include "platform/files/shared_temporary_file.h"

class SharedRecursiveLock : public ReferenceCounterPL {
 public:
  // Locks `mutex` (not owned) and holds it.
  static SharedRecursiveLock Make(RecursiveMutex& mutex) { return SharedRecursiveLock(mutex); }

  explicit SharedRecursiveLock(RecursiveMutex& mutex);
  SharedRecursiveLock(const SharedRecursiveLock& other);
  SharedRecursiveLock& operator=(const SharedRecursiveLock&) = delete;
  ~SharedRecursiveLock() override;

 private:
  RecursiveMutex* mutex_;
};
