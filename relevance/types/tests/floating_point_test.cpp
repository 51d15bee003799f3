// The floating-point type through relevance expressions: parsing and the three renderings,
// exception flags from division, conversion and square root, error bounds of mixed
// arithmetic, rounding to integers, the significance properties and the aggregates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/types/floating_value.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

using Case = AnswerCase;

// Passes a table of expression and expected answer pairs to the shared CheckAnswers, which nearly
// every test here goes through. An answer is compared as text: the type name, a colon and the
// value, or "Error: " and the error's name. Since the rendering of a floating point shows only its
// significant digits, a change in an error bound can fail a case even when the number itself is
// right. The last test leaves expressions aside and reads the value, significance and flags of
// FloatingValue directly.
void Check(const std::vector<Case>& cases) { CheckAnswers(cases); }

// The digits written in a text set its precision: "12.50" keeps two decimals and has a threshold
// of 0.0100, while "1200" still gains ".0" on output. A text out of a double's range is read
// rather than refused, so 1e400 raises overflow, and 1e-400 raises both underflow and inexact.
// Only a text that is no number, such as "abc", has no value.
TEST(FloatingPoint, TextsBothWays) {
  // The plain string form depends on magnitude: 123456789012345.6 is written out in full, rounded
  // to a whole number, -1e15 and 1e16 raise TooLargeForStandardNotation, and 1e23 and 2.5e30 come
  // out in scientific notation. Asking for scientific notation by name works for 1e16 as well.
  Check({
      {"\"12.50\" as floating point as string", "string: 12.50"},
      {"\"1200\" as floating point as string", "string: 1200.0"},
      {"significance threshold of floating point \"12.50\" as string", "string: 0.0100"},
      {"floating point \"-.5\" as string", "string: -0.5"},
      {"floating point \"abc\"", "Error: ArgumentDoesNotExist"},
      {"\"abc\" as floating point", "Error: ArgumentDoesNotExist"},
      {"floating point \"1e16\" as standard notation", "Error: TooLargeForStandardNotation"},
      {"floating point \"1e16\" as scientific notation", "string: 1.0e+16"},
      {"floating point \"1e16\" as string", "Error: TooLargeForStandardNotation"},
      {"floating point \"-1e15\" as string", "Error: TooLargeForStandardNotation"},
      {"floating point \"123456789012345.6\" as string", "string: 123456789012346.0"},
      {"floating point \"2.5e30\" as string", "string: 2.5e+30"},
      {"floating point \"1e23\" as string", "string: 1.0e+23"},
      {"floating point \"1e-25\" as string", "string: 1.0e-25"},
      {"floating point \"0\" as string", "string: 0.0"},
      {"floating point \"inf\" as string", "string: +infinity"},
      {"floating point \"-infinity\" as string", "string: -infinity"},
      {"floating point \"nan\" as string", "string: NaN"},
      {"floating point (floating point \"2.5\") as string", "string: 2.5"},
      {"(floating point \"2.5\" as floating point) as string", "string: 2.5"},
      {"overflow of floating point \"1e400\"", "boolean: True"},
      {"underflow of floating point \"1e-400\"", "boolean: True"},
      {"inexact of floating point \"1e-400\"", "boolean: True"},
      {"inexact of floating point \"1.5\"", "boolean: False"},
  });
}

// Dividing by zero yields a value and a flag instead of an evaluation error: 1 / 0 is +infinity
// with "divided by zero", 0 / 0 is NaN with "invalid".
TEST(FloatingPoint, DivisionByZeroAndInvalidOperations) {
  // NaN is unequal even to itself, so 0 / 0 = 0 / 0 is False, and it counts as neither finite nor
  // infinite in the usual sense: "infinite" answers False for it. "normal" is False for zero and
  // for 1e-310, which lies below the smallest normal double, about 2.2e-308. Square root also
  // takes plain integers, so sqrt of 16 is 4.0 and sqrt of (-4) raises invalid.
  Check({
      {"(1 as floating point / 0) as string", "string: +infinity"},
      {"divided by zero of (1 as floating point / 0)", "boolean: True"},
      {"finite of (1 as floating point / 0)", "boolean: False"},
      {"infinite of (1 as floating point / 0)", "boolean: True"},
      {"(0 as floating point / 0) as string", "string: NaN"},
      {"invalid of (0 as floating point / 0)", "boolean: True"},
      {"nan of (0 as floating point / 0)", "boolean: True"},
      {"infinite of (0 as floating point / 0)", "boolean: False"},
      {"(0 as floating point / 0) = (0 as floating point / 0)", "boolean: False"},
      {"divided by zero of (1 as floating point / 2)", "boolean: False"},
      {"invalid of sqrt of floating point \"-1\"", "boolean: True"},
      {"invalid of sqrt of (-4)", "boolean: True"},
      {"sqrt of 16 as string", "string: 4.0"},
      {"normal of floating point \"0\"", "boolean: False"},
      {"normal of floating point \"1e-310\"", "boolean: False"},
      {"normal of floating point \"1\"", "boolean: True"},
      // A flag raised on the way stays with every later result.
      {"divided by zero of ((1 as floating point / 0) - floating point \"1\")", "boolean: True"},
  });
}

// A double holds every integer up to 2^53 = 9007199254740992. The next one, 9007199254740993, has
// to be rounded, so its conversion must raise inexact, while 2^53 converts without the flag and
// comes back unchanged.
TEST(FloatingPoint, ConversionFromIntegerIsExactOrInexact) {
  Check({
      {"inexact of (9007199254740993 as floating point)", "boolean: True"},
      {"inexact of (9007199254740992 as floating point)", "boolean: False"},
      {"9007199254740992 as floating point as integer", "integer: 9007199254740992"},
  });
}

// Two families of conversion differ on purpose-built edge values. The cast rounds to nearest with
// ties toward zero, so 2.5 gives 2, 3.5 gives 3, -2.5 gives -2 and -1.7 gives -2. It has an answer
// for every value tried: 1e30 and -1e30 stop at the 64-bit limits, and NaN gives the largest
// integer.
TEST(FloatingPoint, RoundingToIntegers) {
  // Floor and ceiling have no value for NaN, infinity or 1e19, where the cast would saturate. The
  // text 9223372036854775807.5 cannot be held by a double and reads as 2^63, so its ceiling
  // follows the 2^63 case; -2^63 is itself a valid integer and needs no saturation.
  Check({
      {"floating point \"2.5\" as integer", "integer: 2"},
      {"floating point \"3.5\" as integer", "integer: 3"},
      {"floating point \"-1.7\" as integer", "integer: -2"},
      {"floating point \"-2.5\" as integer", "integer: -2"},
      {"floating point \"1e30\" as integer", "integer: 9223372036854775807"},
      {"floating point \"-1e30\" as integer", "integer: -9223372036854775808"},
      {"floating point \"nan\" as integer", "integer: 9223372036854775807"},
      {"integer floor of floating point \"2.5\"", "integer: 2"},
      {"integer floor of floating point \"-2.5\"", "integer: -3"},
      {"integer ceiling of floating point \"-2.5\"", "integer: -2"},
      {"integer floor of floating point \"1e19\"", "Error: ArgumentDoesNotExist"},
      // Exactly 2^63 saturates to the largest integer; the next double above it has no value.
      {"integer floor of floating point \"9223372036854775808\"", "integer: 9223372036854775807"},
      {"integer ceiling of floating point \"9223372036854775807.5\"", "integer: 9223372036854775807"},
      {"integer floor of floating point \"9223372036854777856\"", "Error: ArgumentDoesNotExist"},
      {"integer floor of floating point \"-9223372036854775808\"", "integer: -9223372036854775808"},
      {"integer floor of floating point \"inf\"", "Error: ArgumentDoesNotExist"},
      {"integer ceiling of floating point \"nan\"", "Error: ArgumentDoesNotExist"},
  });
}

// The error bound travels with the number. "1.5" has a threshold of 0.1, so multiplying by -3
// gives 0.300 and dividing by -3 gives 0.0333: the bound scales with the size of the factor and
// stays positive. In a sum the coarser operand decides, so 1.50 + 1.5 shows one decimal, 3.0.
TEST(FloatingPoint, ErrorBoundsAndSignificance) {
  // The place is the base-10 logarithm of the threshold: 0.01 gives -2.0. The relative place
  // compares the value with it: 12.5 / 0.01 = 1250, whose logarithm is 3.10. "more significance 2"
  // moves the threshold of 12.5 from 0.1 to 0.001 and shows 12.500; "less significance 1" moves it
  // to 1 and shows 12.0. A negative count, or 2147483648 (2^31), has no value.
  Check({
      {"significance threshold of (-3 * floating point \"1.5\") as string", "string: 0.300"},
      {"(-3 * floating point \"1.5\") as string", "string: -4.5"},
      {"(floating point \"1.5\" * -3) as string", "string: -4.5"},
      {"significance threshold of (floating point \"1.5\" / -3) as string", "string: 0.0333"},
      {"(floating point \"1.5\" + 2) as string", "string: 3.5"},
      {"(2 - floating point \"1.5\") as string", "string: 0.5"},
      {"(floating point \"1.50\" + floating point \"1.5\") as string", "string: 3.0"},
      {"(floating point \"12.3\" * floating point \"12.3\") as scientific notation", "string: 1.51e+2"},
      {"significance place of floating point \"12.50\" as string", "string: -2.0"},
      {"relative significance place of floating point \"12.50\" as string", "string: 3.10"},
      {"more significance 2 of floating point \"12.5\" as string", "string: 12.500"},
      {"less significance 1 of floating point \"12.5\" as string", "string: 12.0"},
      {"significance place 0 of floating point \"12.5\" as string", "string: 12.0"},
      {"relative significance place 3 of floating point \"12.5\" as string", "string: 12.50"},
      {"more significance (-1) of floating point \"12.5\"", "Error: ArgumentDoesNotExist"},
      {"more significance 2147483648 of floating point \"12.5\"", "Error: ArgumentDoesNotExist"},
      {"(- floating point \"2.5\") as string", "string: -2.5"},
  });
}

// Comparison looks at the number and not at its precision, so 1.0 equals 1.000, and unique values
// merge 1.0 with 1.00 into one entry of multiplicity 2. Integers may stand on either side of a
// comparison.
TEST(FloatingPoint, ComparisonsAndAggregates) {
  // Sums keep the coarser precision: 1.5 + 2.25 = 3.75 is shown as 3.7. Over no values, sum and
  // product fall back to their neutral elements, 0.0 and 1.0, but a minimum has nothing to return
  // and fails.
  Check({
      {"floating point \"2.5\" > 2", "boolean: True"},
      {"2 < floating point \"2.5\"", "boolean: True"},
      {"2 = floating point \"2.0\"", "boolean: True"},
      {"floating point \"2.0\" <= 1", "boolean: False"},
      {"floating point \"1.0\" = floating point \"1.000\"", "boolean: True"},
      {"sum of (floating point \"1.5\"; floating point \"2.25\") as string", "string: 3.7"},
      {"product of (floating point \"1.5\"; floating point \"2.0\") as string", "string: 3.0"},
      {"sum of (floating points \"1\") whose (false) as string", "string: 0.0"},
      {"product of (floating points \"1\") whose (false) as string", "string: 1.0"},
      {"minimum of (floating point \"2\"; floating point \"1.0\"; floating point \"1\") as string", "string: 1.0"},
      {"number of unique values of (floating point \"1.0\"; floating point \"1.00\"; floating point \"2\")",
       "integer: 2"},
      {"multiplicities of unique values of (floating point \"1.0\"; floating point \"1.00\"; floating point \"2\")",
       "integer: 2; 1"},
      {"minimum of ((floating point \"1\"; floating point \"2\") whose (false))", "Error: ArgumentDoesNotExist"},
  });
}

// Checks the fields themselves, since a rendered answer would hide a nonzero bound this small.
TEST(FloatingPoint, DefaultAndSumStartValues) {
  const FloatingValue zero;
  EXPECT_EQ(zero.value, 0.0);
  // The smallest positive normal double, so a fresh zero starts with a bound that is tiny but not
  // zero. The comparison is exact, and a default of plain 0.0 would fail it.
  EXPECT_EQ(zero.significance, 2.2250738585072014e-308);
  EXPECT_EQ(zero.flags, 0u);
  const FloatingValue third = FloatingValue::DivideByInteger(FloatingValue::FromInteger(1), 3);
  // 1 / 3 has no exact binary form, so inexact must be raised. The flags are tested bit by bit
  // because several can be set at once.
  EXPECT_TRUE(third.flags & FE_INEXACT);
  EXPECT_FALSE(third.flags & FE_DIVBYZERO);
}

}  // namespace
