// The timing port on clocks the test moves: a wall clock that the inner port's sleeps advance
// and a processor clock that the test charges, so every pause the throttle owes is exact.
#include "query/timing_interrupter_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "relevance/engine/deferred_action.h"
#include "relevance/engine/inspector_context.h"

namespace {

std::int64_t wallNow = 0;
std::int64_t processorNow = 0;
bool processorReadable = true;

std::int64_t Wall() { return wallNow; }
bool Processor(std::int64_t& microseconds) {
  microseconds = processorNow;
  return processorReadable;
}

// Sleeps by moving the wall clock; a pause can be cut short to a given length.
class ScriptedInnerPort : public TimingInspectorInterrupterPortHelper {
 public:
  std::uint32_t Sleep(std::uint32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    std::uint32_t slept = milliseconds;
    if (cutShortTo >= 0 && static_cast<std::uint32_t>(cutShortTo) < milliseconds) slept = cutShortTo;
    wallNow += std::int64_t{slept} * 1000;
    return milliseconds - slept;
  }
  bool IsInterruptRequested() override {
    ++questions;
    return interruptRequested;
  }
  void ThrowIfInterruptRequested() override {
    if (interruptRequested) throw ControlAction(ControlAction::kInterruptEvaluation);
  }
  void Interrupt() override { throw ControlAction(ControlAction::kInterruptEvaluation); }

  std::vector<std::uint32_t> sleeps;
  int cutShortTo = -1;
  bool interruptRequested = false;
  int questions = 0;
};

constexpr std::int64_t kMs = 1000;

class TimingPortTest : public testing::Test {
 protected:
  void SetUp() override {
    processorNow = 0;
    processorReadable = true;
  }

  // Moves both clocks (processor time first charged to the process), then checks.
  bool Advance(std::int64_t wallMicroseconds, std::int64_t processorMicroseconds = 0) {
    wallNow += wallMicroseconds;
    processorNow += processorMicroseconds;
    return port.MayContinue();
  }

  ScriptedInnerPort inner;
  TimingInspectorInterrupterPort port{inner, {Wall, Processor, 1}};
};

TEST_F(TimingPortTest, StartsWithTenMillisecondsOfWorkPerPeriodAndFiveSecondSteps) {
  EXPECT_TRUE(port.MeasuresProcessorTime());
  EXPECT_EQ(port.WorkMicroseconds(), 10 * kMs);
  EXPECT_EQ(port.PauseMicroseconds(), 480 * kMs);
  EXPECT_EQ(port.StepLimitMicroseconds(), 5000 * kMs);
  EXPECT_EQ(port.managerValues[0], 125);
  EXPECT_EQ(port.managerValues[1], 10);
  port.ResetTimer();
  EXPECT_TRUE(Advance(4999 * kMs));
  EXPECT_FALSE(Advance(1 * kMs));
  // The engine then restarts the step, which goes on when nothing asked it to stop.
  port.RestartTiming();
  EXPECT_TRUE(Advance(2 * kMs));
  EXPECT_TRUE(inner.sleeps.empty());
}

TEST_F(TimingPortTest, ProcessorTimeThrottleOwesItsRatioLessTheIdleTime) {
  const struct {
    const char* name;
    std::int64_t wall;
    std::int64_t processor;
    std::uint32_t pauseMs;
  } cases[] = {
      {"30 ms of work in 30 ms", 30 * kMs, 30 * kMs, 1440},
      {"30 ms of work over 500 ms", 500 * kMs, 30 * kMs, 970},
      {"far more work than the longest pause", 2000 * kMs, 1000000 * kMs, 20000},
  };
  for (const auto& c : cases) {
    ScriptedInnerPort inner;
    TimingInspectorInterrupterPort fresh(inner, {Wall, Processor, 1});
    processorNow = 0;
    fresh.MayContinue();  // reads the baseline
    wallNow += c.wall;
    processorNow += c.processor;
    fresh.MayContinue();
    EXPECT_EQ(inner.sleeps, std::vector<std::uint32_t>{c.pauseMs}) << c.name;
    EXPECT_EQ(fresh.ExcludedTime(), std::int64_t{c.pauseMs} * kMs) << c.name;
  }
}

TEST_F(TimingPortTest, WorkWithinTheAllowanceCostsNoPause) {
  Advance(0);
  EXPECT_TRUE(Advance(10 * kMs, 10 * kMs));
  EXPECT_TRUE(inner.sleeps.empty());
  // The allowance counts from the last pause: more work now goes over it.
  Advance(1 * kMs, 1 * kMs);
  EXPECT_EQ(inner.sleeps.size(), 1u);
}

TEST_F(TimingPortTest, UnreadableProcessorTimeCountsWallTimeAsWork) {
  processorReadable = false;
  Advance(0);
  Advance(30 * kMs);
  EXPECT_EQ(inner.sleeps, std::vector<std::uint32_t>{1440});
}

TEST_F(TimingPortTest, NoWorkAllowanceStillPausesInsteadOfFailing) {
  EvaluationThrottle::Configure(port, 90, 0, 60000, 0, true);
  Advance(0);
  Advance(5 * kMs, 5 * kMs);
  // The smallest allowance of 1 ms stands in for 0: 5 ms of work owes 5 × 90 ms.
  EXPECT_EQ(inner.sleeps, std::vector<std::uint32_t>{450});
}

TEST_F(TimingPortTest, ConfigureSplitsThePeriodByTheShare) {
  const struct {
    std::uint32_t sleep, work, limit, percent;
    std::int64_t pause, workTime, stepLimit;
  } cases[] = {
      {480, 10, 60000, 0, 480 * kMs, 10 * kMs, 60000 * kMs},
      {480, 10, 60000, 100, 480 * kMs, 10 * kMs, 60000 * kMs},
      {480, 10, 1000, 50, 970 * kMs, 10 * kMs, 1000 * kMs},
      {90, 10, 5000, 0, 90 * kMs, 10 * kMs, 5000 * kMs},
  };
  for (const auto& c : cases) {
    EvaluationThrottle::Configure(port, c.sleep, c.work, c.limit, c.percent, false);
    EXPECT_FALSE(port.MeasuresProcessorTime());
    EXPECT_EQ(port.PauseMicroseconds(), c.pause) << c.percent;
    EXPECT_EQ(port.WorkMicroseconds(), c.workTime);
    EXPECT_EQ(port.StepLimitMicroseconds(), c.stepLimit);
  }
}

TEST_F(TimingPortTest, WallClockPauseCarriesAShortfallForwardWithinBounds) {
  EvaluationThrottle::Configure(port, 480, 10, 60000, 0, false);
  inner.cutShortTo = 100;
  Advance(20 * kMs);  // over the 10 ms allowance: pause 480 ms, woken after 100
  Advance(20 * kMs);  // the next pause makes up the 380 ms lost
  inner.cutShortTo = 0;
  Advance(20 * kMs);
  Advance(20 * kMs);
  EXPECT_EQ(inner.sleeps, (std::vector<std::uint32_t>{480, 860, 1000, 1000}));
  inner.cutShortTo = -1;
  EvaluationThrottle::Configure(port, 0, 10, 60000, 0, false);
  for (int i = 0; i < 4; ++i) Advance(20 * kMs);
  EXPECT_EQ(inner.sleeps.back(), 1u);  // never below 1 ms
}

TEST_F(TimingPortTest, DeadlineInterruptsAndZeroNeverDoes) {
  EvaluationTimer::Start(port, 0);
  EXPECT_TRUE(Advance(3600000 * kMs));
  port.ResetTimer();
  EvaluationTimer::Start(port, 1000 * kMs);
  EXPECT_TRUE(Advance(999 * kMs));
  try {
    Advance(1 * kMs);
    FAIL() << "no interruption";
  } catch (const ControlAction& action) {
    EXPECT_EQ(action.Code(), 10u);
  }
  EvaluationTimer::Start(port, 0);
  EXPECT_TRUE(Advance(10 * kMs));
}

TEST_F(TimingPortTest, ThrottlePauseEndsAtTheDeadline) {
  Advance(0);
  EvaluationTimer::Start(port, 1000 * kMs);
  // 1440 ms are owed, but the deadline comes after 1000 ms: the check ends once it has paused.
  EXPECT_THROW(Advance(30 * kMs, 30 * kMs), ControlAction);
  EXPECT_EQ(inner.sleeps, std::vector<std::uint32_t>{970});
}

TEST_F(TimingPortTest, RequestedInterruptionStopsTheEvaluation) {
  EXPECT_TRUE(Advance(2 * kMs));
  inner.interruptRequested = true;
  EXPECT_FALSE(Advance(2 * kMs));
  EXPECT_THROW(port.RestartTiming(), ControlAction);
  // An interruption abandons evaluation as any inspector interruption does.
  EXPECT_THROW(port.RestartTiming(), InspectorInterruption);
}

TEST_F(TimingPortTest, ChecksCloseTogetherShareOneLook) {
  Advance(2 * kMs);
  const int before = inner.questions;
  for (int i = 0; i < 19; ++i) Advance(50);
  EXPECT_EQ(inner.questions, before);
  Advance(50);  // 1 ms after the last look
  EXPECT_EQ(inner.questions, before + 1);
  inner.interruptRequested = true;
  EXPECT_TRUE(Advance(500));
  EXPECT_FALSE(Advance(500));

  // By default sixteen checks share one reading of the clock.
  static int readings;
  readings = 0;
  ScriptedInnerPort other;
  TimingInspectorInterrupterPort counted(other, {[] { return ++readings, wallNow; }, Processor, 16});
  const int start = readings;
  for (int i = 0; i < 32; ++i) counted.MayContinue();
  EXPECT_LT(readings - start, 8);
}

TEST_F(TimingPortTest, YieldsAndPausesAreExcludedUntilTheTimersReset) {
  port.Yield(40);
  EXPECT_EQ(inner.sleeps, std::vector<std::uint32_t>{40});
  EXPECT_EQ(port.ExcludedTime(), 40 * kMs);
  port.ResetEvaluationTimers();
  EXPECT_EQ(port.ExcludedTime(), 0);
}

class TimedContext : public InspectorContext, public TimingInspectorInterrupterPort {
 public:
  explicit TimedContext(TimingInspectorInterrupterPortHelper& inner) : TimingInspectorInterrupterPort(inner) {}
};

TEST_F(TimingPortTest, ClearingTheDeadlineReachesTheCurrentContext) {
  TimedContext context(inner);
  EvaluationTimer::Start(context, 5000 * kMs);
  EvaluationTimer::ClearDeadlineForCurrentContext();  // no context yet: nothing happens
  EXPECT_EQ(context.DeadlineMicroseconds(), 5000 * kMs);
  InspectorContextScope scope(&context);
  EvaluationTimer::ClearDeadlineForCurrentContext();
  EXPECT_EQ(context.DeadlineMicroseconds(), 0);
}

}  // namespace

// The real clocks: the evaluating thread's own work is paid for with a pause, while another
// thread's busy work costs the evaluation nothing.
class RecordingInnerPort : public TimingInspectorInterrupterPortHelper {
 public:
  std::uint32_t Sleep(std::uint32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    return 0;
  }
  bool IsInterruptRequested() override { return false; }
  void ThrowIfInterruptRequested() override {}
  void Interrupt() override {}
  std::vector<std::uint32_t> sleeps;
};

void SpinProcessor(std::int64_t microseconds, TimingInspectorInterrupterPort* port) {
  std::int64_t start = 0, now = 0;
  TimingInspectorInterrupterPort::ReadProcessorTime(start);
  do {
    if (port) EvaluationTimer::Check(*port);
    TimingInspectorInterrupterPort::ReadProcessorTime(now);
  } while (now - start < microseconds);
}

TEST(TimingPortRealClocks, TheThreadsOwnWorkIsPaidForAndAnotherThreadsIsNot) {
  const auto began = std::chrono::steady_clock::now();
  RecordingInnerPort inner;
  TimingInspectorInterrupterPort port(inner);
  EvaluationThrottle::Configure(port, 480, 10, 5000, 100, true);
  EvaluationTimer::Check(port);
  std::thread busy([] { SpinProcessor(60 * kMs, nullptr); });
  busy.join();
  EvaluationTimer::Check(port);
  EXPECT_TRUE(inner.sleeps.empty()) << "another thread's 60 ms";
  // Checks close together, every one of them, still see the allowance run out in time.
  SpinProcessor(25 * kMs, &port);
  ASSERT_FALSE(inner.sleeps.empty());
  // 480 ms for the 10 ms of work, less the time the thread sat idle while the other worked (or
  // while a loaded machine ran others): that idle time is at most the wall time since the port
  // began less the work, and the recorded pause itself took none.
  const std::int64_t wall =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  EXPECT_GE(std::int64_t{inner.sleeps.front()}, 480 - (wall - 10) - 1) << wall << " ms since the port began";
  EXPECT_LE(inner.sleeps.front(), 700u);
}
