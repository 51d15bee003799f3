#include "platform/threads/background_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure_log.h"
#include "platform/tests/wait_until.h"

namespace {

// Counts its steps; the first `raiseFirst` steps raise what `Raise` throws.
struct CountingWorker : BackgroundWorker {
  explicit CountingWorker(bool startPaused, int raiseFirst = 0, bool interrupt = false)
      : BackgroundWorker(startPaused), raiseFirst_(raiseFirst), interrupt_(interrupt) {}
  unsigned Run() override {
    const int step = ++steps;
    if (step <= raiseFirst_) {
      if (interrupt_) throw InterruptWorkException();
      throw std::runtime_error("step failed");
    }
    return 0;
  }
  void OnPauseRequested() override { ++pauseHooks; }
  void OnStopRequested() override { ++stopHooks; }

  std::atomic<int> steps{0};
  std::atomic<int> pauseHooks{0};
  std::atomic<int> stopHooks{0};
  const int raiseFirst_;
  const bool interrupt_;
};

std::mutex logMutex;
std::vector<std::string> logged;
void CollectLine(UText line) {
  std::lock_guard<std::mutex> lock(logMutex);
  logged.push_back(line.ToStdString());
}

// Sends the failure log to `logged`, emptied first so that no earlier test's lines count.
void CollectFailureLog() {
  {
    std::lock_guard<std::mutex> lock(logMutex);
    logged.clear();
  }
  FailureLog::Install(&CollectLine);
}

TEST(BackgroundWorker, PauseResumeAndStop) {
  CountingWorker paused(true);
  paused.Start();
  // Started paused: a handled pause request proves the loop is running without steps.
  ASSERT_TRUE(paused.RequestPause(10));
  EXPECT_EQ(paused.steps, 0);
  EXPECT_TRUE(paused.IsPaused());
  ASSERT_TRUE(paused.RequestResume(10));
  ASSERT_TRUE(WaitUntil([&] { return paused.steps.load() >= 2; }));
  ASSERT_TRUE(paused.RequestPause(10));
  const int stepsWhenPaused = paused.steps;
  // The second pause waits for its own acknowledgement: the worker has ticked again since.
  ASSERT_TRUE(paused.RequestPause(10));
  EXPECT_EQ(paused.steps, stepsWhenPaused);
  EXPECT_EQ(paused.pauseHooks, 3);
  {
    BackgroundWorkerPauseScope scope(paused, 10);
    EXPECT_TRUE(paused.IsPaused());
  }
  ASSERT_TRUE(WaitUntil([&] { return paused.steps.load() > stepsWhenPaused; }));
  EXPECT_TRUE(paused.RequestStop(10));
  EXPECT_EQ(paused.stopHooks, 1);
}

TEST(BackgroundWorker, StopWithoutWaitAnswersAtOnce) {
  CountingWorker worker(false);
  EXPECT_FALSE(worker.RequestStop(0));  // not started: nothing acknowledges
  EXPECT_EQ(worker.stopHooks, 1);
}

TEST(BackgroundWorker, InterruptedStepIsRetried) {
  CountingWorker worker(false, 2, true);
  CollectFailureLog();
  worker.Start();
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 4; }));
  EXPECT_TRUE(worker.RequestStop(10));
  FailureLog::Install(nullptr);
  std::lock_guard<std::mutex> lock(logMutex);
  EXPECT_TRUE(logged.empty());
}

TEST(BackgroundWorker, UnexpectedFailureIsLoggedAndTheWorkerGoesOn) {
  CountingWorker worker(false, 1);
  CollectFailureLog();
  worker.Start();
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 3; }));
  EXPECT_TRUE(worker.RequestStop(10));
  FailureLog::Install(nullptr);
  std::lock_guard<std::mutex> lock(logMutex);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "BackgroundWorker: a work step raised step failed");
}

TEST(BackgroundWorker, FailureBackoffDoublesToAMinute) {
  struct Case {
    unsigned failures, milliseconds;
  } cases[] = {{1, 200}, {2, 400}, {3, 800}, {9, 51200}, {10, 60000}, {11, 60000}, {4000000000u, 60000}};
  for (const Case& c : cases) EXPECT_EQ(BackgroundWorker::FailureBackoffMilliseconds(c.failures), c.milliseconds);
}

TEST(BackgroundWorker, AStepThatKeepsFailingIsRetriedWithBackoff) {
  CountingWorker worker(false, 1000);
  CollectFailureLog();
  worker.Start();
  // Steps at about 0, 0.2, 0.6 and 1.4 s; every tick would make about fifteen.
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(worker.RequestStop(10));
  FailureLog::Install(nullptr);
  EXPECT_LE(worker.steps.load(), 6);
  std::lock_guard<std::mutex> lock(logMutex);
  EXPECT_EQ(logged.size(), static_cast<std::size_t>(worker.steps.load()));
}

// Finds nothing to do at each step and answers `wait`: without `wakeEndsWait` it steps only when
// told there is work, with it `wait` is its longest wait, which a Wake or a resume cuts short.
struct IdleWorker : BackgroundWorker {
  explicit IdleWorker(unsigned wait, bool wakeEndsWait = false)
      : BackgroundWorker(false), wait_(wait), wakeEndsWait_(wakeEndsWait) {}
  unsigned Run() override {
    stepTimes.push_back(std::chrono::steady_clock::now());
    ++steps;
    if (wakeEndsWait_)
      IdleUntilWokenOrDue();
    else
      IdleUntilWoken();
    return wait_;
  }
  std::vector<std::chrono::steady_clock::time_point> stepTimes;  // worker thread until stopped
  std::atomic<int> steps{0};
  const unsigned wait_;
  const bool wakeEndsWait_;
};

TEST(BackgroundWorker, AnIdleWorkerStepsOnlyWhenWokenAndNotBeforeItsWait) {
  IdleWorker worker(250);
  worker.Start();
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(worker.steps.load(), 1);
  // Woken at once after a step: the next still keeps the step's three ticks.
  worker.Wake();
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 2; }));
  worker.Wake();
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 3; }));
  // A stop wakes the sleeping worker at once.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker.RequestStop(10));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100));
  ASSERT_EQ(worker.stepTimes.size(), 3u);
  EXPECT_GE(worker.stepTimes[2] - worker.stepTimes[1], std::chrono::milliseconds(300));
}

TEST(BackgroundWorker, AWorkerWithNothingToDoStepsAtAWakeAResumeOrTheEndOfItsWait) {
  IdleWorker worker(60000, true);
  worker.Start();
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 1; }));
  worker.Wake();
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 2; }));
  // What changed while it was paused may be work.
  ASSERT_TRUE(worker.RequestPause(10));
  ASSERT_TRUE(worker.RequestResume(10));
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(worker.steps.load(), 3);
  EXPECT_TRUE(worker.RequestStop(10));

  // Unwoken, it steps again when its wait is over.
  IdleWorker brief(200, true);
  brief.Start();
  ASSERT_TRUE(WaitUntil([&] { return brief.steps.load() >= 3; }));
  EXPECT_TRUE(brief.RequestStop(10));
}

TEST(BackgroundWorker, AStepsWaitIsRoundedUpToWholeTicks) {
  struct Case {
    unsigned wait, atLeast;
  } cases[] = {{0, 100}, {100, 100}, {150, 200}, {250, 300}};
  for (const Case& c : cases) {
    struct Timed : BackgroundWorker {
      explicit Timed(unsigned wait) : BackgroundWorker(false), wait_(wait) {}
      unsigned Run() override {
        stepTimes.push_back(std::chrono::steady_clock::now());
        ++steps;
        return wait_;
      }
      std::vector<std::chrono::steady_clock::time_point> stepTimes;
      std::atomic<int> steps{0};
      const unsigned wait_;
    } timed(c.wait);
    timed.Start();
    ASSERT_TRUE(WaitUntil([&] { return timed.steps.load() >= 3; }));
    ASSERT_TRUE(timed.RequestStop(10));
    for (std::size_t i = 1; i < timed.stepTimes.size(); ++i)
      EXPECT_GE(timed.stepTimes[i] - timed.stepTimes[i - 1], std::chrono::milliseconds(c.atLeast)) << c.wait;
  }
}

TEST(BackgroundWorker, APausedWorkerIsResumedAndStoppedAtOnce) {
  CountingWorker worker(true);
  worker.Start();
  ASSERT_TRUE(worker.RequestPause(10));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(worker.RequestResume(10));
  ASSERT_TRUE(WaitUntil([&] { return worker.steps.load() >= 1; }));
  EXPECT_TRUE(worker.RequestStop(10));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100));
}

}  // namespace
