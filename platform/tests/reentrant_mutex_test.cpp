/*
 * Exercises a mutex that its holder may take again, each Lock or successful TryLock adding a level
 * that needs its own release. Other threads probe from outside, since the holder itself would get
 * in at any depth.
 */
#include "platform/threads/reentrant_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

TEST(ReentrantMutex, OtherThreadWaitsForEveryRelease) {
  ReentrantMutex mutex;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mutex.Lock(), &mutex);
  std::atomic<int> releases{0};
  std::atomic<int> releasesSeenByWaiter{-1};
  std::thread waiter([&] {
    ReentrantMutexGuard guard(mutex);
    releasesSeenByWaiter = releases.load();
  });
  for (int i = 0; i < 3; ++i) {
    std::this_thread::yield();
    // Counted before the unlock: were it after, the waiter could get in on the last release and
    // read 2.
    releases = releases + 1;
    ReentrantMutex::Unlock(&mutex);
  }
  waiter.join();
  EXPECT_EQ(releasesSeenByWaiter.load(), 3);
}

TEST(ReentrantMutex, TryLockDoesNotWaitButDeepensForHolder) {
  ReentrantMutex mutex;
  ReentrantMutexGuard held(mutex);
  // Starts non-null, so null can only come from the failed TryLock.
  ReentrantMutex* fromOther = &mutex;
  std::thread other([&] { fromOther = mutex.TryLock(); });
  other.join();
  EXPECT_EQ(fromOther, nullptr);
  ReentrantMutexGuard deeper(mutex.TryLock());
  EXPECT_TRUE(deeper.Holds());
}

TEST(ReentrantMutex, UnlockOfNullIsIgnored) { EXPECT_NO_THROW(ReentrantMutex::Unlock(nullptr)); }

TEST(ReentrantMutex, GuardLeftByExceptionReleasesItsLevel) {
  ReentrantMutex mutex;
  ReentrantMutexGuard outer(mutex);
  try {
    // Unwinding destroys only this guard, so the level taken by outer stays.
    ReentrantMutexGuard inner(mutex);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  // One level is still held: another thread cannot take it.
  bool otherGotIt = true;
  std::thread other([&] {
    ReentrantMutexGuard attempt(mutex.TryLock());
    otherGotIt = attempt.Holds();
  });
  other.join();
  EXPECT_FALSE(otherGotIt);
}

}  // namespace
