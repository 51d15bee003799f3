// Manual-reset events: waits that end on a set, on the time limit, and on the first of two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "platform/tests/wait_until.h"
#include "platform/threads/event.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Both waiters must pass on a single Set, which an event that resets itself after one wake would
// not allow.
TEST(Event, OneSetWakesEveryWaiter) {
  Event event;
  std::atomic<int> woken{0};
  std::atomic<int> results{0};
  auto waiter = [&] {
    if (Event::Wait(event, Event::kNoLimit)) results.fetch_add(1);
    woken.fetch_add(1);
  };
  std::thread first(waiter), second(waiter);
  // Gives the threads time to reach the wait. If they start late the count is still zero, so a
  // slow machine cannot fail the next check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(woken.load(), 0);
  event.Set();
  first.join();
  second.join();
  EXPECT_EQ(results.load(), 2);
  EXPECT_TRUE(event.IsSet());

  // Still set: a wait returns at once, also with no time at all.
  EXPECT_TRUE(Event::Wait(event, 0));
  event.Reset();
  EXPECT_FALSE(event.IsSet());
}

TEST(Event, TimeLimitsAndReset) {
  Event event;
  const auto started = Clock::now();
  EXPECT_FALSE(Event::Wait(event, 0));
  // Passing the same event twice is allowed, and a null answer means that the limit ran out.
  EXPECT_EQ(Event::WaitAny2(event, event, 0), nullptr);
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(50));

  const auto timed = Clock::now();
  // Limits are in microseconds: 30000 must last at least 30 ms.
  EXPECT_FALSE(Event::Wait(event, 30000));
  EXPECT_GE(Clock::now() - timed, std::chrono::milliseconds(30));

  // The largest limit means no limit: the wait outlasts any timer and ends on the set.
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    EXPECT_TRUE(Event::Wait(event, Event::kNoLimit));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load());
  event.Set();
  waiter.join();
  event.Reset();
  EXPECT_FALSE(Event::Wait(event, 1000));
  // Rounded up to milliseconds this limit is 4294967296, one more than 32 bits can hold. If it
  // wrapped to zero, the wait would end with false before the Set 10 ms later.
  std::thread late([&] { EXPECT_TRUE(Event::Wait(event, 4294967295001ull)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  event.Set();
  late.join();
}

TEST(Event, WaitAnyAnswersTheEventThatFired) {
  Event a, b, c;
  b.Set();
  EXPECT_EQ(Event::WaitAny2(a, b, Event::kNoLimit), &b);  // already set
  b.Reset();

  // Written by the waiting threads and read after each join, which orders the write before the
  // read.
  Event* fired = nullptr;
  std::thread waiter([&] { fired = Event::WaitAny2(a, b, Event::kNoLimit); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  b.Set();
  waiter.join();
  EXPECT_EQ(fired, &b);
  b.Reset();

  // Five seconds is far longer than the 20 ms before the Set, so a missed wake shows up as a null
  // answer instead of a hang.
  std::thread three([&] { fired = Event::WaitAny3(a, b, c, 5000000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.Set();
  three.join();
  EXPECT_EQ(fired, &c);
  EXPECT_EQ(Event::WaitAny3(a, b, c, 0), &c);
  c.Reset();
  // With all three events reset, the 1 ms limit has to run out.
  EXPECT_EQ(Event::WaitAny3(a, b, c, 1000), nullptr);
}

TEST(Event, AWaitOnDescriptorsEndsOnAnEventADescriptorOrTheLimit) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  Event stop;
  Event* const events[] = {&stop};
  // Starts as true to show that the call itself clears it when no descriptor is ready.
  bool readable = true;
  const auto start = std::chrono::steady_clock::now();
  // The count of 1 means that just the first descriptor, the read end, is watched. On the limit
  // the answer is null and readable is false.
  EXPECT_EQ(Event::WaitAnyOrReadable(events, 1, pipeEnds, 1, 50000, readable), nullptr);
  EXPECT_FALSE(readable);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.Set();
  });
  // The pipe is still empty, so without a limit the Set from the other thread is what ends this
  // wait.
  EXPECT_EQ(Event::WaitAnyOrReadable(events, 1, pipeEnds, 1, Event::kNoLimit, readable), &stop);
  setter.join();
  EXPECT_FALSE(readable);
  stop.Reset();

  ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
  // Null is also the answer when a descriptor ended the wait, so the caller must look at readable
  // to tell this from the limit.
  EXPECT_EQ(Event::WaitAnyOrReadable(events, 1, pipeEnds, 1, Event::kNoLimit, readable), nullptr);
  EXPECT_TRUE(readable);
  stop.Set();
  // An event set before the wait answers at once.
  EXPECT_EQ(Event::WaitAnyOrReadable(events, 1, nullptr, 0, Event::kNoLimit, readable), &stop);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}
