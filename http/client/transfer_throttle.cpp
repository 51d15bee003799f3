// The time-debt throttle: the debt is paid off by the time that passes between sends and
// grows by what the policy charges; the block (what may be offered at once) grows while full
// blocks go out on time and shrinks when the sender keeps taking less than it is offered.
#include "http/client/transfer_throttle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t MaxTime = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MinTime = std::numeric_limits<std::int64_t>::min();
// Twenty equal sends in a row decide a change of the block.
constexpr std::uint32_t SendsToChangeBlock = 19;
constexpr std::uint32_t SendsToGrowSmallBlock = 3;
// The fixed-point walk stops once a step moves it by less than this.
constexpr double DelayPrecision = 10;

std::int64_t TruncatedTime(double value) {
  if (!(value < 9.2233720368547758e18)) return value > 0 ? MaxTime : 0;
  if (value <= -9.2233720368547758e18) return MinTime;
  return static_cast<std::int64_t>(value);
}

}  // namespace

namespace ThrottleRate {

std::int64_t TimeFor(double bytes, double rate) {
  if (rate == 0) return MaxTime;
  return TruncatedTime(bytes / rate);
}

std::uint64_t BytesIn(double rate, std::int64_t microseconds) {
  const double bytes = rate * static_cast<double>(microseconds);
  if (!(bytes > 0)) return 0;
  if (bytes >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

double Of(double bytes, std::int64_t microseconds) {
  return bytes / static_cast<double>(microseconds == 0 ? 1 : microseconds);
}

std::int64_t AddTimes(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? MaxTime : MinTime;
  return sum;
}

std::int64_t MultiplyTime(std::int64_t time, std::int64_t factor) {
  std::int64_t product;
  if (__builtin_mul_overflow(time, factor, &product)) return (time > 0) == (factor > 0) ? MaxTime : MinTime;
  return product;
}

}  // namespace ThrottleRate

TimeDebt& TimeDebt::operator+=(const TimeDebt& other) {
  debt = ThrottleRate::AddTimes(debt, other.debt);
  penalty = ThrottleRate::AddTimes(penalty, other.penalty);
  return *this;
}

TimeDebtDataThrottle::TimeDebtDataThrottle(TimeDebtPolicy& policy, MonotonicClock clock, TimeDebtLimits limits)
    : policy_(policy), clock_(std::move(clock)), limits_(limits), block_(limits.minimumBlock) {}

void TimeDebtDataThrottle::Begin() {
  const std::int64_t now = clock_();
  block_ = limits_.minimumBlock;
  debt_ = penalty_ = 0;
  lastTime_ = nextSendTime_ = now;
  allowance_ = block_;
  largestSent_ = 0;
  repeatCount_ = 0;
  fullBlockCount_ = 0;
  policy_.Start(now);
}

void TimeDebtDataThrottle::AddDebt(const TimeDebt& cost) {
  debt_ = ThrottleRate::AddTimes(debt_, cost.debt);
  penalty_ = ThrottleRate::AddTimes(penalty_, cost.penalty);
  // Time paid beyond the debt pays the penalty off too.
  if (debt_ < 0) {
    penalty_ = ThrottleRate::AddTimes(penalty_, debt_);
    debt_ = 0;
  }
  debt_ = std::min(debt_, limits_.debtCap);
  penalty_ = std::clamp<std::int64_t>(penalty_, 0, limits_.penaltyCap);
}

std::uint32_t TimeDebtDataThrottle::EffectiveDelay() const {
  double x = static_cast<double>(debt_);
  if (!limits_.penaltyDecay) return static_cast<std::uint32_t>(x);
  const double s = static_cast<double>(debt_ + penalty_);
  const double p = static_cast<double>(penalty_);
  double y;
  for (;;) {
    y = s - p * std::exp(limits_.decay * x);
    const bool settled = y - x < DelayPrecision;
    x = y;
    if (settled) break;
  }
  return static_cast<std::uint32_t>(std::min(y, s));
}

void TimeDebtDataThrottle::Sent(std::int64_t now, std::uint32_t sent, std::uint32_t offered) {
  AddDebt({ThrottleRate::AddTimes(lastTime_, -now), 0});
  lastTime_ = now;
  AddDebt(policy_.Cost(now, sent, offered));
  const std::int64_t delay = EffectiveDelay();

  // A sender that keeps taking the same amount below what it is offered cannot take a block.
  if (sent > largestSent_) {
    largestSent_ = sent;
    repeatCount_ = sent < allowance_ ? 1 : 0;
  } else if (sent == largestSent_ && sent < allowance_ && ++repeatCount_ > SendsToChangeBlock) {
    if (block_ / 2 >= limits_.minimumBlock) block_ /= 2;
    limits_.maximumBlock = block_;
    repeatCount_ = 0;
  }
  // A block the policy cannot measure the path by grows after a few sends, not twenty: each
  // of them waits about a round trip.
  const bool tooSmall = policy_.BlockLimitsMeasure(block_);
  if ((delay < limits_.grace || tooSmall) && sent == block_ &&
      ++fullBlockCount_ > (tooSmall ? SendsToGrowSmallBlock : SendsToChangeBlock)) {
    if (static_cast<std::uint64_t>(block_) * 2 <= limits_.maximumBlock) block_ *= 2;
    fullBlockCount_ = 0;
  }

  if (sent < allowance_) {
    allowance_ -= sent;
    nextSendTime_ = ThrottleRate::AddTimes(now, std::max(delay, limits_.grace));
    return;
  }
  allowance_ = block_;
  std::int64_t wait = delay;
  if (ThrottleRate::BytesIn(minimumRate_, delay) > sent) wait = ThrottleRate::TimeFor(sent, minimumRate_);
  nextSendTime_ = ThrottleRate::AddTimes(now, wait);
}
