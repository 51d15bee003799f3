// The value of the large integer type as nodes and evaluators hold it: a sign byte and the
// high and low 64 bits of the magnitude, 8-byte aligned so that it can live in the arena.
#pragma once

#include <cstdint>

#include "platform/numbers/large_integer.h"

struct LargeIntegerValue {
  std::uint8_t negative = 0;
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  static LargeIntegerValue From(LargeInteger v) {
    return {static_cast<std::uint8_t>(v.IsNegative() ? 1 : 0), v.Magnitude().High(), v.Magnitude().Low()};
  }
  LargeInteger Get() const { return LargeInteger(negative != 0, UInt128(high, low)); }
};
