// Relevance texts over the integer progressions, the boolean and numeric aggregates, the bit
// set type and the hertz operations, with their exact answers; the mean and the population
// standard deviation against Python's statistics module on random tables.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "inspectors/general/integer_progressions.h"
#include "relevance/types/floating_value.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

std::string Ones(std::size_t n) { return std::string(n, '1'); }
std::string Zeros(std::size_t n) { return std::string(n, '0'); }

// The floating-point value an expression gives; the expression must have one.
FloatingValue FloatOf(const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Restart();
  guard->Parse(UText(text));
  guard->EndParse();
  EXPECT_EQ(guard->ResultTypeName().ToStdString(), "floating point") << text;
  const void* v = guard->First();
  EXPECT_NE(v, nullptr) << text;
  FloatingValue f = v ? *static_cast<const FloatingValue*>(v) : FloatingValue();
  guard->Next();
  return f;
}

}  // namespace

TEST(IntegerProgressions, CountToAndBetween) {
  CheckAnswers({
      {"integers to 3", "integer: 0; 1; 2; 3"},
      {"integers to 0", "integer: 0"},
      {"integers to (-2)", "integer: 0; -1; -2"},
      {"integers in (2, 5)", "integer: 2; 3; 4; 5"},
      {"integers in (5, 2)", "integer: 5; 4; 3; 2"},
      {"integers in (4, 4)", "integer: 4"},
      {"integers in (1, 10, 3)", "integer: 1; 4; 7; 10"},
      {"integers in (1, 9, 3)", "integer: 1; 4; 7"},
      {"integers in (1, 10, -1)", "integer:"},
      {"integers in (10, 1, -4)", "integer: 10; 6; 2"},
      {"number of integers in (1, 10000)", "integer: 10000"},
      {"sum of integers in (1, 10, 3)", "integer: 22"},
      {"number of integers in (1, 100) whose (it mod 7 = 0)", "integer: 14"},
  });
}

TEST(IntegerProgressions, EndBeforeLeavingTheRange) {
  CheckAnswers({
      {"integers in (9223372036854775800, 9223372036854775807, 5)",
       "integer: 9223372036854775800; 9223372036854775805"},
      {"integers in (9223372036854775806, 9223372036854775807)",
       "integer: 9223372036854775806; 9223372036854775807"},
      {"integers in (-9223372036854775807, -9223372036854775807 - 1)",
       "integer: -9223372036854775807; -9223372036854775808"},
      {"integers in (0, 9223372036854775807, 9223372036854775807)", "integer: 0; 9223372036854775807"},
      {"integers in (0, -9223372036854775807 - 1, -9223372036854775807 - 1)", "integer: 0; -9223372036854775808"},
      {"integers in (9223372036854775805, 9223372036854775807, 2)", "integer: 9223372036854775805; 9223372036854775807"},
  });
}

TEST(IntegerProgressions, ZeroStepIsRefused) {
  EXPECT_EQ(InvalidArithmeticProgressionStep().GetMessage().ToStdString(),
            "\"integers in\" step argument must not be 0");
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText("integers in (1, 5, 0)"));
  guard->EndParse();
  EXPECT_THROW(guard->First(), InvalidArithmeticProgressionStep);
}

TEST(BooleanAggregates, IdentityAndTheDecidingValue) {
  CheckAnswers({
      {"conjunction of (true; true)", "boolean: True"},
      {"conjunction of (true; false; true)", "boolean: False"},
      {"conjunction of (true; true) whose (not it)", "boolean: True"},
      {"disjunction of (false; false)", "boolean: False"},
      {"disjunction of (false; true; false)", "boolean: True"},
      {"disjunction of (true; false) whose (false)", "boolean: False"},
      {"conjunction of ((it > 0) of integers in (1, 5))", "boolean: True"},
      {"conjunction of ((it > 1) of integers in (1, 5))", "boolean: False"},
      {"disjunction of ((it = 3) of integers in (1, 5))", "boolean: True"},
      {"conjunctions of (true; false)", "boolean: False"},
      {"conjunction of (false; error \"late\")", "Error: UserDefinedInspectionError"},
      {"disjunction of (true; error \"late\")", "Error: UserDefinedInspectionError"},
  });
}

TEST(NumericAggregates, ProductsAndSumsStopAtOverflow) {
  CheckAnswers({
      {"product of (integers to 5 whose (it > 9))", "integer: 1"},
      {"sum of (integers to 5 whose (it > 9))", "integer: 0"},
      {"product of (2; 3; 7)", "integer: 42"},
      {"sum of (2; -3; 7)", "integer: 6"},
      {"exists product of (4611686018427387904; 2; 0)", "boolean: False"},
      {"product of (0; 4611686018427387904; 4)", "integer: 0"},
      {"product of (4611686018427387904; -2)", "integer: -9223372036854775808"},
      {"exists sum of (9223372036854775807; 1)", "boolean: False"},
      {"exists sum of (9223372036854775807; 1; -1)", "boolean: False"},
      {"sum of (9223372036854775807; -1; 1)", "integer: 9223372036854775807"},
      {"sums of (integers to 4)", "integer: 10"},
  });
}

TEST(NumericAggregates, MeanAndDeviationOfKnownValues) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"mean of (1; 2)", 1.5},
      {"mean of (floating point \"0.5\"; floating point \"1.5\"; floating point \"4\")", 2.0},
      {"standard deviation of (1; 3)", 1.0},
      {"standard deviation of 7", 0.0},
      {"standard deviation of (floating point \"2\"; floating point \"4\")", 1.0},
      {"mean of integers to 100", 50.0},
  };
  for (const Case& c : cases) {
    const FloatingValue f = FloatOf(c.text);
    EXPECT_EQ(f.value, c.value) << c.text;
    EXPECT_FALSE(f.flags & FE_INVALID) << c.text;
  }
  EXPECT_EQ(FloatOf("mean of (1; 2)").significance, std::hypot(1e-15, 1e-15) / 2);
  CheckAnswers({
      {"mean of (1; 2) as string", "string: 1.50000000000000"},
      {"mean of (1; 2) = floating point \"1.5\"", "boolean: True"},
      {"standard deviation of (1; 3) = floating point \"1\"", "boolean: True"},
  });
}

// No values divide 0 by 0; so can a negative variance left by rounding, through the root.
TEST(NumericAggregates, NoValuesGiveNotANumberWithTheInvalidFlag) {
  for (const char* text : {"mean of (integers to 3 whose (it > 5))",
                           "mean of (floating point \"1\"; floating point \"2\") whose (it > 5)",
                           "standard deviation of (integers to 3 whose (it > 5))"}) {
    const FloatingValue f = FloatOf(text);
    EXPECT_TRUE(std::isnan(f.value)) << text;
    EXPECT_TRUE(f.flags & FE_INVALID) << text;
  }
  EXPECT_TRUE(std::isinf(FloatOf("mean of (integers to 3 whose (it > 5))").significance));
  CheckAnswers({
      {"invalid of mean of (integers to 3 whose (it > 5))", "boolean: True"},
      {"nan of standard deviation of (integers to 3 whose (it > 5))", "boolean: True"},
      {"invalid of mean of (1; 2)", "boolean: False"},
  });
  // Three equal values whose mean of squares rounds below the square of their mean.
  const FloatingValue equal = FloatOf(
      "standard deviation of (floating point \"0.1\"; floating point \"0.1\"; floating point \"0.1\")");
  const double x = 0.1;
  const double variance = (x * x + x * x + x * x) / 3 - ((x + x + x) / 3) * ((x + x + x) / 3);
  ASSERT_LT(variance, 0);
  EXPECT_TRUE(std::isnan(equal.value));
  EXPECT_TRUE(equal.flags & FE_INVALID);
}

TEST(NumericAggregates, MeanAndDeviationAgreeWithPython) {
  if (!TestPeer::Available("python3")) GTEST_SKIP() << "python3 is not installed";
  std::mt19937_64 random(20261227);
  std::vector<std::string> expressions;
  std::ostringstream tables;
  tables.precision(17);
  for (int table = 0; table < 40; ++table) {
    const bool integers = table % 2 == 0;
    const std::size_t count = 1 + random() % 60;
    std::string items;
    for (std::size_t i = 0; i < count; ++i) {
      if (i) {
        items += "; ";
        tables << ' ';
      }
      if (integers) {
        const std::int64_t n = static_cast<std::int64_t>(random() % 2000001) - 1000000;
        items += n < 0 ? "(" + std::to_string(n) + ")" : std::to_string(n);
        tables << n;
      } else {
        const double d = std::ldexp(static_cast<double>(random() >> 11), -53) * 2000 - 1000;
        std::ostringstream literal;
        literal.precision(17);
        literal << d;
        items += "floating point \"" + literal.str() + "\"";
        tables << literal.str();
      }
    }
    tables << '\n';
    expressions.push_back("(" + items + ")");
  }
  const std::string output = TestPeer::RunWithStdin(
      "python3 -c 'import sys, statistics\n"
      "for line in sys.stdin:\n"
      "    v = [float(x) for x in line.split()]\n"
      "    print(repr(statistics.mean(v)), repr(statistics.pstdev(v)))'",
      tables.str());
  std::istringstream answers(output);
  for (const std::string& items : expressions) {
    double mean = 0, deviation = 0;
    ASSERT_TRUE(answers >> mean >> deviation) << "python gave: " << output;
    const FloatingValue ourMean = FloatOf("mean of " + items);
    const FloatingValue ourDeviation = FloatOf("standard deviation of " + items);
    EXPECT_NEAR(ourMean.value, mean, 1e-12 * std::max(1.0, std::fabs(mean))) << items;
    // One pass loses digits to cancellation against the exact two-pass figure.
    EXPECT_NEAR(ourDeviation.value, deviation, 1e-9 * std::max(1.0, deviation)) << items;
  }
}

TEST(NumericValue, FirstRunOfDigits) {
  CheckAnswers({
      {"numeric value of \"abc123def456\"", "integer: 123"},
      {"numeric value of \"-5\"", "integer: 5"},
      {"numeric value of \"12.5\"", "integer: 12"},
      {"numeric value of \"007\"", "integer: 7"},
      {"exists numeric value of \"x\"", "boolean: False"},
      {"exists numeric value of \"\"", "boolean: False"},
      {"numeric value of \"9223372036854775807\"", "integer: 9223372036854775807"},
      {"exists numeric value of \"9223372036854775808\"", "boolean: False"},
      {"exists numeric value of \"x99999999999999999999 1\"", "boolean: False"},
      {"numeric values of (\"a1\"; \"b\"; \"c22\")", "integer: 1; 22"},
  });
}

TEST(BitSets, ReadingAndWritingBinaryText) {
  CheckAnswers({
      {"bit set \"\" as string", "string: "},
      {"bit set \"0000\" = bit set \"\"", "boolean: True"},
      {"one bits of bit set \"0101\"", "integer: 0; 2"},
      {"exists bit set \"12\"", "boolean: False"},
      {"exists bit set \"1 0\"", "boolean: False"},
      {"bit set \"" + Zeros(10) + Ones(64) + "\" as integer", "integer: -1"},
      {"exists bit set \"" + Ones(65) + "\"", "boolean: False"},
      {"bit set \"101\" as string", "string: 101"},
      {"bit set \"00101\" as integer", "integer: 5"},
      {"padded string of bit set \"\"", "string: " + Zeros(64)},
      {"padded string of bit set \"101\"", "string: " + Zeros(61) + "101"},
      {"(-1) as bit set as integer", "integer: -1"},
      {"(-1) as bits as string", "string: " + Ones(64)},
      {"(9223372036854775807 as bit set) as string", "string: " + Ones(63)},
      {"12 as bits as string", "string: 1100"},
  });
}

TEST(BitSets, MembersAndPositions) {
  CheckAnswers({
      {"one bits of bit set \"101\"", "integer: 0; 2"},
      {"one bits of bit 63", "integer: 63"},
      {"one bits of bit set \"\"", "integer:"},
      {"one bits of ((-1) as bit set)", "integer: " + [] {
         std::string all;
         for (int i = 0; i < 64; ++i) all += (i ? "; " : "") + std::to_string(i);
         return all;
       }()},
      {"number of one bits of ((-1) as bit set)", "integer: 64"},
      {"exists least significant one bit of bit set \"\"", "boolean: False"},
      {"exists most significant one bit of bit set \"\"", "boolean: False"},
      {"least significant one bit of bit set \"10100\"", "integer: 2"},
      {"most significant one bit of bit set \"10100\"", "integer: 4"},
      {"most significant one bit of ((-1) as bit set)", "integer: 63"},
      {"bit 2 of bit set \"100\"", "boolean: True"},
      {"bit 1 of bit set \"100\"", "boolean: False"},
      {"exists bit 64 of bit set \"1\"", "boolean: False"},
      {"exists bit (-1) of bit set \"1\"", "boolean: False"},
      {"exists bit 64", "boolean: False"},
      {"exists bit (-1)", "boolean: False"},
      {"bit 63 as integer", "integer: -9223372036854775808"},
  });
}

TEST(BitSets, ShiftsNeverCarryAMemberPastTheTop) {
  CheckAnswers({
      {"exists left shift 1 of bit 63", "boolean: False"},
      {"left shift 1 of bit 62 = bit 63", "boolean: True"},
      {"left shift 3 of bit set \"11\" as string", "string: 11000"},
      {"left shift 0 of bit 63 = bit 63", "boolean: True"},
      {"left shift 1000 of bit set \"\" = bit set \"\"", "boolean: True"},
      {"right shift 64 of ((-1) as bit set) as string", "string: "},
      {"right shift 9223372036854775807 of ((-1) as bit set) as string", "string: "},
      {"right shift 2 of bit set \"1011\" as string", "string: 10"},
      {"right shift 0 of bit 5 = bit 5", "boolean: True"},
      {"exists right shift (-1) of bit 63", "boolean: False"},
      {"right shift (-1) of bit 62 = bit 63", "boolean: True"},
      {"exists right shift (-9223372036854775807 - 1) of bit 0", "boolean: False"},
      {"right shift (-9223372036854775807 - 1) of bit set \"\" as string", "string: "},
      {"left shift (-64) of ((-1) as bit set) as string", "string: "},
      {"left shift (-9223372036854775807 - 1) of ((-1) as bit set) as string", "string: "},
      {"left shift (-2) of bit set \"1011\" as string", "string: 10"},
      {"exists left shift 64 of bit 0", "boolean: False"},
      {"left shift 63 of bit 0 = bit 63", "boolean: True"},
  });
}

TEST(BitSets, SetAlgebra) {
  CheckAnswers({
      {"(bit 1 + bit 2) contains bit 2", "boolean: True"},
      {"(bit 1 + bit 2) contains bit 3", "boolean: False"},
      {"bit 1 contains (bit 1 + bit 2)", "boolean: False"},
      {"bit set \"\" contains bit set \"\"", "boolean: True"},
      {"((-1) as bit set) contains bit set \"\"", "boolean: True"},
      {"(bit 1 + bit 2) - bit 2 = bit 1", "boolean: True"},
      {"(bit set \"1101\" - bit set \"1101\") as string", "string: "},
      {"(bit set \"1100\" * bit set \"1010\") as string", "string: 1000"},
      {"(bit set \"1100\" + bit set \"1010\") as string", "string: 1110"},
      {"bit set \"1\" = bit 0", "boolean: True"},
      {"bit set \"1\" = bit 1", "boolean: False"},
      {"padded strings of (bit 0; bit 1; bit 0) as string",
       "string: " + Zeros(63) + "1; " + Zeros(62) + "10; " + Zeros(63) + "1"},
  });
}

TEST(Hertz, ConstantsArithmeticAndTexts) {
  CheckAnswers({
      {"hz as string", "string: 1 hertz"},
      {"ghz as string", "string: 1000000000 hertz"},
      {"1000 * khz = mhz", "boolean: True"},
      {"khz / hz", "integer: 1000"},
      {"((7 * hz) / 2) as string", "string: 3 hertz"},
      {"((-7 * hz) / 2) as string", "string: -4 hertz"},
      {"(7 * hz) / (-2 * hz)", "integer: -4"},
      {"(-7 * hz) / (-2 * hz)", "integer: 3"},
      {"((-1 * hz) / 2) as string", "string: -1 hertz"},
      {"((6 * hz) / -3) as string", "string: -2 hertz"},
      {"((-7 * hz) mod (2 * hz)) as string", "string: 1 hertz"},
      {"((7 * hz) mod (-2 * hz)) as string", "string: -1 hertz"},
      {"((-7 * hz) mod (-2 * hz)) as string", "string: -1 hertz"},
      {"((6 * hz) mod (-3 * hz)) as string", "string: 0 hertz"},
      {"(0 * hz) as string", "string: 0 hertz"},
      {"least hz as string", "string: -9223372036854775808 hertz"},
      {"(absolute value of greatest hz) = greatest hz", "boolean: True"},
      {"(absolute value of (-5 * hz)) as string", "string: 5 hertz"},
      {"(least hz mod (-1 * hz)) as string", "string: 0 hertz"},
      {"hz < khz", "boolean: True"},
      {"khz <= khz", "boolean: True"},
  });
}

TEST(Hertz, ResultsOutsideTheRangeHaveNoValue) {
  CheckAnswers({
      {"exists (greatest hz + hz)", "boolean: False"},
      {"exists (least hz - hz)", "boolean: False"},
      {"exists (- least hz)", "boolean: False"},
      {"exists absolute value of least hz", "boolean: False"},
      {"exists (greatest hz * 2)", "boolean: False"},
      {"exists (2 * least hz)", "boolean: False"},
      {"exists (hz / 0)", "boolean: False"},
      {"exists (hz / (0 * hz))", "boolean: False"},
      {"exists (hz mod (0 * hz))", "boolean: False"},
      {"exists (least hz / -1)", "boolean: False"},
  });
}

TEST(Hertz, Aggregates) {
  CheckAnswers({
      {"(minimum of (khz; hz; mhz)) as string", "string: 1 hertz"},
      {"(maximum of (khz; hz; mhz)) as string", "string: 1000000 hertz"},
      {"exists minimum of (hz; khz) whose (it > ghz)", "boolean: False"},
      {"(extrema of (khz; hz; mhz)) = (hz, mhz)", "boolean: True"},
      {"multiplicities of unique values of (khz; hz; khz)", "integer: 1; 2"},
      {"(unique values of (khz; hz; khz)) as string", "string: 1 hertz; 1000 hertz"},
      {"number of unique values of (hz; khz) whose (it > ghz)", "integer: 0"},
  });
}
