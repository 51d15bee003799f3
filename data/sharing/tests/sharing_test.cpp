// Count blocks shared across threads, SharingPtr ownership, and re-locking the recursive mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <utility>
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

struct TrackedBase {
  virtual ~TrackedBase() = default;
};
struct TrackedDerived : TrackedBase {
  static inline std::atomic<int> alive{0};
  explicit TrackedDerived(int v) : value(v) { ++alive; }
  ~TrackedDerived() override { --alive; }
  int value;
};
struct ThrowsOnConstruction : TrackedBase {
  ThrowsOnConstruction() { throw 1; }
};

// An object made together with its count is shared, copied and moved like any other, and the
// last handle destroys it through the base once; a constructor that throws leaves nothing.
TEST(SharingPtr, ObjectMadeWithItsCount) {
  {
    SharingPtr<TrackedBase> made = SharingPtr<TrackedBase>::Make<TrackedDerived>(7);
    EXPECT_TRUE(made.IsUnique());
    SharingPtr<TrackedBase> copy(made);
    SharingPtr<TrackedBase> moved(std::move(made));
    EXPECT_FALSE(copy.IsUnique());
    EXPECT_EQ(static_cast<TrackedDerived*>(copy.Get())->value, 7);
    made = copy;
    EXPECT_EQ(TrackedDerived::alive, 1);
  }
  EXPECT_EQ(TrackedDerived::alive, 0);
  EXPECT_THROW(SharingPtr<TrackedBase>::Make<ThrowsOnConstruction>(), int);
  {
    SharingPtr<Tracked> plain = SharingPtr<Tracked>::Make();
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

// Moves hand the reference over without touching the count; the source is left empty.
TEST(SharingPtr, MovesKeepTheCountAndEmptyTheSource) {
  {
    SharingPtr<Tracked> first(new Tracked);
    SharingPtr<Tracked> keep(first);
    Tracked* object = first.Get();
    SharingPtr<Tracked> moved(std::move(first));
    EXPECT_EQ(moved.Get(), object);
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_FALSE(moved.IsUnique());
    EXPECT_TRUE(first.IsUnique());

    SharingPtr<Tracked> other(new Tracked);
    other = std::move(moved);  // other's own object goes with its last reference
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(other.Get(), object);
    auto& self = other;
    other = std::move(self);
    EXPECT_EQ(other.Get(), object);

    SharingPtr<Tracked> copyOfEmpty(moved);  // copying or reassigning an emptied handle works
    EXPECT_EQ(copyOfEmpty.Get(), nullptr);
    moved = keep;
    EXPECT_EQ(moved.Get(), object);

    std::vector<SharingPtr<Tracked>> grown;
    for (int i = 0; i < 100; ++i) grown.push_back(keep);
    keep = SharingPtr<Tracked>();
    grown.clear();
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_FALSE(other.IsUnique());
    moved = SharingPtr<Tracked>();
    EXPECT_TRUE(other.IsUnique());
  }
  EXPECT_EQ(Tracked::alive, 0);
}

struct CountedDestruction {
  static inline std::atomic<int> destroyed{0};
  int value = 7;
  ~CountedDestruction() { destroyed.fetch_add(1); }
};

// Several threads start together on one object and copy, move, reassign and drop their
// handles many times; the object is destroyed once, after every thread has let go, and each
// thread still reads it intact while it holds a handle.
TEST(SharingPtr, OneObjectSharedByManyThreadsIsFreedExactlyOnce) {
  constexpr int kThreads = 6;
  for (int round = 0; round < 20; ++round) {
    CountedDestruction::destroyed = 0;
    std::atomic<int> badReads{0};
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    {
      SharingPtr<CountedDestruction> shared(new CountedDestruction);
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&start, &badReads, mine = shared]() mutable {
          start.arrive_and_wait();
          for (int i = 0; i < 500; ++i) {
            SharingPtr<CountedDestruction> copy(mine);
            SharingPtr<CountedDestruction> moved(std::move(copy));
            SharingPtr<CountedDestruction> assigned;
            assigned = moved;
            if (assigned->value != 7) badReads.fetch_add(1);
            mine = std::move(assigned);
          }
          SharingPtr<CountedDestruction> last(std::move(mine));
        });
      }
      start.arrive_and_wait();
    }  // the main thread's handle goes while the others are still working
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(CountedDestruction::destroyed, 1);
    EXPECT_EQ(badReads, 0);
  }
}

// The same race on a bare count block: among all the releases on all threads exactly one
// reports the last reference.
TEST(SharingPtrCount, ConcurrentReleasesReportTheLastReferenceOnce) {
  constexpr int kThreads = 6;
  for (int round = 0; round < 20; ++round) {
    SharingPtrBase::CountBlock* block = SharingPtrBase::CreateCount();
    std::vector<SharingPtrBase::CountBlock*> held(kThreads);
    for (auto& reference : held) SharingPtrBase::Share(reference, block);
    std::atomic<int> lastReports{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < 500; ++i) {
          SharingPtrBase::CountBlock* extra;
          SharingPtrBase::Share(extra, held[t]);
          if (SharingPtrBase::Release(extra)) lastReports.fetch_add(1);
        }
        if (SharingPtrBase::Release(held[t])) lastReports.fetch_add(1);
      });
    }
    if (SharingPtrBase::Release(block)) lastReports.fetch_add(1);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(lastReports, 1);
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
