// The 128-bit integers behind the relevance language's large integers: UInt128 wraps modulo
// 2^128; LargeInteger is sign and magnitude over a UInt128, with the system's range
// [-2^127, 2^127 - 1]. Neither checks ranges: callers ask the *Fits predicates first.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/exceptions/debuggable_exception.h"

// A 128-bit division was asked to divide by zero.
struct DivisionByZero : DebuggableException {};

class UInt128 {
 public:
  constexpr UInt128() = default;
  constexpr UInt128(std::uint64_t low) : value_(low) {}  // NOLINT: plain widening
  constexpr UInt128(std::uint64_t high, std::uint64_t low)
      : value_((static_cast<unsigned __int128>(high) << 64) | low) {}

  static constexpr UInt128 Maximum() { return UInt128(~std::uint64_t{0}, ~std::uint64_t{0}); }

  constexpr std::uint64_t High() const { return static_cast<std::uint64_t>(value_ >> 64); }
  constexpr std::uint64_t Low() const { return static_cast<std::uint64_t>(value_); }
  // Word 0 is the most significant of the four 32-bit words.
  constexpr std::uint32_t Word(int index) const {
    return static_cast<std::uint32_t>(value_ >> (32 * (3 - index)));
  }
  constexpr bool IsZero() const { return value_ == 0; }

  static constexpr bool Equals(UInt128 a, UInt128 b) { return a.value_ == b.value_; }
  static constexpr bool NotEquals(UInt128 a, UInt128 b) { return a.value_ != b.value_; }
  static constexpr bool Less(UInt128 a, UInt128 b) { return a.value_ < b.value_; }
  static constexpr bool LessOrEqual(UInt128 a, UInt128 b) { return a.value_ <= b.value_; }
  static constexpr bool Greater(UInt128 a, UInt128 b) { return a.value_ > b.value_; }
  static constexpr bool GreaterOrEqual(UInt128 a, UInt128 b) { return a.value_ >= b.value_; }

  static constexpr UInt128 Add(UInt128 a, UInt128 b) { return FromNative(a.value_ + b.value_); }
  static constexpr UInt128 Subtract(UInt128 a, UInt128 b) { return FromNative(a.value_ - b.value_); }
  static constexpr UInt128 Multiply(UInt128 a, UInt128 b) { return FromNative(a.value_ * b.value_); }
  static constexpr UInt128 BitAnd(UInt128 a, UInt128 b) { return FromNative(a.value_ & b.value_); }
  // Quotient and remainder; DivisionByZero for a zero divisor.
  static std::pair<UInt128, UInt128> DivMod(UInt128 a, UInt128 d);
  static UInt128 Divide(UInt128 a, UInt128 d) { return DivMod(a, d).first; }
  static UInt128 Modulo(UInt128 a, UInt128 d) { return DivMod(a, d).second; }

  // Whether b <= Maximum - a, and whether a * b stays within the maximum.
  static constexpr bool AddFits(UInt128 a, UInt128 b) { return b.value_ <= Maximum().value_ - a.value_; }
  static bool MultiplyFits(UInt128 a, UInt128 b);

  // The last 32 hexadecimal digits of `text`, a leading '-' ignored; DataOverflow for a
  // character that is not a hexadecimal digit.
  static UInt128 FromHexText(const std::string& text);

  UInt128& Assign(UInt128 other) { return *this = other; }
  friend constexpr bool operator==(UInt128, UInt128) = default;

 private:
  static constexpr UInt128 FromNative(unsigned __int128 v) {
    UInt128 result;
    result.value_ = v;
    return result;
  }
  unsigned __int128 value_ = 0;
};

class LargeInteger {
 public:
  constexpr LargeInteger() = default;
  // A zero magnitude is never negative.
  constexpr LargeInteger(bool negative, UInt128 magnitude) : negative_(negative && !magnitude.IsZero()), magnitude_(magnitude) {}
  static constexpr LargeInteger FromMagnitude(UInt128 magnitude) { return LargeInteger(false, magnitude); }
  static constexpr LargeInteger FromInt64(std::int64_t v) {
    return LargeInteger(v < 0, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
  }

  static constexpr LargeInteger Maximum() { return FromMagnitude(UInt128(0x7fffffffffffffffULL, ~std::uint64_t{0})); }
  static constexpr LargeInteger Minimum() { return LargeInteger(true, UInt128(0x8000000000000000ULL, 0)); }

  constexpr bool IsNegative() const { return negative_; }
  constexpr UInt128 Magnitude() const { return magnitude_; }
  constexpr bool IsZero() const { return magnitude_.IsZero(); }

  static constexpr bool Equals(LargeInteger a, LargeInteger b) {
    return a.negative_ == b.negative_ && UInt128::Equals(a.magnitude_, b.magnitude_);
  }
  static constexpr bool NotEquals(LargeInteger a, LargeInteger b) { return !Equals(a, b); }
  static constexpr bool Less(LargeInteger a, LargeInteger b) {
    if (a.negative_ != b.negative_) return a.negative_;
    return a.negative_ ? UInt128::Greater(a.magnitude_, b.magnitude_) : UInt128::Less(a.magnitude_, b.magnitude_);
  }
  static constexpr bool LessOrEqual(LargeInteger a, LargeInteger b) { return Less(a, b) || Equals(a, b); }
  static constexpr bool Greater(LargeInteger a, LargeInteger b) { return !LessOrEqual(a, b); }
  static constexpr bool GreaterOrEqual(LargeInteger a, LargeInteger b) { return !Less(a, b); }

  static constexpr LargeInteger Negate(LargeInteger a) { return LargeInteger(!a.negative_, a.magnitude_); }
  static LargeInteger Add(LargeInteger a, LargeInteger b);
  static LargeInteger Subtract(LargeInteger a, LargeInteger b);
  static LargeInteger Multiply(LargeInteger a, LargeInteger b);
  // Truncated toward zero; DivisionByZero for a zero divisor.
  static LargeInteger Quotient(LargeInteger a, LargeInteger b);
  // The remainder of the magnitudes, never negative; DivisionByZero for a zero divisor.
  static LargeInteger Remainder(LargeInteger a, LargeInteger b);
  static LargeInteger BitAnd(LargeInteger a, LargeInteger b);

  // Whether the exact result lies within [Minimum, Maximum].
  static bool AddFits(LargeInteger a, LargeInteger b);
  static bool SubtractFits(LargeInteger a, LargeInteger b);
  static bool MultiplyFits(LargeInteger a, LargeInteger b);

  // Hexadecimal digits with an optional leading '-' (see UInt128::FromHexText).
  static LargeInteger ParseHexText(const std::string& text);
  static LargeInteger FromText(const char* text) { return ParseHexText(text ? text : ""); }

  friend constexpr bool operator==(LargeInteger, LargeInteger) = default;

 private:
  bool negative_ = false;
  UInt128 magnitude_;
};
