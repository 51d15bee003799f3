#include "data/numerals/numerals.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Numerals, FormattersPadAndReachTheirLimits) {
  EXPECT_EQ(FormatDecimal64(0, 0).ToStdString(), "");
  EXPECT_EQ(FormatDecimal64(0, 1).ToStdString(), "0");
  EXPECT_EQ(FormatDecimal64(7, 3).ToStdString(), "007");
  EXPECT_EQ(FormatDecimal64(18446744073709551615ULL, 1).ToStdString(), "18446744073709551615");
  EXPECT_EQ(FormatDecimal64(5, 20).ToStdString(), "00000000000000000005");
  EXPECT_THROW(FormatDecimal64(5, 21), ConstDataCapacityExceeded);
  EXPECT_EQ(FormatDecimal32(4294967295U, 1).ToStdString(), "4294967295");
  EXPECT_THROW(FormatDecimal32(1, 11), ConstDataCapacityExceeded);
  EXPECT_EQ(FormatHex32(255, 4).ToStdString(), "00ff");
  EXPECT_EQ(FormatHex32(0xDEADBEEF, 1).ToStdString(), "deadbeef");
  EXPECT_EQ(FormatHex64(~0ULL, 1).ToStdString(), "ffffffffffffffff");
  EXPECT_THROW(FormatHex64(1, 17), ConstDataCapacityExceeded);
  EXPECT_EQ(FormatSignedDecimal(-5, 3).ToStdString(), "-005");
  EXPECT_EQ(FormatSignedDecimal(INT64_MIN, 1).ToStdString(), "-9223372036854775808");
  EXPECT_EQ(FormatSignedDecimal(INT64_MAX, 1).ToStdString(), "9223372036854775807");
  EXPECT_EQ(FormatSignedDecimal32(INT32_MIN, 1).ToStdString(), "-2147483648");
  EXPECT_EQ(FormatSignedDecimal32(-1, 10).ToStdString(), "-0000000001");
  EXPECT_THROW(FormatSignedDecimal32(-1, 11), ConstDataCapacityExceeded);
  // The sign is not a digit: a value without one may fill the whole capacity with digits.
  EXPECT_EQ(FormatSignedDecimal32(7, 11).ToStdString(), "00000000007");
  EXPECT_EQ(FormatSignedDecimal(7, 21).ToStdString(), "000000000000000000007");
  EXPECT_THROW(FormatSignedDecimal32(7, 12), ConstDataCapacityExceeded);
  EXPECT_THROW(FormatSignedDecimal(-7, 21), ConstDataCapacityExceeded);
  // The text is followed by zero bytes, so it reads as a C string.
  EXPECT_STREQ(FormatDecimal32(42, 1).CString(), "42");
}

struct Unsigned64Case {
  const char* text;
  NumeralResult code;
  std::uint64_t value;
};

TEST(Numerals, Decimal64CodesAtTheLimits) {
  const Unsigned64Case cases[] = {
      {"18446744073709551615", NumeralResult::Success, 18446744073709551615ULL},
      {"18446744073709551616", NumeralResult::TooLarge, 0},
      {"99999999999999999999x", NumeralResult::TooLarge, 0},  // too large before the letter
      {"000123", NumeralResult::Success, 123},
      {"", NumeralResult::NotANumeral, 0},
      {"+1", NumeralResult::NotANumeral, 0},
      {" 1", NumeralResult::NotANumeral, 0},
      {"1 ", NumeralResult::NotANumeral, 0},
      {"12a", NumeralResult::NotANumeral, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t value = 77;
    EXPECT_EQ(ParseDecimal64(c.text, value), c.code) << c.text;
    EXPECT_EQ(value, c.code == NumeralResult::Success ? c.value : 77) << c.text;
  }
}

TEST(Numerals, HexParsersTakeBothCasesAndNoPrefix) {
  std::uint64_t v64 = 0;
  EXPECT_EQ(ParseHex64("DeadBeef", v64), NumeralResult::Success);
  EXPECT_EQ(v64, 0xDEADBEEFULL);
  EXPECT_EQ(ParseHex64("ffffffffffffffff", v64), NumeralResult::Success);
  EXPECT_EQ(ParseHex64("10000000000000000", v64), NumeralResult::TooLarge);
  EXPECT_EQ(ParseHex64("0x10", v64), NumeralResult::NotANumeral);
  std::uint32_t v32 = 0;
  EXPECT_EQ(ParseHex32("FFFFFFFF", v32), NumeralResult::Success);
  EXPECT_EQ(v32, 0xFFFFFFFFU);
  EXPECT_EQ(ParseHex32("100000000", v32), NumeralResult::TooLarge);
  EXPECT_THROW(ParseHex32Strict("g"), NotANumeral);
  EXPECT_EQ(ParseHex64Strict("0aB"), 0xABU);
}

TEST(Numerals, ThirtyTwoBitFormsRaiseOrFallBack) {
  EXPECT_EQ(ParseDecimal32("4294967295"), 4294967295U);
  EXPECT_THROW(ParseDecimal32("4294967296"), NumeralTooLarge);
  EXPECT_THROW(ParseDecimal32(""), NotANumeral);
  EXPECT_THROW(ParseDecimal32("+1"), NotANumeral);
  EXPECT_THROW(ParseDecimal32(" 1"), NotANumeral);
  EXPECT_EQ(ParseDecimal32OrDefault("x", 9), 9U);
  EXPECT_EQ(ParseDecimal32OrDefault("4294967296", 9), 9U);
  EXPECT_EQ(ParseDecimal64At("12", 9), 12U);
  EXPECT_EQ(ParseDecimal64At("-12", 9), 9U);
  EXPECT_EQ(ParseDecimal64Strict("0"), 0U);
  EXPECT_THROW(ParseDecimal64Strict("18446744073709551616"), NumeralTooLarge);
}

TEST(Numerals, SignedParsersAtTheLimits) {
  std::int64_t v = 0;
  EXPECT_EQ(ParseSignedDecimal("-9223372036854775808", v), NumeralResult::Success);
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_EQ(ParseSignedDecimal("9223372036854775807", v), NumeralResult::Success);
  EXPECT_EQ(v, INT64_MAX);
  EXPECT_EQ(ParseSignedDecimal("+9223372036854775807", v), NumeralResult::Success);
  EXPECT_EQ(ParseSignedDecimal("9223372036854775808", v), NumeralResult::TooLarge);
  EXPECT_EQ(ParseSignedDecimal("-9223372036854775809", v), NumeralResult::TooLarge);
  EXPECT_EQ(ParseSignedDecimal("-", v), NumeralResult::NotANumeral);
  EXPECT_EQ(ParseSignedDecimal("+", v), NumeralResult::NotANumeral);
  EXPECT_EQ(ParseSignedDecimal("--1", v), NumeralResult::NotANumeral);
  EXPECT_EQ(ParseSignedDecimal("- 1", v), NumeralResult::NotANumeral);
  EXPECT_EQ(ParseInt64OrDefault("x", -3), -3);
  EXPECT_THROW(ParseInt64Strict("9223372036854775808"), NumeralTooLarge);

  std::int32_t w = 0;
  EXPECT_EQ(ParseInt32Checked("-2147483648", w), NumeralResult::Success);
  EXPECT_EQ(w, INT32_MIN);
  EXPECT_EQ(ParseInt32Checked("2147483647", w), NumeralResult::Success);
  EXPECT_EQ(w, INT32_MAX);
  EXPECT_EQ(ParseInt32Checked("2147483648", w), NumeralResult::TooLarge);
  EXPECT_EQ(ParseInt32Checked("-2147483649", w), NumeralResult::TooLarge);
  EXPECT_THROW(ParseInt32Strict(""), NotANumeral);
  EXPECT_EQ(ParseInt32OrDefault("-7", 0), -7);
}

TEST(Numerals, FormatThenParseRoundTrips) {
  const std::uint64_t values[] = {0, 1, 9, 10, 99, 100, 4294967295ULL, 4294967296ULL, 18446744073709551615ULL};
  for (std::uint64_t v : values) {
    std::uint64_t back = 0;
    ASSERT_EQ(ParseDecimal64(FormatDecimal64(v, 1), back), NumeralResult::Success);
    EXPECT_EQ(back, v);
    ASSERT_EQ(ParseHex64(FormatHex64(v, 1), back), NumeralResult::Success);
    EXPECT_EQ(back, v);
  }
}

}  // namespace
