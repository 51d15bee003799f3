#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/exceptions/exception_pl.h"
#include "platform/tests/wait_until.h"
#include "platform/threads/sleep.h"
#include "platform/threads/thread.h"
#include "platform/threads/thread_exit_hooks.h"
#include "platform/threads/thread_local_key.h"

namespace {

struct Tracked {
  explicit Tracked(std::atomic<int>& deletions) : deletions_(deletions) {}
  ~Tracked() { ++deletions_; }
  std::atomic<int>& deletions_;
};

ThreadLocalPtr<int> borrowedValue;
ThreadLocalPtr<Tracked, DisposeByDeleting> ownedValue;

TEST(Sleep, DeadlineFromNow) {
  timespec before{};
  clock_gettime(CLOCK_REALTIME, &before);
  static int checkedResult;
  checkedResult = -1;
  timespec deadline = DeadlineFromNow(-5, [](int result) { checkedResult = result; });
  EXPECT_EQ(checkedResult, 0);
  timespec after{};
  clock_gettime(CLOCK_REALTIME, &after);
  const auto nanos = [](timespec t) { return static_cast<__int128>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  EXPECT_GE(nanos(deadline), nanos(before));  // a negative interval counts as none
  EXPECT_LE(nanos(deadline), nanos(after));
  deadline = DeadlineFromNow(1999999);
  EXPECT_GE(nanos(deadline), nanos(after) + 1999999000);
  EXPECT_LT(deadline.tv_nsec, 1000000000);
  deadline = DeadlineFromNow(std::numeric_limits<std::int64_t>::max());
  EXPECT_GT(deadline.tv_sec, after.tv_sec);
  EXPECT_LT(deadline.tv_nsec, 1000000000);
  SleepMilliseconds(0);
  SleepMilliseconds(1);
}

void* FirstHook(void* value) { return static_cast<char*>(value) + 1; }
// The hooks stay for the rest of the run, so every later thread's exit writes here too.
std::atomic<char*> secondHookSaw = nullptr;
void* SecondHook(void* value) {
  secondHookSaw = static_cast<char*>(value);
  return nullptr;
}

TEST(ThreadExitHooks, ChainResultsInOrderAndReturnTheArgument) {
  static char buffer[4];
  EXPECT_EQ(ThreadExitHooks::Add(&FirstHook), &FirstHook);
  ThreadExitHandlers::Add(&SecondHook);
  EXPECT_EQ(ThreadExitHooks::RunAll(buffer), buffer);
  EXPECT_EQ(secondHookSaw, buffer + 1);
}

TEST(ThreadLocalPtr, ValuesArePerThreadAndClearedAtThreadEnd) {
  int mine = 1;
  borrowedValue.Set(&mine);
  static std::atomic<int> deletions;
  deletions = 0;
  static std::atomic<bool> sawOnlyItsOwn;
  sawOnlyItsOwn = false;
  static int theirs = 2;
  ASSERT_TRUE(Thread::Spawn(
      [](void*) {
        sawOnlyItsOwn = borrowedValue.Get() == nullptr;
        borrowedValue.Set(&theirs);
        ownedValue.Set(new Tracked(deletions));
      },
      nullptr));
  ASSERT_TRUE(WaitUntil([] { return deletions.load() == 1; }));
  EXPECT_TRUE(sawOnlyItsOwn);
  EXPECT_EQ(borrowedValue.Get(), &mine);
  borrowedValue.Clear();
  EXPECT_EQ(borrowedValue.Get(), nullptr);
}

TEST(ThreadLocalPtr, DisposeByDeletingDeletesOnce) {
  std::atomic<int> deletions{0};
  ownedValue.Set(new Tracked(deletions));
  ownedValue.Clear();
  ownedValue.Clear();
  EXPECT_EQ(deletions, 1);
  ownedValue.Set(new Tracked(deletions));
  EXPECT_EQ(ThreadLocalCacheClearCallback(&deletions, &ownedValue), &deletions);
  EXPECT_EQ(deletions, 2);
}

TEST(ThreadLocalKey, DeletedKeyRaises) {
  pthread_key_t key = ThreadLocalKey::Create();
  int value = 0;
  ThreadLocalKey::Set(key, &value);
  EXPECT_EQ(ThreadLocalKey::Get(key), &value);
  ThreadLocalKey::Delete(key);
  EXPECT_THROW(ThreadLocalKey::Set(key, &value), UnixPlatform::InvalidThreadLocalKey);
}

TEST(Thread, SharedRecordWaitsForReleaseAndLaunchesOnce) {
  static std::atomic<int> runs;
  runs = 0;
  Thread* record = Thread::Create([](void*) { ++runs; }, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->IsFinished());
  ASSERT_TRUE(Thread::Launch(record));
  EXPECT_TRUE(Thread::Launch(record));  // already launched: starts nothing
  ASSERT_TRUE(WaitUntil([&] { return record->IsFinished(); }));
  EXPECT_EQ(runs, 1);
  Thread::Release(record);  // the thread frees the record at its next look
  EXPECT_EQ(Thread::Start(nullptr, nullptr), nullptr);
  EXPECT_FALSE(Thread::Spawn(nullptr, nullptr));
}

TEST(Thread, ReleaseBeforeTheFunctionReturns) {
  static std::atomic<bool> mayReturn, returned;
  mayReturn = returned = false;
  Thread* record = Thread::Start(
      [](void*) {
        while (!mayReturn) SleepMilliseconds(1);
        returned = true;
      },
      nullptr);
  ASSERT_NE(record, nullptr);
  Thread::Release(record);
  mayReturn = true;
  EXPECT_TRUE(WaitUntil([] { return returned.load(); }));
}

// Runs on a new thread and answers the stack size it was given.
std::size_t StackSizeOfNewThread() {
  static std::atomic<std::size_t> size;
  size = 0;
  Thread::Spawn(
      [](void*) {
        pthread_attr_t attributes;
        std::size_t bytes = 1;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
          pthread_attr_getstacksize(&attributes, &bytes);
          pthread_attr_destroy(&attributes);
        }
        size = bytes;
      },
      nullptr);
  WaitUntil([] { return size.load() != 0; });
  return size;
}

TEST(Thread, StackIsAtLeastTheMinimum) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer changes thread stack sizes";
#endif
  pthread_attr_t saved;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  const std::size_t cases[][2] = {{256 * 1024, 512 * 1024}, {512 * 1024, 512 * 1024}, {1024 * 1024, 1024 * 1024}};
  for (const auto& c : cases) {
    pthread_attr_t defaults;
    pthread_attr_init(&defaults);
    pthread_attr_setstacksize(&defaults, c[0]);
    ASSERT_EQ(pthread_setattr_default_np(&defaults), 0);
    pthread_attr_destroy(&defaults);
    const std::size_t size = StackSizeOfNewThread();
    EXPECT_GE(size, c[1]) << c[0];
    EXPECT_LT(size, c[1] + 64 * 1024) << c[0];
  }
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&saved);
}

TEST(RunDetachedJob, RunsTheFunctionOnItsOwnThread) {
  static std::atomic<pthread_t> ranOn;
  ranOn = pthread_self();
  RunDetachedJob([](void*) { ranOn = pthread_self(); }, nullptr);
  ASSERT_TRUE(WaitUntil([] { return !pthread_equal(ranOn.load(), pthread_self()); }));
}

struct Job : Threadable {
  Job(std::atomic<int>& deletions, bool raise) : deletions_(deletions), raise_(raise) {}
  ~Job() override { ++deletions_; }
  void Run() override {
    if (raise_) throw std::runtime_error("job failed");
  }
  std::atomic<int>& deletions_;
  bool raise_;
};

TEST(Threadable, RaisingRunSetsFinishedAndFailed) {
  std::atomic<int> deletions{0};
  {
    ThreadableRef job(new Job(deletions, true));
    job.Start();
    job.Start();
    ASSERT_TRUE(WaitUntil([&] { return job.IsFinished(); }));
    EXPECT_TRUE(job.Get()->HasFailed());
    EXPECT_FALSE(job.Get()->IsExtraFlagSet());
  }
  EXPECT_TRUE(WaitUntil([&] { return deletions.load() == 1; }));
}

TEST(Threadable, CopiesDeleteTheObjectOnce) {
  std::atomic<int> deletions{0};
  {
    ThreadableRef first(new Job(deletions, false));
    ThreadableRef second(first);
    ThreadableRef third = second;
    first = third;
    EXPECT_EQ(deletions, 0);
  }
  EXPECT_EQ(deletions, 1);
  ThreadableRef none;
  EXPECT_TRUE(none.IsFinished());
  EXPECT_TRUE(none.IsExtraFlagSet());
  none.Start();
}

struct FileNotFoundOnWorker : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};
[[maybe_unused]] const bool registered = (RegisterExceptionTypes<FileNotFoundOnWorker>(), true);

TEST(Thread, FailureOnAThreadIsRethrownOnTheStarter) {
  struct Outcome {
    std::unique_ptr<CaughtException> failure, integer;
  } outcome;
  Thread* record = Thread::Start(
      [](void* argument) {
        auto* out = static_cast<Outcome*>(argument);
        try {
          throw FileNotFoundOnWorker(UText("missing on the worker"));
        } catch (...) {
          out->failure = CaptureCurrentException();
        }
        try {
          throw 3;
        } catch (...) {
          out->integer = CaptureCurrentException();
        }
      },
      &outcome);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return record->IsFinished(); }));
  Thread::Release(record);
  try {
    outcome.failure->Rethrow();
  } catch (const FileNotFoundOnWorker& e) {
    EXPECT_EQ(e.GetMessage().ToStdString(), "missing on the worker");
  }
  EXPECT_THROW(outcome.failure->Rethrow(), FileNotFoundOnWorker);
  EXPECT_THROW(outcome.integer->Rethrow(), ExceptionCannotBeCopied);
}

}  // namespace
