// A lock returned by value and copied holds its mutex until the last copy goes.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/files/shared_recursive_lock.h"

namespace {

// Whether another thread can take the mutex now (it gives it back at once).
bool FreeForAnotherThread(RecursiveMutex& mutex) {
  bool taken = false;
  std::thread other([&] {
    taken = mutex.TryLock();
    if (taken) mutex.Unlock();
  });
  other.join();
  return taken;
}

}  // namespace

TEST(SharedRecursiveLock, LastOfThreeCopiesUnlocks) {
  RecursiveMutex mutex;
  std::optional<SharedRecursiveLock> first(SharedRecursiveLock::Make(mutex));
  std::optional<SharedRecursiveLock> second(*first);
  std::optional<SharedRecursiveLock> third(*second);
  EXPECT_FALSE(FreeForAnotherThread(mutex));
  first.reset();
  EXPECT_FALSE(FreeForAnotherThread(mutex));
  third.reset();
  EXPECT_FALSE(FreeForAnotherThread(mutex));
  second.reset();
  EXPECT_TRUE(FreeForAnotherThread(mutex));
}

TEST(SharedRecursiveLock, HolderMayLockAgainAndSingleLockUnlocks) {
  RecursiveMutex mutex;
  {
    const SharedRecursiveLock lock = SharedRecursiveLock::Make(mutex);
    EXPECT_TRUE(mutex.TryLock());  // recursive: the holding thread gets it again
    mutex.Unlock();
    EXPECT_FALSE(FreeForAnotherThread(mutex));
  }
  EXPECT_TRUE(FreeForAnotherThread(mutex));
}
