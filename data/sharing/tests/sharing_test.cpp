// Count blocks shared across threads, SharingPtr ownership, and re-locking the recursive mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "data/sharing/recursive_mutex.h"
#include "data/sharing/sharing_ptr.h"

namespace {

struct Tracked {
  static inline std::atomic<int> alive{0};
  Tracked() { ++alive; }
  ~Tracked() { --alive; }
};

TEST(SharingPtrCount, ShareAssignAndReleaseKeepTheCount) {
  SharingPtrBase::CountBlock* a = SharingPtrBase::CreateCount();
  EXPECT_TRUE(SharingPtrBase::IsUnique(a));
  SharingPtrBase::CountBlock* b;
  SharingPtrBase::Share(b, a);
  EXPECT_EQ(SharingPtrBase::Count(a), 2);
  EXPECT_FALSE(SharingPtrBase::IsUnique(b));

  SharingPtrBase::CountBlock* c = SharingPtrBase::CreateCount();
  SharingPtrBase::Assign(c, a);  // c's own block is dropped and freed
  EXPECT_EQ(c, a);
  EXPECT_EQ(SharingPtrBase::Count(a), 3);
  SharingPtrBase::Assign(c, c);  // self-assignment leaves the count alone
  EXPECT_EQ(SharingPtrBase::Count(a), 3);

  EXPECT_FALSE(SharingPtrBase::Release(c));
  EXPECT_FALSE(SharingPtrBase::Release(b));
  EXPECT_TRUE(SharingPtrBase::Release(a));
}

TEST(SharingPtr, LastHandleDeletesTheObject) {
  {
    SharingPtr<Tracked> first(new Tracked);
    SharingPtr<Tracked> second(first);
    SharingPtr<Tracked> third;
    third = second;
    EXPECT_EQ(third.Get(), first.Get());
    EXPECT_FALSE(first.IsUnique());
    third = third;
    EXPECT_EQ(Tracked::alive, 1);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

// Handles dropped at the same moment on different threads delete the object exactly once.
TEST(SharingPtr, ConcurrentCopiesAndReleasesDeleteOnce) {
  for (int round = 0; round < 50; ++round) {
    std::vector<std::thread> threads;
    {
      SharingPtr<Tracked> shared(new Tracked);
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back([copy = shared] {
          for (int i = 0; i < 200; ++i) {
            SharingPtr<Tracked> local(copy);
            SharingPtr<Tracked> other;
            other = local;
          }
        });
      }
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Tracked::alive, 0);
  }
}

TEST(RecursiveMutex, OwnerMayLockAgainAndOthersWait) {
  RecursiveMutex mutex;
  int value = 0;
  {
    ScopedRecursiveLock outer(mutex);
    ScopedRecursiveLock inner(mutex);
    value = 1;
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        ScopedRecursiveLock lock(mutex);
        mutex.Lock();
        ++value;
        mutex.Unlock();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(value, 4001);
}

}  // namespace
