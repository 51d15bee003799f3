#include "data/numerals/numerals128.h"

#include <gtest/gtest.h>

namespace {

const char* const kUInt128Max = "340282366920938463463374607431768211455";
const char* const kLargeMax = "170141183460469231731687303715884105727";
const char* const kLargeMin = "-170141183460469231731687303715884105728";

TEST(Numerals128, UnsignedAtTheLimits) {
  EXPECT_EQ(FormatDecimal128(UInt128::Maximum(), 1).ToStdString(), kUInt128Max);
  EXPECT_EQ(FormatDecimal128(UInt128(0), 0).ToStdString(), "");
  EXPECT_EQ(FormatDecimal128(UInt128(42), 5).ToStdString(), "00042");
  EXPECT_THROW(FormatDecimal128(UInt128(1), 40), ConstDataCapacityExceeded);
  UInt128 v;
  EXPECT_EQ(ParseDecimal128(kUInt128Max, v), NumeralResult::Success);
  EXPECT_EQ(v, UInt128::Maximum());
  EXPECT_EQ(ParseDecimal128("340282366920938463463374607431768211456", v), NumeralResult::TooLarge);
  EXPECT_EQ(ParseDecimal128("18446744073709551616", v), NumeralResult::Success);
  EXPECT_EQ(v, UInt128(1, 0));
  EXPECT_EQ(ParseDecimal128("", v), NumeralResult::NotANumeral);
  EXPECT_EQ(ParseHex128("ffffffffffffffffFFFFFFFFFFFFFFFF", v), NumeralResult::Success);
  EXPECT_EQ(v, UInt128::Maximum());
  EXPECT_EQ(ParseHex128("100000000000000000000000000000000", v), NumeralResult::TooLarge);
  EXPECT_THROW(ParseHex128Strict("0x1"), NotANumeral);
  EXPECT_THROW(ParseDecimal128Strict("340282366920938463463374607431768211456"), NumeralTooLarge);
  EXPECT_EQ(ParseDecimal128OrDefault("x", UInt128(5)), UInt128(5));
}

TEST(Numerals128, SignedAtTheLimits) {
  EXPECT_EQ(LargeIntegerText::FormatDecimal(LargeInteger::Maximum(), 1).ToStdString(), kLargeMax);
  EXPECT_EQ(LargeIntegerText::FormatDecimal(LargeInteger::Minimum(), 1).ToStdString(), kLargeMin);
  EXPECT_EQ(LargeIntegerText::FormatDecimal(LargeInteger::FromInt64(-7), 3).ToStdString(), "-007");
  LargeInteger v;
  EXPECT_EQ(TextCursor::ParseSignedLargeInteger(kLargeMin, v), NumeralResult::Success);
  EXPECT_EQ(v, LargeInteger::Minimum());
  EXPECT_EQ(TextCursor::ParseSignedLargeInteger(kLargeMax, v), NumeralResult::Success);
  EXPECT_EQ(v, LargeInteger::Maximum());
  EXPECT_EQ(TextCursor::ParseSignedLargeInteger("170141183460469231731687303715884105728", v), NumeralResult::TooLarge);
  EXPECT_EQ(TextCursor::ParseSignedLargeInteger("-170141183460469231731687303715884105729", v), NumeralResult::TooLarge);
  EXPECT_EQ(TextCursor::ParseSignedLargeInteger("-", v), NumeralResult::NotANumeral);
  EXPECT_EQ(TextCursor::ParseSignedLargeInteger("-0", v), NumeralResult::Success);
  EXPECT_FALSE(v.IsNegative());
  EXPECT_THROW(ParseLargeIntegerStrict("1.5"), NotANumeral);
  EXPECT_EQ(ParseLargeIntegerOrDefault("+12", LargeInteger()), LargeInteger::FromInt64(12));
}

}  // namespace
