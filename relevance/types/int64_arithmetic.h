// Checked 64-bit arithmetic of the relevance language: every overflow and zero divisor raises
// NoSuchObject, division and modulo are floored. The time, interval and hertz types use them too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/numbers/checked_arithmetic.h"
#include "platform/text_range.h"

// Raises NoSuchObject; out of line, so that the checked operations below stay small enough to
// inline into the operators that whose filters run for every value.
[[noreturn]] void Int64Overflow();
inline std::int64_t Int64AddChecked(const std::int64_t& a, const std::int64_t& b) {
  if (!SignedAdd64Fits(a, b)) Int64Overflow();
  return a + b;
}
inline std::int64_t Int64SubtractChecked(const std::int64_t& a, const std::int64_t& b) {
  if (!SignedSubtract64Fits(a, b)) Int64Overflow();
  return a - b;
}
inline std::int64_t Int64TimesChecked(const std::int64_t& a, const std::int64_t& b) {
  if (!SignedMultiply64Fits(a, b)) Int64Overflow();
  return a * b;
}
// The general cases of division and modulo.
std::int64_t Int64DivideFlooredWide(const std::int64_t& a, const std::int64_t& b);
std::int64_t Int64ModuloWide(const std::int64_t& a, const std::int64_t& b);
// Inline for the common case of a non-zero divisor with both operands non-negative and below
// 2^32: the narrow division is several times cheaper, and floored and truncated results agree.
inline bool Int64FitNarrowDivision(std::int64_t a, std::int64_t b) {
  return b != 0 && ((static_cast<std::uint64_t>(a) | static_cast<std::uint64_t>(b)) >> 32) == 0;
}
inline std::int64_t Int64DivideFloored(const std::int64_t& a, const std::int64_t& b) {
  if (Int64FitNarrowDivision(a, b)) return static_cast<std::uint32_t>(a) / static_cast<std::uint32_t>(b);
  return Int64DivideFlooredWide(a, b);
}
inline std::int64_t Int64Modulo(const std::int64_t& a, const std::int64_t& b) {
  if (Int64FitNarrowDivision(a, b)) return static_cast<std::uint32_t>(a) % static_cast<std::uint32_t>(b);
  return Int64ModuloWide(a, b);
}
std::int64_t Int64NegateChecked(const std::int64_t& a);
std::int64_t Int64AbsoluteChecked(const std::int64_t& a);
inline bool Int64Equal(const std::int64_t& a, const std::int64_t& b) { return a == b; }
inline bool Int64Less(const std::int64_t& a, const std::int64_t& b) { return a < b; }
inline bool Int64LessOrEqual(const std::int64_t& a, const std::int64_t& b) { return a <= b; }

// The whole text as an optionally signed decimal numeral in range; NoSuchObject otherwise.
std::int64_t ParseIntegerText(UText text);
// Decimal text: "-" before negative values, at least one digit.
std::string IntegerDecimalText(std::int64_t value);
