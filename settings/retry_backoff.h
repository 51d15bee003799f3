// RetryBackoff: when a periodic network task (registration, relay selection, report posting,
// the other relay exchanges) is next due. After a success it waits the steady interval less a
// little jitter; the first failure retries after a randomised minimum; each further failure
// waits 1.25 to 1.75 times the time that actually passed since the previous attempt, kept
// between the minimum and the maximum. The callers pass event times and read the schedule
// back; the record keeps no clock and no lock (its task's thread owns it).
#pragma once

#include <cstdint>
#include <limits>

class RetryBackoff {
 public:
  // Microseconds since 1970 UTC for times; microseconds for intervals.
  using Time = std::int64_t;
  // What the callers pass for an attempt or a success that never happened.
  static constexpr Time kNever = std::numeric_limits<Time>::min();

  RetryBackoff(Time minimum, Time maximum, Time steady, Time lastAttempt = kNever, Time lastSuccess = kNever);

  // A successful attempt at t.
  void RecordAttempt(Time t);
  // A failed attempt at t.
  void ScheduleNext(Time t);
  // New intervals; the schedule is fitted to them and the recorded times stay.
  void Restart(Time minimum, Time maximum, Time steady);

  bool IsFailing() const { return lastSuccess_ < lastAttempt_; }
  Time NextAttemptTime() const { return nextAttempt_; }
  Time LastAttemptTime() const { return lastAttempt_; }
  Time LastSuccessTime() const { return lastSuccess_; }

  // The intervals, each with its own random part: in (15/16 steady, steady]; in [minimum,
  // min(1.5 minimum, maximum)); and from 1.25 to 1.75 times `elapsed` within the bounds.
  Time SteadyIntervalWithJitter() const;
  Time InitialRetryInterval() const;
  Time GrownRetryInterval(Time elapsed) const;

 private:
  Time minimum_;
  Time maximum_;
  Time steady_;
  Time lastAttempt_;
  Time lastSuccess_;
  Time nextAttempt_ = kNever;
};

// A random value in [0, x) for x > 0, 0 for x of 0. Drawn from the cryptographic generator,
// or, should that fail, from the C library's seeded from the clock: jitter must never stop a
// retry from being scheduled.
std::int64_t RandomFractionOf(std::int64_t x);
