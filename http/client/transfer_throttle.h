// Pacing of the sending side of a long transfer. A policy charges every send a cost in time;
// the time-debt throttle sums the costs into a debt that time passing pays off, and from it
// tells the sender how many bytes it may offer now and when it may send again. Times are
// microseconds of a monotonic clock; rates are bytes per microsecond.
#pragma once

#include <cstdint>
#include <functional>

// The sender's clock, injected so that the pacing is computation alone.
using MonotonicClock = std::function<std::int64_t()>;

namespace ThrottleRate {
// The time n bytes take at rate r, truncated; the largest time when r is 0.
std::int64_t TimeFor(double bytes, double rate);
// The bytes rate r moves in t microseconds, truncated and kept to the unsigned 64-bit range.
std::uint64_t BytesIn(double rate, std::int64_t microseconds);
// n bytes over t microseconds (a t of 0 counts as 1).
double Of(double bytes, std::int64_t microseconds);
inline constexpr double PerSecond(double bytesPerSecond) { return bytesPerSecond / 1e6; }
// Sums and multiples of times held at the limits of the signed 64-bit range.
std::int64_t AddTimes(std::int64_t a, std::int64_t b);
std::int64_t MultiplyTime(std::int64_t time, std::int64_t factor);
}  // namespace ThrottleRate

// A cost or a balance in two parts: debt that paces at once, and a penalty that turns into
// delay gradually.
struct TimeDebt {
  std::int64_t debt = 0;
  std::int64_t penalty = 0;
  TimeDebt& operator+=(const TimeDebt& other);
  friend bool operator==(const TimeDebt&, const TimeDebt&) = default;
};

class DataThrottle {
 public:
  virtual ~DataThrottle() = default;
  virtual void Begin() = 0;
  virtual std::int64_t NextSendTime() const = 0;
  virtual std::uint32_t Allowance() const = 0;
  // `sent` of the `offered` bytes were taken at `now`.
  virtual void Sent(std::int64_t now, std::uint32_t sent, std::uint32_t offered) = 0;
  virtual void End() = 0;
};

class TimeDebtPolicy {
 public:
  virtual ~TimeDebtPolicy() = default;
  virtual void Start(std::int64_t now) = 0;
  virtual TimeDebt Cost(std::int64_t now, std::uint64_t sent, std::uint64_t offered) = 0;
  virtual void End() = 0;
  // Whether blocks of `block` bytes are too small for the policy to measure the path by (its
  // measure is bounded by the block and the round trip, not by the path): the block then
  // grows whatever the delay.
  virtual bool BlockLimitsMeasure(std::uint32_t) const { return false; }
};

// The constants of a time-debt throttle.
struct TimeDebtLimits {
  // Per microsecond: a half-life of 15 s for the penalty.
  double decay = -0.69314718055994530942 / 15000000.0;
  // (1 - 1/10) x 15 s / ln 2: the penalty that decays to a tenth of a second's worth.
  std::int64_t penaltyCap = 19476383;
  std::uint32_t minimumBlock = 2048;
  std::uint32_t maximumBlock = 1048576;
  std::int64_t grace = 50000;
  std::int64_t debtCap = 10000000;
  bool penaltyDecay = true;
};

class TimeDebtDataThrottle : public DataThrottle {
 public:
  TimeDebtDataThrottle(TimeDebtPolicy& policy, MonotonicClock clock, TimeDebtLimits limits = {});

  // The least rate kept however large the debt (0: none).
  void SetMinimumRate(double rate) { minimumRate_ = rate; }

  void Begin() override;
  std::int64_t NextSendTime() const override { return nextSendTime_; }
  std::uint32_t Allowance() const override { return allowance_; }
  void Sent(std::int64_t now, std::uint32_t sent, std::uint32_t offered) override;
  void End() override {}

  // The delay the debt and the penalty make now: the fixed point of y = (D + P) - P e^(decay y)
  // reached from y = D, never above D + P.
  std::uint32_t EffectiveDelay() const;

  std::int64_t Debt() const { return debt_; }
  std::int64_t Penalty() const { return penalty_; }
  std::uint32_t Block() const { return block_; }
  std::uint32_t MaximumBlock() const { return limits_.maximumBlock; }

 private:
  void AddDebt(const TimeDebt& cost);

  TimeDebtPolicy& policy_;
  MonotonicClock clock_;
  TimeDebtLimits limits_;
  double minimumRate_ = 0;
  std::int64_t debt_ = 0;
  std::int64_t penalty_ = 0;
  std::uint32_t block_ = 0;
  std::int64_t lastTime_ = 0;
  std::int64_t nextSendTime_ = 0;
  std::uint32_t allowance_ = 0;
  std::uint32_t largestSent_ = 0;
  std::uint32_t repeatCount_ = 0;
  std::uint32_t fullBlockCount_ = 0;
};
