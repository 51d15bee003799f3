// The copies of one lock unlock its mutex once, when the last of them goes.
#include "platform/files/shared_recursive_lock.h"

SharedRecursiveLock::SharedRecursiveLock(RecursiveMutex& mutex) : mutex_(&mutex) { mutex_->Lock(); }

SharedRecursiveLock::SharedRecursiveLock(const SharedRecursiveLock& other) : ReferenceCounterPL(), mutex_(other.mutex_) {
  ShareFrom(other);
}

SharedRecursiveLock::~SharedRecursiveLock() {
  if (IsLastHolder()) mutex_->Unlock();
  Release();
}
