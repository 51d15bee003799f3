// TimingInspectorInterrupterPort: what the relevance engine asks between evaluation steps in
// the agent and in the query child. It throttles evaluation to a share of the processor, ends a
// step that ran past its time limit, abandons an evaluation past its deadline, and stops at once
// when the host's inner port says so. The inner port is the host's: it sleeps without becoming
// deaf, knows whether the host wants the evaluation to stop, and raises the interruption.
#pragma once

#include <cstdint>

#include "relevance/engine/inspector_interrupter_port.h"
#include "settings/stopwatch.h"

class TimingInspectorInterrupterPortHelper {
 public:
  virtual ~TimingInspectorInterrupterPortHelper() = default;
  // Sleeps, waking early when an interruption is requested; the milliseconds not slept.
  virtual std::uint32_t Sleep(std::uint32_t milliseconds) = 0;
  virtual bool IsInterruptRequested() = 0;
  // Raises the host's interruption when one is requested.
  virtual void ThrowIfInterruptRequested() = 0;
  // Always raises the host's interruption.
  virtual void Interrupt() = 0;
};

class TimingInspectorInterrupterPort;

namespace EvaluationThrottle {
// Work `workMs` and pause `sleepMs` per period at `percent` of the processor (0 means 100); an
// evaluation step may run `stepLimitMs`; `processorTime` measures work in processor time.
void Configure(TimingInspectorInterrupterPort& port, std::uint32_t sleepMs, std::uint32_t workMs,
               std::uint32_t stepLimitMs, std::uint32_t percent, bool processorTime);
}  // namespace EvaluationThrottle

namespace EvaluationTimer {
// The deadline after which the evaluation is abandoned, from now; 0 for none.
void Start(TimingInspectorInterrupterPort& port, std::int64_t deadlineMicroseconds);
// The throttle check: pauses when the period's work is used up.
void Check(TimingInspectorInterrupterPort& port);
// Clears the deadline of the thread's inspector context when that is a timing port.
void ClearDeadlineForCurrentContext();
}  // namespace EvaluationTimer

class TimingInspectorInterrupterPort : public InspectorInterrupterPort {
 public:
  // The clocks, replaceable for tests: a monotonic wall clock and the process's processor
  // time of the calling thread (false when it cannot be read), both in microseconds; checks that follow one another
  // within nanoseconds share one reading of the wall clock.
  struct Clocks {
    Stopwatch::Clock wall = Stopwatch::MonotonicMicroseconds;
    bool (*processorTime)(std::int64_t& microseconds) = ReadProcessorTime;
    std::uint32_t checksPerReading = 16;
  };

  // Processor-time throttle of 10 ms work in every 490 ms, steps of at most 5 s, no deadline.
  explicit TimingInspectorInterrupterPort(TimingInspectorInterrupterPortHelper& inner);
  TimingInspectorInterrupterPort(TimingInspectorInterrupterPortHelper& inner, Clocks clocks);

  bool MayContinue() override;
  // Starts the step again, then lets the inner port raise a requested interruption.
  void RestartTiming() override;
  // Starts the step's stopwatch afresh.
  void ResetTimer() override;
  // Sleeps through the inner port; the time counts as excluded.
  void Yield(std::uint32_t milliseconds);
  // The same through a wait of the caller's own (one that more than a stop may end).
  template <class Wait>
  void YieldThrough(Wait&& wait) {
    const std::int64_t before = throttle_.Elapsed();
    wait();
    excludedTime_ += throttle_.Elapsed() - before;
  }
  // A fresh step with nothing excluded yet.
  void ResetEvaluationTimers();
  void RestartIfRunning();

  void SetInnerPort(TimingInspectorInterrupterPortHelper& inner) { inner_ = &inner; }
  TimingInspectorInterrupterPortHelper& InnerPort() const { return *inner_; }

  // Time spent in throttle pauses and yields since the timers were last reset.
  std::int64_t& ExcludedTime() { return excludedTime_; }
  bool MeasuresProcessorTime() const { return processorTimeMode_; }
  std::int64_t PauseMicroseconds() const { return sleep_; }
  std::int64_t WorkMicroseconds() const { return work_; }
  std::int64_t StepLimitMicroseconds() const { return stepLimit_; }
  std::int64_t DeadlineMicroseconds() const { return deadline_; }

  // Kept for the agent's evaluation manager, which sets the first with its own copy; the port
  // does not read them.
  std::int32_t managerValues[2] = {125, 10};

  // The calling thread's processor time (user plus system).
  static bool ReadProcessorTime(std::int64_t& microseconds);

 private:
  friend void EvaluationThrottle::Configure(TimingInspectorInterrupterPort&, std::uint32_t, std::uint32_t,
                                            std::uint32_t, std::uint32_t, bool);
  friend void EvaluationTimer::Start(TimingInspectorInterrupterPort&, std::int64_t);
  friend void EvaluationTimer::Check(TimingInspectorInterrupterPort&);
  friend void EvaluationTimer::ClearDeadlineForCurrentContext();

  void CheckProcessorTime();
  void CheckWallClock();
  // A throttle pause, never past the deadline: the check after it interrupts in time.
  void Pause(std::int64_t microseconds);
  bool ReadProcessor(std::int64_t& microseconds);

  TimingInspectorInterrupterPortHelper* inner_;
  Clocks clocks_;
  bool processorTimeMode_ = true;
  std::int64_t sleep_ = 480000;
  std::int64_t work_ = 10000;
  std::int64_t stepLimit_ = 5000000;
  Stopwatch evaluation_;
  Stopwatch window_;
  Stopwatch throttle_;
  std::int64_t excludedTime_ = 0;
  std::int64_t throttleMark_ = 0;
  std::int64_t allowanceLeft_ = 10000;
  std::int64_t currentSleep_ = 480000;
  bool processorTimeUnavailable_ = false;
  bool baselineRead_ = false;
  std::int64_t processorBaseline_ = 0;
  // The throttle's last reading within the allowance (on the throttle's clock; -1: none) and
  // the work it found used.
  std::int64_t lastReadingAt_ = -1;
  std::int64_t lastUsed_ = 0;
  Stopwatch deadlineWatch_;
  std::int64_t deadline_ = 0;
  bool probed_ = false;
  std::int64_t lastProbe_ = 0;
  std::uint32_t checksSinceReading_ = 0;
};
