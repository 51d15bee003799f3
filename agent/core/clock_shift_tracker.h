// The apparent server time: the agent's estimate of the server's clock, from a monotonic
// clock and a learned shift. The shift of the previous run (persisted as "LastKnownClockShift")
// decides until the first registration answer corrects it from its "date:" value, which may
// also set the system clock. Written on the main thread; read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/text_range.h"

// Microseconds since 1970 UTC from the system clock.
std::int64_t SystemTimeMicroseconds();
// The monotonic clock in milliseconds; should it fail to read, the real-time clock from then
// on (decided once per process).
std::int64_t MonotonicMilliseconds();
// settimeofday to `seconds` and 0 microseconds; false when refused.
bool SetSystemClockSeconds(std::int64_t seconds);

class ClockShiftTracker {
 public:
  struct Clocks {
    std::int64_t (*localTime)() = SystemTimeMicroseconds;
    std::int64_t (*monotonicMilliseconds)() = MonotonicMilliseconds;
    bool (*setSystemClock)(std::int64_t seconds) = SetSystemClockSeconds;
  };

  static ClockShiftTracker& Instance();

  // The start base is the local time now less the persisted shift.
  explicit ClockShiftTracker(Clocks clocks);

  // Any thread.
  std::int64_t ApparentServerTime() const;
  // Persists local time now less `time` as the shift.
  void SetShift(std::int64_t time);
  // The correction from a registration answer's "date:" value (empty when it had none);
  // `expected` is the apparent server time when the answer arrived.
  void Correct(UText dateValue, bool setSystemTime, std::int64_t expected);

 private:
  void Store(std::int64_t corrected, std::int64_t monotonic);

  Clocks clocks_;
  // A sequence count, odd while the main thread writes the bases, so that a reader on another
  // thread never mixes a new base with an old one.
  mutable std::atomic<std::uint32_t> sequence_{0};
  std::atomic<std::int64_t> startBase_{0};
  std::atomic<std::int64_t> monotonicBase_{0};
  std::atomic<std::int64_t> correctedBase_{0};
};

void CorrectServerTime(UText dateValue, bool setSystemTime, std::int64_t expected);
// False when the time of the text (in UTC with `utc`, else local) lies after the apparent
// server time; a text that is no time counts as reached.
bool ApparentServerTimeReached(UText timeText, bool utc);

// Whether the next registration sets the system clock from the server's date.
bool GetSetSystemTimeFromServer();
void SetSetSystemTimeFromServer(bool set);
// Asks for a registration that sets the clock; true.
bool RequestClockSynchronisation();
