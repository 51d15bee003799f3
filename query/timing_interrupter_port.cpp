// The throttle keeps evaluation to its share of the processor by sleeping off what it owes:
// measured in processor time, the work done since the last pause is paid for with a pause in
// the configured ratio, less the time the process already spent idle; measured on the wall
// clock, work and pause alternate with the shortfall of a cut-short pause carried forward.
#include "query/timing_interrupter_port.h"

#include <time.h>

#include <algorithm>
#include <limits>

#include "relevance/engine/inspector_context.h"

namespace {

// Bounds of the wall-clock throttle's work allowance and pause.
constexpr std::int64_t kSmallestInterval = 1000;
constexpr std::int64_t kLargestInterval = 1000000;
// The longest single pause of the processor-time throttle.
constexpr std::int64_t kLongestPause = 20000000;
// The engine asks after every value of some loops: between two looks at the inner port, the
// throttle, the step and the deadline (system calls among them) lies at least this many
// microseconds, so that a check costs one reading of the clock.
constexpr std::int64_t kProbeInterval = 1000;

std::int64_t Clamp(std::int64_t value) { return std::clamp(value, kSmallestInterval, kLargestInterval); }

// used × pause / work in 64 bits, saturating instead of overflowing.
std::int64_t Owed(std::int64_t used, std::int64_t pause, std::int64_t work) {
  if (pause <= 0) return 0;
  if (used > std::numeric_limits<std::int64_t>::max() / pause) return std::numeric_limits<std::int64_t>::max();
  return used * pause / work;
}

}  // namespace

bool TimingInspectorInterrupterPort::ReadProcessorTime(std::int64_t& microseconds) {
  // The evaluating thread's own time: cheap to read, and the other threads' work is not the
  // evaluation's.
  struct timespec time = {};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0) return false;
  microseconds = std::int64_t{time.tv_sec} * 1000000 + time.tv_nsec / 1000;
  return true;
}

TimingInspectorInterrupterPort::TimingInspectorInterrupterPort(TimingInspectorInterrupterPortHelper& inner)
    : TimingInspectorInterrupterPort(inner, Clocks{}) {}

TimingInspectorInterrupterPort::TimingInspectorInterrupterPort(TimingInspectorInterrupterPortHelper& inner,
                                                               Clocks clocks)
    : inner_(&inner),
      clocks_(clocks),
      evaluation_(clocks.wall),
      window_(clocks.wall),
      throttle_(clocks.wall),
      deadlineWatch_(clocks.wall) {
  throttle_.Start();
}

bool TimingInspectorInterrupterPort::MayContinue() {
  if (probed_ && ++checksSinceReading_ < clocks_.checksPerReading) return true;
  checksSinceReading_ = 0;
  const std::int64_t now = clocks_.wall();
  if (probed_ && now >= lastProbe_ && now - lastProbe_ < kProbeInterval) return true;
  probed_ = true;
  lastProbe_ = now;
  if (inner_->IsInterruptRequested()) return false;
  EvaluationTimer::Check(*this);
  const bool withinStep = evaluation_.Elapsed() < stepLimit_;
  if (deadline_ != 0 && deadlineWatch_.Elapsed() >= deadline_) inner_->Interrupt();
  return withinStep;
}

void TimingInspectorInterrupterPort::RestartTiming() {
  ResetTimer();
  inner_->ThrowIfInterruptRequested();
}

void TimingInspectorInterrupterPort::ResetTimer() {
  evaluation_.Reset();
  evaluation_.Start();
}

void TimingInspectorInterrupterPort::Yield(std::uint32_t milliseconds) {
  const std::int64_t before = throttle_.Elapsed();
  inner_->Sleep(milliseconds);
  excludedTime_ += throttle_.Elapsed() - before;
}

void TimingInspectorInterrupterPort::ResetEvaluationTimers() {
  window_.Reset();
  ResetTimer();
  excludedTime_ = 0;
}

void TimingInspectorInterrupterPort::RestartIfRunning() {
  if (evaluation_.IsRunning()) ResetTimer();
}

bool TimingInspectorInterrupterPort::ReadProcessor(std::int64_t& microseconds) {
  if (!processorTimeUnavailable_ && clocks_.processorTime(microseconds)) return true;
  processorTimeUnavailable_ = true;
  microseconds = 0;
  return false;
}

void TimingInspectorInterrupterPort::Pause(std::int64_t microseconds) {
  if (deadline_ != 0) {
    microseconds = std::min(microseconds, std::max<std::int64_t>(deadline_ - deadlineWatch_.Elapsed(), 0));
  }
  inner_->Sleep(static_cast<std::uint32_t>(microseconds / 1000));
}

void TimingInspectorInterrupterPort::CheckProcessorTime() {
  if (!baselineRead_) {
    ReadProcessor(processorBaseline_);
    baselineRead_ = true;
  }
  const std::int64_t now = throttle_.Elapsed();
  // A work allowance of 0 would owe an endless pause: the smallest allowance stands in.
  const std::int64_t work = std::max(work_, kSmallestInterval);
  // A thread's processor time grows no faster than the wall clock: until the allowance could
  // have run out since the last reading, that reading stands.
  const bool wallBounded = clocks_.processorTime == ReadProcessorTime && !processorTimeUnavailable_;
  if (wallBounded && lastReadingAt_ >= 0 && now >= lastReadingAt_ && lastUsed_ + (now - lastReadingAt_) <= work)
    return;
  std::int64_t processor = 0;
  const bool measured = ReadProcessor(processor);
  const std::int64_t used = measured ? processor - processorBaseline_ : now - throttleMark_;
  lastReadingAt_ = -1;
  if (used >= 0 && used <= work) {
    if (measured) {
      lastReadingAt_ = now;
      lastUsed_ = used;
    }
    return;
  }
  std::int64_t owed = Owed(used, sleep_, work);
  const std::int64_t idle = (now - throttleMark_) - used;
  if (idle >= 0) owed -= idle;
  if (owed > 0) Pause(std::min(owed, kLongestPause));
  const std::int64_t after = throttle_.Elapsed();
  excludedTime_ += after - now;
  throttleMark_ = after;
  processorBaseline_ = measured ? processor : 0;
}

void TimingInspectorInterrupterPort::CheckWallClock() {
  const std::int64_t now = throttle_.Elapsed();
  const std::int64_t used = now - throttleMark_;
  if (used >= 0 && used <= allowanceLeft_) return;
  allowanceLeft_ = Clamp(allowanceLeft_ + work_ - used);
  Pause(currentSleep_);
  const std::int64_t after = throttle_.Elapsed();
  throttleMark_ = after;
  currentSleep_ = Clamp(currentSleep_ + sleep_ - (after - now));
  excludedTime_ += after - now;
}

void EvaluationThrottle::Configure(TimingInspectorInterrupterPort& port, std::uint32_t sleepMs, std::uint32_t workMs,
                                   std::uint32_t stepLimitMs, std::uint32_t percent, bool processorTime) {
  port.processorTimeMode_ = processorTime;
  if (percent == 0) percent = 100;
  const std::int64_t period = (std::int64_t{sleepMs} + workMs) * 100000 / percent;
  port.work_ = std::int64_t{workMs} * 1000;
  port.sleep_ = period - port.work_;
  port.stepLimit_ = std::int64_t{stepLimitMs} * 1000;
}

void EvaluationTimer::Start(TimingInspectorInterrupterPort& port, std::int64_t deadlineMicroseconds) {
  port.deadlineWatch_.Reset();
  port.deadline_ = deadlineMicroseconds;
  if (deadlineMicroseconds != 0) port.deadlineWatch_.Start();
}

void EvaluationTimer::Check(TimingInspectorInterrupterPort& port) {
  if (port.processorTimeMode_) {
    port.CheckProcessorTime();
  } else {
    port.CheckWallClock();
  }
}

void EvaluationTimer::ClearDeadlineForCurrentContext() {
  try {
    if (auto* port = dynamic_cast<TimingInspectorInterrupterPort*>(InspectorContext::Current())) port->deadline_ = 0;
  } catch (...) {
  }
}
