// Floating-point text: a double is written only to the decimal place that its tolerance (and
// its own spacing between neighbouring doubles) justifies, in standard or scientific notation;
// a parsed text remembers the value of one unit in its last written place.
#pragma once

#include <cstdint>

#include "data/numerals/fixed_capacity_text.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

struct TooLargeForStandardNotation : DebuggableException {};
struct NotAFloatingPoint : DebuggableException {};

using FloatText24 = FixedCapacityText<24>;

struct ParsedFloatingPoint {
  enum Flags : std::int32_t { Normal = 0, BelowNormalRange = 5, BeyondFiniteRange = 9 };

  double value = 0;
  double significance = 0;  // one unit in the last written place, never below the value's gap
  std::int32_t flags = Normal;
};

// The decimal exponent of the last significant place of x under tolerance eps.
std::int32_t SignificantPlace(double x, double eps);

FloatText24 FormatSpecialFloat(double x);
FloatText24 FormatDoubleInStandardNotation(double x, double eps);
FloatText24 FormatDoubleWithPrecision(double x, double eps);
FloatText24 FormatDouble(double x, double eps);
// FormatDouble with eps 1e-15, then the trailing zeros of the fraction (and a bare point) dropped.
FloatText24 FormatFloatingPointValue(double x);

ParsedFloatingPoint ParseFloatingPointText(UText text);
