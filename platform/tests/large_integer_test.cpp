/*
 * Holds the 128-bit integers and the overflow predicates against the compiler's own __int128
 * arithmetic and overflow builtins. Samples are built as native values, converted by Make or
 * MakeSigned, run through the operation under test, and converted back by Native or NativeSigned
 * for comparison. The sample loops try every ordered pair, so both operand orders are covered.
 * Tests with fixed values then pin what native arithmetic cannot answer or show, such as division
 * by zero, text parsing and the sign of zero.
 */
#include "platform/numbers/large_integer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "platform/numbers/checked_arithmetic.h"

namespace {

using U128 = unsigned __int128;
using S128 = __int128;

constexpr U128 kUMax = ~U128{0};
constexpr S128 kSMax = static_cast<S128>(kUMax >> 1);
// Written as -kSMax - 1 because 2^127 itself is one past the largest S128.
constexpr S128 kSMin = -kSMax - 1;

U128 Native(UInt128 v) { return (static_cast<U128>(v.High()) << 64) | v.Low(); }
UInt128 Make(U128 v) { return UInt128(static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)); }
LargeInteger MakeSigned(S128 v) {
  // Negates in unsigned arithmetic so that kSMin works: its bits read as 2^127, and 0 - 2^127
  // modulo 2^128 is 2^127 again, while -v would overflow S128.
  U128 magnitude = v < 0 ? U128{0} - static_cast<U128>(v) : static_cast<U128>(v);
  return LargeInteger(v < 0, Make(magnitude));
}
// Turns sign and magnitude back into two's complement; a magnitude of 2^127 with the negative flag
// comes out as kSMin. A zero carrying the flag would come out as plain 0, so a negative zero has
// to be looked for with IsNegative instead.
S128 NativeSigned(LargeInteger v) {
  U128 magnitude = Native(v.Magnitude());
  return v.IsNegative() ? static_cast<S128>(U128{0} - magnitude) : static_cast<S128>(magnitude);
}

// Values clustered at the limits and at the 32/64-bit boundaries, plus random ones.
std::vector<U128> UnsignedSamples() {
  std::vector<U128> samples;
  const U128 anchors[] = {0, U128{1} << 32, U128{1} << 63, U128{1} << 64, U128{1} << 96, U128{1} << 127, kUMax};
  // The sums wrap: a delta of -3 becomes 2^128 - 3, so anchor 0 also yields the three largest
  // values, and kUMax also yields 0, 1 and 2. The resulting duplicates only repeat comparisons.
  for (U128 anchor : anchors)
    for (int delta = -3; delta <= 3; ++delta) samples.push_back(anchor + static_cast<U128>(static_cast<S128>(delta)));
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 60; ++i) {
    U128 v = (static_cast<U128>(random()) << 64) | random();
    // A shift of 0 to 127 varies the bit length; unshifted values would nearly all be above 2^120,
    // and their products would hardly ever fit.
    samples.push_back(v >> (random() % 128));
  }
  return samples;
}

std::vector<S128> SignedSamples() {
  std::vector<S128> samples;
  for (U128 u : UnsignedSamples()) {
    S128 s = static_cast<S128>(u);
    samples.push_back(s);
    // kSMin has no positive counterpart, and negating it would overflow.
    if (s != kSMin) samples.push_back(-s);
  }
  return samples;
}

TEST(UInt128, ArithmeticWrapsLikeNativeUnsigned) {
  const auto samples = UnsignedSamples();
  for (U128 a : samples) {
    for (U128 b : samples) {
      const UInt128 x = Make(a), y = Make(b);
      ASSERT_EQ(Native(UInt128::Add(x, y)), a + b);
      ASSERT_EQ(Native(UInt128::Subtract(x, y)), a - b);
      ASSERT_EQ(Native(UInt128::Multiply(x, y)), a * b);
      ASSERT_EQ(Native(UInt128::BitAnd(x, y)), a & b);
      ASSERT_EQ(UInt128::Less(x, y), a < b);
      ASSERT_EQ(UInt128::GreaterOrEqual(x, y), a >= b);
      U128 ignored;
      ASSERT_EQ(UInt128::AddFits(x, y), !__builtin_add_overflow(a, b, &ignored));
      ASSERT_EQ(UnsignedAdd128Fits(x, y), !__builtin_add_overflow(a, b, &ignored));
      ASSERT_EQ(UInt128::MultiplyFits(x, y), !__builtin_mul_overflow(a, b, &ignored));
      // Native division by zero is undefined, so EdgeValues checks that case by exception.
      if (b != 0) {
        auto [q, r] = UInt128::DivMod(x, y);
        ASSERT_EQ(Native(q), a / b);
        ASSERT_EQ(Native(r), a % b);
      }
    }
  }
}

TEST(UInt128, EdgeValues) {
  EXPECT_TRUE(UInt128::Add(UInt128::Maximum(), 1).IsZero());
  EXPECT_EQ(UInt128::Subtract(0, 1), UInt128::Maximum());
  EXPECT_EQ(UInt128::DivMod(UInt128::Maximum(), 1), std::make_pair(UInt128::Maximum(), UInt128(0)));
  EXPECT_EQ(UInt128::DivMod(5, 7), std::make_pair(UInt128(0), UInt128(5)));
  EXPECT_TRUE(UInt128::MultiplyFits(0, UInt128::Maximum()));
  EXPECT_FALSE(UInt128::MultiplyFits(2, UInt128(std::uint64_t{1} << 63, 0)));
  EXPECT_THROW(UInt128::DivMod(5, 0), DivisionByZero);
  EXPECT_THROW(UInt128::Modulo(0, 0), DivisionByZero);
}

TEST(UInt128, RangeTextsParseToTheConstants) {
  EXPECT_EQ(UInt128::FromHexText("ffffffffffffffffffffffffffffffff"), UInt128::Maximum());
  EXPECT_EQ(LargeInteger::FromText("7fffffffffffffffffffffffffffffff"), LargeInteger::Maximum());
  EXPECT_EQ(LargeInteger::FromText("-80000000000000000000000000000000"), LargeInteger::Minimum());
  const UInt128 max = LargeInteger::Maximum().Magnitude();
  // Word(0) is the most significant 32 bits: 2^127 - 1 has only its top bit clear.
  EXPECT_EQ(max.Word(0), 0x7fffffffu);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(max.Word(i), 0xffffffffu);
  const LargeInteger min = LargeInteger::Minimum();
  EXPECT_TRUE(min.IsNegative());
  EXPECT_EQ(min.Magnitude().Word(0), 0x80000000u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(min.Magnitude().Word(i), 0u);
  // Shorter texts are padded, longer ones keep their last 32 digits; both cases of a-f.
  EXPECT_EQ(UInt128::FromHexText("-Ab"), UInt128(0xab));
  EXPECT_EQ(UInt128::FromHexText("1" + std::string(32, '0')), UInt128(0));
  EXPECT_EQ(UInt128::FromHexText(""), UInt128(0));
  EXPECT_FALSE(LargeInteger::ParseHexText("-0").IsNegative());
  EXPECT_THROW(UInt128::FromHexText("12g4"), DataOverflow);
}

TEST(LargeInteger, InRangeArithmeticMatchesNativeSigned) {
  const auto samples = SignedSamples();
  for (S128 a : samples) {
    for (S128 b : samples) {
      const LargeInteger x = MakeSigned(a), y = MakeSigned(b);
      // The builtins leave a wrapped result here on overflow, so it is compared only when the
      // operation fits.
      S128 exact;
      const bool addFits = !__builtin_add_overflow(a, b, &exact);
      ASSERT_EQ(LargeInteger::AddFits(x, y), addFits);
      if (addFits) {
        ASSERT_EQ(NativeSigned(LargeInteger::Add(x, y)), exact);
      }
      const bool subtractFits = !__builtin_sub_overflow(a, b, &exact);
      ASSERT_EQ(LargeInteger::SubtractFits(x, y), subtractFits);
      if (subtractFits) {
        ASSERT_EQ(NativeSigned(LargeInteger::Subtract(x, y)), exact);
      }
      const bool multiplyFits = !__builtin_mul_overflow(a, b, &exact);
      ASSERT_EQ(LargeInteger::MultiplyFits(x, y), multiplyFits);
      if (multiplyFits) {
        ASSERT_EQ(NativeSigned(LargeInteger::Multiply(x, y)), exact);
      }
      ASSERT_EQ(LargeInteger::Less(x, y), a < b);
      ASSERT_EQ(LargeInteger::LessOrEqual(x, y), a <= b);
      ASSERT_EQ(LargeInteger::Equals(x, y), a == b);
      // kSMin / -1 would be 2^127, which S128 cannot hold, so the native division is undefined.
      if (b != 0 && !(a == kSMin && b == -1)) {
        ASSERT_EQ(NativeSigned(LargeInteger::Quotient(x, y)), a / b);
        const S128 remainder = a % b;
        // Remainder gives a magnitude without the dividend's sign: for -7 and 2 native % gives -1,
        // and 1 is expected.
        ASSERT_EQ(NativeSigned(LargeInteger::Remainder(x, y)), remainder < 0 ? -remainder : remainder);
      }
    }
  }
}

TEST(LargeInteger, SignsOfZeroQuotientsAndRemainders) {
  const auto L = [](std::int64_t v) { return LargeInteger::FromInt64(v); };
  // The quotient truncates towards zero and the remainder drops its sign, so quotient * divisor +
  // remainder need not restore the dividend: -3 * 2 + 1 is -5, not -7.
  EXPECT_EQ(LargeInteger::Quotient(L(-7), L(2)), L(-3));
  EXPECT_EQ(LargeInteger::Remainder(L(-7), L(2)), L(1));
  EXPECT_EQ(LargeInteger::Quotient(L(7), L(-2)), L(-3));
  EXPECT_EQ(LargeInteger::Remainder(L(7), L(-2)), L(1));
  // The signs differ but the quotient truncates to 0, which must not keep a minus.
  EXPECT_FALSE(LargeInteger::Quotient(L(1), L(-2)).IsNegative());
  const LargeInteger product = LargeInteger::Multiply(L(0), L(-5));
  EXPECT_FALSE(product.IsNegative());
  EXPECT_TRUE(LargeInteger::Equals(product, L(0)));
  EXPECT_FALSE(LargeInteger::Negate(L(0)).IsNegative());
  EXPECT_FALSE(LargeInteger::Subtract(L(-4), L(-4)).IsNegative());
  EXPECT_TRUE(LargeInteger::Less(L(-1), L(0)));
  EXPECT_TRUE(LargeInteger::Less(L(-2), L(-1)));
  EXPECT_FALSE(LargeInteger::Less(L(1), L(1)));
  // -6 ends in 1010 in two's complement and in 0110 as a magnitude; either one ANDed with 0011
  // gives 0010.
  EXPECT_EQ(LargeInteger::BitAnd(L(-6), L(3)), L(2));
  EXPECT_THROW(LargeInteger::Quotient(L(1), L(0)), DivisionByZero);
  EXPECT_THROW(LargeInteger::Remainder(L(1), L(0)), DivisionByZero);
}

TEST(LargeInteger, MultiplyFitsAtTheLimits) {
  const LargeInteger min = LargeInteger::Minimum(), max = LargeInteger::Maximum();
  const LargeInteger minusOne = LargeInteger::FromInt64(-1), two = LargeInteger::FromInt64(2);
  const LargeInteger twoTo126 = LargeInteger::FromMagnitude(UInt128(std::uint64_t{1} << 62, 0));
  // The negative range reaches one further than the positive: -1 * min is 2^127 and too large.
  // Likewise 2 * 2^126 fails below, while -2 * 2^126 is exactly min and fits.
  EXPECT_FALSE(LargeInteger::MultiplyFits(minusOne, min));
  EXPECT_TRUE(LargeInteger::MultiplyFits(minusOne, max));
  EXPECT_FALSE(LargeInteger::MultiplyFits(two, twoTo126));
  EXPECT_TRUE(LargeInteger::MultiplyFits(LargeInteger::Negate(two), twoTo126));
}

TEST(CheckedArithmetic, SixtyFourBitPredicatesMatchOverflowBuiltins) {
  std::vector<std::uint64_t> unsignedSamples;
  const std::uint64_t anchors[] = {0, 1u << 16, std::uint64_t{1} << 31, std::uint64_t{1} << 32,
                                   std::uint64_t{1} << 63, ~std::uint64_t{0}};
  for (std::uint64_t anchor : anchors)
    for (int delta = -2; delta <= 2; ++delta) unsignedSamples.push_back(anchor + delta);
  std::mt19937_64 random(7);
  for (int i = 0; i < 40; ++i) unsignedSamples.push_back(random() >> (random() % 64));
  for (std::uint64_t a : unsignedSamples) {
    for (std::uint64_t b : unsignedSamples) {
      std::uint64_t u;
      std::int64_t s;
      std::uint32_t u32;
      // The same bits serve as signed operands, and their low halves as 32-bit ones, so 2^63
      // becomes the signed minimum.
      const auto sa = static_cast<std::int64_t>(a), sb = static_cast<std::int64_t>(b);
      const auto a32 = static_cast<std::uint32_t>(a), b32 = static_cast<std::uint32_t>(b);
      ASSERT_EQ(UnsignedAdd64Fits(a, b), !__builtin_add_overflow(a, b, &u));
      ASSERT_EQ(UnsignedSubtract64Fits(a, b), !__builtin_sub_overflow(a, b, &u));
      ASSERT_EQ(UnsignedMultiply64Fits(a, b), !__builtin_mul_overflow(a, b, &u)) << a << " " << b;
      ASSERT_EQ(SignedAdd64Fits(sa, sb), !__builtin_add_overflow(sa, sb, &s));
      ASSERT_EQ(SignedSubtract64Fits(sa, sb), !__builtin_sub_overflow(sa, sb, &s));
      ASSERT_EQ(SignedMultiply64Fits(sa, sb), !__builtin_mul_overflow(sa, sb, &s)) << sa << " " << sb;
      ASSERT_EQ(UnsignedAdd32Fits(a32, b32), !__builtin_add_overflow(a32, b32, &u32));
      ASSERT_EQ(UnsignedMultiply32Fits(a32, b32), !__builtin_mul_overflow(a32, b32, &u32));
    }
  }
}

TEST(CheckedArithmetic, NamedEdgeCases) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  EXPECT_TRUE(UnsignedAdd32Fits(0xFFFFFFFF, 0));
  EXPECT_FALSE(UnsignedAdd32Fits(0xFFFFFFFF, 1));
  EXPECT_FALSE(SignedAdd64Fits(max, 1));
  EXPECT_FALSE(SignedAdd64Fits(min, -1));
  EXPECT_TRUE(SignedAdd64Fits(min, max));
  EXPECT_FALSE(SignedSubtract64Fits(0, min));
  // -1 - max is exactly min; one less, as in the next case, no longer fits.
  EXPECT_TRUE(SignedSubtract64Fits(-1, max));
  EXPECT_FALSE(SignedSubtract64Fits(-2, max));
  EXPECT_FALSE(SignedMultiply64Fits(-1, min));
  EXPECT_FALSE(SignedMultiply64Fits(min, -1));
  // 2^32 * 2^31 is 2^63, one past max; with 2^31 - 1 the product is 2^63 - 2^32 and fits.
  EXPECT_FALSE(SignedMultiply64Fits(std::int64_t{1} << 32, std::int64_t{1} << 31));
  EXPECT_TRUE(SignedMultiply64Fits(std::int64_t{1} << 32, (std::int64_t{1} << 31) - 1));
  EXPECT_FALSE(UnsignedIncrement32Overflows(0xFFFFFFFE));
  EXPECT_TRUE(UnsignedIncrement32Overflows(0xFFFFFFFF));
}

}  // namespace
