// The retry schedule: the steady wait after a success, the randomised first retry, intervals
// that grow from the time that actually passed, stale events, re-fitting to new intervals;
// every random interval checked against its bounds over many draws. And the stopwatch on a
// clock the test turns by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "settings/retry_backoff.h"
#include "settings/stopwatch.h"

namespace {

using Time = RetryBackoff::Time;
// Times are whole microseconds, so 30 * kSecond is 30 seconds.
constexpr Time kSecond = 1000000;
constexpr Time kNever = RetryBackoff::kNever;
// A single draw would seldom land near the edge of its range, so each bound is tried this many
// times.
constexpr int kDraws = 500;

}  // namespace

TEST(RetryBackoff, NothingYetIsDueAtOnceAndTheFirstFailureRetriesSoon) {
  // A new object for each draw, since a second failure on the same one would grow the interval
  // instead of drawing a first one.
  for (int i = 0; i < kDraws; ++i) {
    RetryBackoff backoff(30 * kSecond, 3600 * kSecond, 600 * kSecond);
    EXPECT_FALSE(backoff.IsFailing());
    // A negative time is already past for a clock at zero or later.
    EXPECT_LT(backoff.NextAttemptTime(), 0);
    const Time t = 1700000000 * kSecond;
    backoff.ScheduleNext(t);
    EXPECT_TRUE(backoff.IsFailing());
    const Time interval = backoff.NextAttemptTime() - t;
    EXPECT_GE(interval, 30 * kSecond);
    EXPECT_LT(interval, 45 * kSecond);
  }
}

TEST(RetryBackoff, SuccessWaitsTheSteadyIntervalLessJitter) {
  for (int i = 0; i < kDraws; ++i) {
    RetryBackoff backoff(30 * kSecond, 3600 * kSecond, 1600 * kSecond);
    // The failure comes first so that the success has a failing state to end and a planned retry
    // to replace.
    backoff.ScheduleNext(100 * kSecond);
    backoff.RecordAttempt(200 * kSecond);
    EXPECT_FALSE(backoff.IsFailing());
    const Time interval = backoff.NextAttemptTime() - 200 * kSecond;
    // The jitter takes off less than a sixteenth, here 100 of 1600 seconds. The full interval can
    // therefore occur, while 1500 cannot.
    EXPECT_GT(interval, 1500 * kSecond);
    EXPECT_LE(interval, 1600 * kSecond);
  }
  // Below 16 microseconds the sixteenth is 0: no jitter at all.
  RetryBackoff tiny(1, 10, 15, kNever, 1000);
  // The last two constructor arguments are the attempt and success times to start from. With a
  // success at 1000 the next attempt is at 1000 + 15.
  EXPECT_EQ(tiny.NextAttemptTime(), 1015);
  tiny.RecordAttempt(2000);
  EXPECT_EQ(tiny.NextAttemptTime(), 2015);
}

TEST(RetryBackoff, FailuresAtTheirScheduledTimesGrowToTheMaximum) {
  const Time minimum = 30 * kSecond;
  const Time maximum = 4000 * kSecond;
  for (int round = 0; round < 50; ++round) {
    RetryBackoff backoff(minimum, maximum, 600 * kSecond);
    Time t = 0;
    backoff.ScheduleNext(t);
    Time previous = backoff.NextAttemptTime() - t;
    for (int failure = 0; failure < 25; ++failure) {
      // Failing exactly on schedule makes the elapsed time equal to the previous interval, so the
      // next one lies between 1.25 and 1.75 times it: 40 seconds lead to 50 to 70.
      t = backoff.NextAttemptTime();
      backoff.ScheduleNext(t);
      const Time interval = backoff.NextAttemptTime() - t;
      EXPECT_GE(interval, std::min(previous + previous / 4, maximum)) << failure;
      EXPECT_LE(interval, std::min(previous + previous / 4 + previous / 2, maximum)) << failure;
      previous = interval;
    }
    // Even at the slowest growth of 1.25, 30 seconds pass 4000 after 22 steps, so 25 failures are
    // enough to reach the maximum.
    EXPECT_EQ(previous, maximum);
  }
}

TEST(RetryBackoff, GrownIntervalsStayWithinTheBounds) {
  struct Case {
    Time elapsed, low, high;
  };
  const Time minimum = 100, maximum = 1000;
  const Case cases[] = {
      {0, 100, 100},      // both below the minimum
      {40, 100, 100},     // 50 and 70 below the minimum
      {80, 100, 140},     // low raised to the minimum
      {400, 500, 700},    // inside
      {700, 875, 1000},   // high cut to the maximum
      {2000, 1000, 1000}, // both cut
  };
  RetryBackoff backoff(minimum, maximum, 5000);
  for (const Case& c : cases) {
    for (int i = 0; i < kDraws; ++i) {
      const Time interval = backoff.GrownRetryInterval(c.elapsed);
      EXPECT_GE(interval, c.low) << c.elapsed;
      // The ends are 1.25 and 1.75 times the elapsed time, each held to 100..1000: 700 gives 875
      // and 1225, cut to 1000. Where the ends meet, nothing is left to draw; otherwise the upper
      // end is excluded.
      if (c.low == c.high) EXPECT_EQ(interval, c.low) << c.elapsed;
      else EXPECT_LT(interval, c.high) << c.elapsed;
    }
  }
}

TEST(RetryBackoff, InitialIntervalWhenTheMaximumIsBelowOneAndAHalfMinimums) {
  // One and a half minimums would be 150 seconds, so the maximum of 120 becomes the upper end.
  RetryBackoff backoff(100 * kSecond, 120 * kSecond, 600 * kSecond);
  for (int i = 0; i < kDraws; ++i) {
    const Time interval = backoff.InitialRetryInterval();
    EXPECT_GE(interval, 100 * kSecond);
    EXPECT_LT(interval, 120 * kSecond);
  }
}

TEST(RetryBackoff, StaleEventsChangeNoSchedule) {
  RetryBackoff backoff(30 * kSecond, 3600 * kSecond, 600 * kSecond);
  backoff.ScheduleNext(1000 * kSecond);
  const Time next = backoff.NextAttemptTime();
  // This failure is older than the recorded attempt at 1000 seconds. Taking it over would pull the
  // schedule back.
  backoff.ScheduleNext(900 * kSecond);
  EXPECT_EQ(backoff.LastAttemptTime(), 1000 * kSecond);
  EXPECT_EQ(backoff.NextAttemptTime(), next);
  // An older success raises the success time, leaving the schedule alone.
  backoff.RecordAttempt(950 * kSecond);
  EXPECT_EQ(backoff.LastSuccessTime(), 950 * kSecond);
  EXPECT_EQ(backoff.LastAttemptTime(), 1000 * kSecond);
  EXPECT_EQ(backoff.NextAttemptTime(), next);
  EXPECT_TRUE(backoff.IsFailing());
  // A success at the same time as the failure ends the failing.
  backoff.RecordAttempt(1000 * kSecond);
  // A success at 950 was still behind the attempt at 1000; at 1000 the two are level, which no
  // longer counts as failing.
  EXPECT_FALSE(backoff.IsFailing());
}

TEST(RetryBackoff, RestartRefitsTheSchedule) {
  RetryBackoff failing(30 * kSecond, 3600 * kSecond, 600 * kSecond);
  failing.ScheduleNext(0);
  const Time next = failing.NextAttemptTime();
  // The planned retry still fits the unchanged intervals, so it has to stay and not be drawn
  // again.
  failing.Restart(30 * kSecond, 3600 * kSecond, 600 * kSecond);
  EXPECT_EQ(failing.NextAttemptTime(), next);
  // A minimum above the planned retry moves it.
  failing.Restart(100 * kSecond, 3600 * kSecond, 600 * kSecond);
  // The last attempt was at 0, so a new first interval of 100 to 150 seconds gives the time
  // directly.
  EXPECT_GE(failing.NextAttemptTime(), 100 * kSecond);
  EXPECT_LT(failing.NextAttemptTime(), 150 * kSecond);

  RetryBackoff steady(30 * kSecond, 3600 * kSecond, 600 * kSecond, 0, 0);
  const Time planned = steady.NextAttemptTime();
  // A longer steady interval does not put off the planned attempt, while the shorter one below
  // brings it forward, with its own jitter of under 10 seconds.
  steady.Restart(30 * kSecond, 3600 * kSecond, 1200 * kSecond);
  EXPECT_EQ(steady.NextAttemptTime(), planned);
  steady.Restart(30 * kSecond, 3600 * kSecond, 160 * kSecond);
  EXPECT_GT(steady.NextAttemptTime(), 150 * kSecond);
  EXPECT_LE(steady.NextAttemptTime(), 160 * kSecond);
}

TEST(RetryBackoff, RestoredFailingRecordRetriesFromItsLastAttempt) {
  // The attempt at 500 seconds is later than the success at 100, so the object starts out failing,
  // and the first retry interval counts from the attempt.
  RetryBackoff backoff(30 * kSecond, 3600 * kSecond, 600 * kSecond, 500 * kSecond, 100 * kSecond);
  EXPECT_TRUE(backoff.IsFailing());
  EXPECT_GE(backoff.NextAttemptTime(), 530 * kSecond);
  EXPECT_LT(backoff.NextAttemptTime(), 545 * kSecond);
  EXPECT_EQ(RandomFractionOf(0), 0);
}

namespace {
// At namespace scope so that a plain function can serve as the clock.
std::int64_t handClock = 0;
std::int64_t HandClock() { return handClock; }
}  // namespace

TEST(Stopwatch, AddsStartStopPairsOnly) {
  handClock = 1000;
  Stopwatch watch(HandClock);
  EXPECT_EQ(watch.Elapsed(), 0);
  watch.Start();
  handClock += 250;
  EXPECT_EQ(watch.Elapsed(), 250);
  watch.Stop();
  handClock += 1000;
  EXPECT_EQ(watch.Elapsed(), 250);
  // Stopping again adds nothing.
  watch.Stop();
  // The clock has moved on by 1000 since the first Stop, so counting that pair again would show
  // here.
  EXPECT_EQ(watch.Elapsed(), 250);
  watch.Start();
  handClock += 50;
  watch.Stop();
  EXPECT_EQ(watch.Elapsed(), 300);
  watch.Reset();
  EXPECT_EQ(watch.Elapsed(), 0);
  EXPECT_FALSE(watch.IsRunning());
}

TEST(Stopwatch, MonotonicClockNeverGoesBack) {
  Stopwatch watch;
  watch.Start();
  std::int64_t last = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t now = watch.Elapsed();
    // Two readings may fall on the same tick, so equal values are allowed.
    EXPECT_GE(now, last);
    last = now;
  }
}
