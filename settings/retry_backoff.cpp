/*
 * Computes when the next attempt is due from the last attempt, the last success and three
 * intervals. Successes go through RecordAttempt and failures through ScheduleNext; both move the
 * due time, and a last success older than the last attempt means failing. Each interval gets a
 * random part from RandomFractionOf, so that many clients do not act in step.
 */
#include "settings/retry_backoff.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "inspectors/general/random_values.h"

namespace {

std::int64_t MicrosecondsSince1970() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::int64_t RandomFractionOf(std::int64_t x) {
  double f;
  try {
    // A 32-bit value times 2^-32 lies in [0, 1), so the fraction never reaches 1.
    f = static_cast<double>(RandomUInt32()) * 0x1p-32;
  } catch (...) {
    // Scaled by the generator's own range, which is not 32767 everywhere.
    auto seed = static_cast<unsigned>(MicrosecondsSince1970() % 0x7fff);
    f = static_cast<double>(rand_r(&seed)) / (static_cast<double>(RAND_MAX) + 1.0);
  }
  const double product = f * static_cast<double>(x);
  if (std::isnan(product)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(product);
}

RetryBackoff::RetryBackoff(Time minimum, Time maximum, Time steady, Time lastAttempt, Time lastSuccess)
    : minimum_(minimum), maximum_(maximum), steady_(steady), lastAttempt_(lastAttempt), lastSuccess_(lastSuccess) {
  nextAttempt_ = IsFailing() ? lastAttempt_ + InitialRetryInterval() : lastSuccess_ + SteadyIntervalWithJitter();
}

RetryBackoff::Time RetryBackoff::SteadyIntervalWithJitter() const { return steady_ - RandomFractionOf(steady_ / 16); }

RetryBackoff::Time RetryBackoff::InitialRetryInterval() const {
  // The spread is cut at the maximum: minimum 60 and maximum 80 give 20 instead of 30, so the
  // result stays below 80.
  const Time spread = minimum_ + minimum_ / 2 > maximum_ ? maximum_ - minimum_ : minimum_ / 2;
  return minimum_ + RandomFractionOf(spread);
}

RetryBackoff::Time RetryBackoff::GrownRetryInterval(Time elapsed) const {
  // For 100 elapsed the range is 125 to 175; a maximum of 150 narrows it to 125 to 150.
  Time low = elapsed + elapsed / 4;
  Time high = low + elapsed / 2;
  if (low < minimum_) low = minimum_;
  if (high < minimum_) high = minimum_;
  if (high > maximum_) {
    high = maximum_;
    if (low > maximum_) low = maximum_;
  }
  return low + RandomFractionOf(high - low);
}

void RetryBackoff::RecordAttempt(Time t) {
  if (lastSuccess_ < t) lastSuccess_ = t;
  // A late report of an older success moves the success time only.
  if (t < lastAttempt_) return;
  lastAttempt_ = t;
  nextAttempt_ = lastSuccess_ + SteadyIntervalWithJitter();
}

void RetryBackoff::ScheduleNext(Time t) {
  if (t < lastAttempt_) return;
  // Must be evaluated before lastAttempt_ moves: the first failure after a success still finds
  // both times equal and takes the initial interval.
  const Time interval = IsFailing() ? GrownRetryInterval(t - lastAttempt_) : InitialRetryInterval();
  lastAttempt_ = t;
  nextAttempt_ = t + interval;
}

void RetryBackoff::Restart(Time minimum, Time maximum, Time steady) {
  minimum_ = minimum;
  maximum_ = maximum;
  steady_ = steady;
  if (IsFailing()) {
    // A due time that already fits the new bounds is kept.
    if (nextAttempt_ < lastAttempt_ + minimum_ || nextAttempt_ > lastAttempt_ + maximum_)
      nextAttempt_ = lastAttempt_ + InitialRetryInterval();
  } else if (nextAttempt_ > lastSuccess_ + steady_) {
    nextAttempt_ = lastSuccess_ + SteadyIntervalWithJitter();
  }
}
