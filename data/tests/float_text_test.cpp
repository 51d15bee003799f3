#include "data/numerals/float_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

std::string Standard(double x, double eps) { return FormatDoubleInStandardNotation(x, eps).ToStdString(); }

TEST(FloatText, StandardNotationRoundsToTheNearestSignificantText) {
  EXPECT_EQ(Standard(2.5, 1e-15), "2.50000000000000");
  // No decimal is significant: the nearest integer, not the next one up.
  EXPECT_EQ(Standard(1.2, 1), "1.0");
  EXPECT_EQ(Standard(1.7, 1), "2.0");
  EXPECT_EQ(Standard(-1.2, 1), "-1.0");
  EXPECT_EQ(Standard(0.4, 1), "0");
  EXPECT_EQ(Standard(-0.4, 1), "-0");
  EXPECT_EQ(Standard(0.004, 0.1), "0.0");
  EXPECT_EQ(Standard(0.0, 1), "0.0");
  EXPECT_EQ(Standard(-0.0, 1), "0.0");
  EXPECT_EQ(Standard(1.26, 0.1), "1.3");
  EXPECT_EQ(Standard(1.24, 0.1), "1.2");
  EXPECT_EQ(Standard(9.96, 0.1), "10.0");
  EXPECT_EQ(Standard(0.05, 0.001), "0.050");
  EXPECT_EQ(Standard(123456789012345.0, 1e-15), "123456789012345.0");
  EXPECT_THROW(Standard(1e15, 1), TooLargeForStandardNotation);
  EXPECT_EQ(Standard(INFINITY, 1), "+infinity");
}

TEST(FloatText, FormatDoubleChoosesTheNotation) {
  EXPECT_EQ(FormatDouble(INFINITY, 1e-15).ToStdString(), "+infinity");
  EXPECT_EQ(FormatDouble(-INFINITY, 1e-15).ToStdString(), "-infinity");
  EXPECT_EQ(FormatDouble(NAN, 1e-15).ToStdString(), "NaN");
  EXPECT_EQ(FormatDouble(1e15, 1e-15).ToStdString(), "1.0e+15");
  EXPECT_EQ(FormatDouble(0.5, 1e-30).ToStdString(), "0.50000000000000");
  EXPECT_EQ(FormatDouble(1e-25, 1e-40).ToStdString(), "1.0e-25");
  EXPECT_EQ(FormatDoubleWithPrecision(-2.5e20, 1e5).ToStdString(), "-2.50000000000000e+20");
  EXPECT_EQ(FormatDouble(1.25e-25, 1e-40).ToStdString(), "1.25000000000000e-25");
}

// The limit of standard notation is 1e15 itself: the logarithm of the integers just below it
// rounds to 15 in double arithmetic, but they are written in full, and their scientific form
// keeps exponent 14. A mantissa that rounds up to 10 moves to the next exponent.
TEST(FloatText, TheStandardNotationLimitIsTenToTheFifteenth) {
  const double below = std::nextafter(1e15, 0.0);
  EXPECT_EQ(Standard(999999999999999.0, 1), "999999999999999.0");
  EXPECT_EQ(Standard(999999999999998.0, 1), "999999999999998.0");
  EXPECT_EQ(Standard(below, 0.125), "1000000000000000.0");
  EXPECT_THROW(Standard(1e15, 1), TooLargeForStandardNotation);
  EXPECT_THROW(Standard(-1e15, 1), TooLargeForStandardNotation);
  const std::pair<double, const char*> scientific[] = {
      {999999999999999.0, "9.99999999999999e+14"},
      {999999999999998.0, "9.99999999999998e+14"},
      {-999999999999999.0, "-9.99999999999999e+14"},
      {1e15, "1.0e+15"},
  };
  for (const auto& [value, text] : scientific)
    EXPECT_EQ(FormatDoubleWithPrecision(value, 1).ToStdString(), text) << value;
  EXPECT_EQ(FormatDoubleWithPrecision(below, 0.125).ToStdString(), "1.00000000000000e+15");
  EXPECT_EQ(FormatDoubleWithPrecision(99.96, 0.1).ToStdString(), "1.000e+2");
  // Without an exponent the rounded text stands as it is.
  EXPECT_EQ(FormatDoubleWithPrecision(9.96, 0.1).ToStdString(), "10.0");
  EXPECT_EQ(FormatDouble(999999999999999.0, 1).ToStdString(), "999999999999999.0");
}

TEST(FloatText, ShortFormDropsTrailingZeros) {
  const std::pair<double, const char*> cases[] = {
      {12.5, "12.5"}, {100, "100"}, {0.25, "0.25"}, {2.5, "2.5"}, {-3, "-3"}, {0, "0"},
      {0.1, "0.1"},   {1e15, "1e+15"}, {1234.5678, "1234.5678"}, {1e-20, "0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatFloatingPointValue(value).ToStdString(), text) << value;
}

TEST(FloatText, SignificantPlace) {
  EXPECT_EQ(SignificantPlace(1.2, 1), 0);
  EXPECT_EQ(SignificantPlace(1.2, 0.01), -2);
  EXPECT_EQ(SignificantPlace(1e300, 0), 284);
}

TEST(FloatText, ParsedTextsRememberTheirLastPlace) {
  struct Case {
    const char* text;
    double value;
    double significance;
  };
  const Case cases[] = {
      {"1200", 1200, 100}, {"1200.", 1200, 1}, {"1.50", 1.5, 0.01}, {"1.5e3", 1500, 100},
      {"0", 0, 1},         {"-2.25", -2.25, 0.01}, {"+7", 7, 1}, {"  12", 12, 1},
      {"0.1", 0.1, 0.1},   {"-.5", -0.5, 0.1}, {".5", 0.5, 0.1}, {"3E-2", 0.03, 0.01},
  };
  for (const auto& c : cases) {
    ParsedFloatingPoint p = ParseFloatingPointText(c.text);
    EXPECT_EQ(p.value, c.value) << c.text;
    EXPECT_EQ(p.significance, c.significance) << c.text;
    EXPECT_EQ(p.flags, 0) << c.text;
  }
}

TEST(FloatText, ParsingIsCorrectlyRounded) {
  EXPECT_EQ(ParseFloatingPointText("2.2250738585072014e-308").value, DBL_MIN);
  EXPECT_EQ(ParseFloatingPointText("1.7976931348623157e308").value, DBL_MAX);
  EXPECT_EQ(ParseFloatingPointText("0.30000000000000004").value, 0.1 + 0.2);
}

TEST(FloatText, ParsingSpecialValuesAndFailures) {
  EXPECT_TRUE(std::isnan(ParseFloatingPointText("NAN").value));
  EXPECT_EQ(ParseFloatingPointText("Inf").value, INFINITY);
  EXPECT_EQ(ParseFloatingPointText(" -infinity ").value, -INFINITY);
  EXPECT_EQ(ParseFloatingPointText("+INF").value, INFINITY);
  EXPECT_EQ(ParseFloatingPointText("Inf").significance, 1);
  const char* bad[] = {"", "e5", "1e", "1e+", "1.2.3", "12a", "nope", "--1", "."};
  for (const char* text : bad) EXPECT_THROW(ParseFloatingPointText(text), NotAFloatingPoint) << text;
}

TEST(FloatText, ParsingFlagsOutOfRangeValues) {
  ParsedFloatingPoint big = ParseFloatingPointText("1e400");
  EXPECT_EQ(big.flags, ParsedFloatingPoint::BeyondFiniteRange);
  EXPECT_EQ(big.value, INFINITY);
  ParsedFloatingPoint tiny = ParseFloatingPointText("1e-400");
  EXPECT_EQ(tiny.flags, ParsedFloatingPoint::BelowNormalRange);
  EXPECT_EQ(tiny.value, 0);
  EXPECT_EQ(ParseFloatingPointText("1e-310").flags, ParsedFloatingPoint::BelowNormalRange);
  EXPECT_GT(ParseFloatingPointText("1e-310").value, 0);
  EXPECT_EQ(ParseFloatingPointText("0e-400").flags, 0);
  EXPECT_EQ(ParseFloatingPointText("-1e400").value, -INFINITY);
}

TEST(FloatText, LeadingZerosDoNotTurnATinyValueInfinite) {
  const std::string zeros(400, '0');
  const struct {
    std::string text;
    double value;
    int flags;
  } cases[] = {
      {zeros + "1e-330", 0.0, ParsedFloatingPoint::BelowNormalRange},
      {"-" + zeros + "1e-330", -0.0, ParsedFloatingPoint::BelowNormalRange},
      {"0." + zeros + "1e-10", 0.0, ParsedFloatingPoint::BelowNormalRange},
      {zeros + "1e330", INFINITY, ParsedFloatingPoint::BeyondFiniteRange},
      {"0." + zeros + "1e800", INFINITY, ParsedFloatingPoint::BeyondFiniteRange},
      {"0." + zeros + "1e402", 10.0, 0},
      // An exponent beyond every bound still lands on the side its digits give.
      {"0." + std::string(200000, '0') + "1e250000", INFINITY, ParsedFloatingPoint::BeyondFiniteRange},
      {std::string(200000, '0') + "1e-99999999999", 0.0, ParsedFloatingPoint::BelowNormalRange},
  };
  for (const auto& c : cases) {
    const ParsedFloatingPoint p = ParseFloatingPointText(UText(c.text));
    EXPECT_EQ(p.value, c.value) << c.text.size();
    EXPECT_EQ(std::signbit(p.value), std::signbit(c.value)) << c.text.size();
    EXPECT_EQ(p.flags, c.flags) << c.text.size();
  }
}

TEST(FloatText, FormatThenParseKeepsTheValue) {
  const double values[] = {0.1, 2.5, 1234.5678, 1e-5, 3.14159265358979, 123456789.125};
  for (double v : values) {
    ParsedFloatingPoint p = ParseFloatingPointText(FormatFloatingPointValue(v));
    EXPECT_NEAR(p.value, v, std::fabs(v) * 1e-14) << v;
  }
}

}  // namespace
