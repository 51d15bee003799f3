// The two time functions of every waiting loop: a plain sleep in milliseconds, and the
// absolute real-time deadline for a timed wait on a condition variable.
#pragma once

#include <cstdint>
#include <ctime>

// Whole seconds first, then the rest as a select time-out; a signal ends the sleep early.
void SleepMilliseconds(unsigned milliseconds);

// Now plus `microseconds` (negative counts as 0) on the real-time clock, the seconds held
// below the largest time value. `clockCheck`, when given, receives the clock call's result.
timespec DeadlineFromNow(std::int64_t microseconds, void (*clockCheck)(int result) = nullptr);
