// The system clock as the summary reads it.
#include "inspectors/misc/app_usage_sources.h"

#include <chrono>

std::int64_t SystemUtcClock::Now() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}
