#include "platform/threads/sleep.h"

#include <sys/select.h>
#include <unistd.h>

#include <limits>

void SleepMilliseconds(unsigned milliseconds) {
  if (milliseconds >= 1000) sleep(milliseconds / 1000);
  timeval timeout{0, static_cast<suseconds_t>(milliseconds % 1000) * 1000};
  select(0, nullptr, nullptr, nullptr, &timeout);
}

timespec DeadlineFromNow(std::int64_t microseconds, void (*clockCheck)(int result)) {
  timespec now{};
  const int result = clock_gettime(CLOCK_REALTIME, &now);
  if (clockCheck) clockCheck(result);
  if (microseconds < 0) microseconds = 0;
  constexpr time_t kLatest = std::numeric_limits<time_t>::max() - 1;
  time_t seconds;
  if (__builtin_add_overflow(now.tv_sec, static_cast<time_t>(microseconds / 1000000), &seconds)) seconds = kLatest;
  long nanoseconds = now.tv_nsec + static_cast<long>(microseconds % 1000000) * 1000;
  if (nanoseconds > 999999999) {
    nanoseconds -= 1000000000;
    if (seconds < kLatest) ++seconds;
  }
  return timespec{seconds, nanoseconds};
}
