// The out-of-line parts of the checked arithmetic: the raise of an overflow, the general cases
// of floored division and modulo, negation and absolute value, and the decimal text.
#include "relevance/types/int64_arithmetic.h"

#include <limits>

#include "relevance/engine/no_such_object.h"

namespace {
// The one value whose negation does not fit in 64 bits, hence the tests against it before each
// signed negation.
constexpr std::int64_t Least = std::numeric_limits<std::int64_t>::min();
}  // namespace

void Int64Overflow() { throw NoSuchObject(); }

std::int64_t Int64DivideFlooredWide(const std::int64_t& a, const std::int64_t& b) {
  if (b == 0) throw NoSuchObject();
  // Handled before the general division because Least / -1 would overflow, which is undefined in
  // C++.
  if (b == -1) {
    if (a == Least) throw NoSuchObject();
    return -a;
  }
  const std::int64_t q = a / b;
  // A positive truncated quotient is already the floor. Zero and negative ones need the remainder:
  // -7 / 2 truncates to -3 with remainder -1, so the result is -4, and -1 / 2 goes from 0 to -1.
  if (q > 0) return q;
  const std::int64_t r = a - q * b;
  return r != 0 && ((a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t Int64ModuloWide(const std::int64_t& a, const std::int64_t& b) {
  if (b == 0) throw NoSuchObject();
  // The remainder is 0 for every dividend, and computing Least % -1 would be undefined.
  if (b == -1) return 0;
  const std::int64_t r = a % b;
  // A non-zero result takes the divisor's sign: -7 modulo 2 gives -1 + 2 = 1, and 7 modulo -2
  // gives -1.
  return r != 0 && ((a < 0) != (b < 0)) ? r + b : r;
}

std::int64_t Int64NegateChecked(const std::int64_t& a) {
  if (a == Least) throw NoSuchObject();
  return -a;
}

std::int64_t Int64AbsoluteChecked(const std::int64_t& a) {
  if (a == Least) throw NoSuchObject();
  return a < 0 ? -a : a;
}

std::int64_t ParseIntegerText(UText text) {
  const char* p = text.begin;
  if (text.IsEmpty()) throw NoSuchObject();
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // A sign with no digits after it is not a numeral.
  if (p == text.end) throw NoSuchObject();
  std::uint64_t magnitude = 0;
  for (; p < text.end; ++p) {
    if (*p < '0' || *p > '9') throw NoSuchObject();
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    // Tested before multiplying, so the unsigned magnitude cannot wrap and pass the range checks
    // below.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) throw NoSuchObject();
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    if (magnitude > (std::uint64_t{1} << 63)) throw NoSuchObject();
    // Subtracting in unsigned arithmetic lets a magnitude of 2^63 become the least integer without
    // a signed overflow.
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw NoSuchObject();
  return static_cast<std::int64_t>(magnitude);
}

std::string IntegerDecimalText(std::int64_t value) { return std::to_string(value); }
