// The value of the type "time range": two instants (microseconds since 1970-01-01 00:00:00
// UTC), start <= end, both belonging to the range; shared by its file and the timed pairs.
#pragma once

#include <cstdint>

struct TimeRange {
  std::int64_t start = 0;
  std::int64_t end = 0;

  static bool Equals(const TimeRange& a, const TimeRange& b) { return a.start == b.start && a.end == b.end; }
  // The order of unique values: by start, then by end.
  static bool Less(const TimeRange& a, const TimeRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  }
};
