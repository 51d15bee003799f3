// The value of the type "integer range": its two ends, both belonging to the range.
#pragma once

#include <cstdint>

struct IntegerRange {
  std::int64_t lower = 0;
  std::int64_t upper = 0;
};
