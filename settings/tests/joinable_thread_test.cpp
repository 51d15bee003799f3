/*
 * Starts threads with StartThreadWithMinimumStack and watches them through ThreadHandle. The body
 * waits on a flag the test controls, so "not finished yet" is certain and not a matter of timing.
 * Each body lives on its test's stack, so the thread must be joined before the test returns.
 */
#include "settings/joinable_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Waits for a release before it returns; records its own stack size.
class GatedBody : public ThreadRunnable {
 public:
  void Run() override {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      std::size_t size = 0;
      pthread_attr_getstacksize(&attributes, &size);
      stack = size;
      pthread_attr_destroy(&attributes);
    }
    while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<bool> released{false};
  std::atomic<std::size_t> stack{0};
};

template <typename Condition>
bool Eventually(Condition condition) {
  // Gives up after 5000 pauses of a millisecond, at least five seconds, so a stuck thread fails
  // the test instead of hanging it.
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

TEST(JoinableThread, SmallDefaultStacksAreRaisedToHalfAMebibyte) {
  EXPECT_EQ(MinimumThreadStack(256 * 1024), 512u * 1024);
  // One byte under 512 KiB is raised to it; larger sizes pass unchanged.
  EXPECT_EQ(MinimumThreadStack(524287), 524288u);
  EXPECT_EQ(MinimumThreadStack(512 * 1024), 512u * 1024);
  EXPECT_EQ(MinimumThreadStack(8 * 1024 * 1024), 8u * 1024 * 1024);
}

TEST(JoinableThread, IsPolledWithoutWaitingAndJoinedOnceFinished) {
  GatedBody body;
  ThreadHandle handle = StartThreadWithMinimumStack(body);
  EXPECT_NE(handle.Id(), pthread_t{});
  EXPECT_FALSE(handle.JoinIfFinished());
  EXPECT_FALSE(handle.IsFinished());
  // A copy follows the same thread, so it sees the finish as well.
  ThreadHandle copy = handle;
  body.released = true;
  EXPECT_TRUE(Eventually([&] { return copy.IsFinished(); }));
  EXPECT_TRUE(handle.JoinIfFinished());
  EXPECT_GE(body.stack.load(), 512u * 1024);
}

TEST(JoinableThread, AnEmptyHandleReturnsAtOnce) {
  ThreadHandle empty;
  EXPECT_TRUE(empty.JoinIfFinished());
  empty.Join();
  EXPECT_FALSE(empty.IsFinished());
}

TEST(JoinableThread, TheRecordOutlivesEveryHandle) {
  GatedBody body;
  pthread_t id;
  {
    ThreadHandle handle = StartThreadWithMinimumStack(body);
    id = handle.Id();
  }
  // The thread still runs and finishes on its own record; joining by id reaps it.
  body.released = true;
  // No handle is left, so this join also keeps `body` alive until Run has returned.
  EXPECT_EQ(pthread_join(id, nullptr), 0);
}

TEST(JoinableThread, JoinWaitsForTheBody) {
  GatedBody body;
  ThreadHandle handle = StartThreadWithMinimumStack(body);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    body.released = true;
  });
  handle.Join();
  EXPECT_TRUE(body.released.load());
  releaser.join();
}
