/*
 * Carries the digit loops of NumeralDigits over to 128 bits by converting between UInt128 and the
 * compiler's unsigned __int128, in which the arithmetic is done. Unsigned parsing goes through
 * ParseNative; signed parsing reads a sign and a native magnitude, checks the range and hands both
 * to LargeInteger. The strict and default forms only interpret the resulting code.
 */
#include "data/numerals/numerals128.h"

#include "data/numerals/numeral_digits.h"

namespace {

using Native = unsigned __int128;

// The cast must come before the shift: shifting a 64-bit operand by 64 is undefined.
Native ToNative(UInt128 v) { return (static_cast<Native>(v.High()) << 64) | v.Low(); }
UInt128 FromNative(Native v) { return UInt128(static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)); }

// Writes value only on success, so a failed parse leaves the caller's variable as it was.
NumeralResult ParseNative(UText text, unsigned base, UInt128& value) {
  Native native = 0;
  NumeralResult result = NumeralDigits::Parse(text, base, native);
  if (result == NumeralResult::Success) value = FromNative(native);
  return result;
}

}  // namespace

// 39 is the digit count of 2^128 - 1, the largest value.
FixedCapacityText<39> FormatDecimal128(UInt128 value, std::uint32_t minimumDigits) {
  char digits[39];
  std::size_t count = NumeralDigits::Write(ToNative(value), minimumDigits, 10, digits, 39);
  return FixedCapacityText<39>(UText(digits + (39 - count), count));
}

FixedCapacityText<40> LargeIntegerText::FormatDecimal(LargeInteger value, std::uint32_t minimumDigits) {
  FixedCapacityText<40> result;
  if (value.IsNegative()) result.Append('-');
  // The digits get at most 39 bytes whatever the sign, so a minimum of 40 throws even for a
  // non-negative value, unlike in FormatSigned, where such a value may fill the whole text.
  result.Append(FormatDecimal128(value.Magnitude(), minimumDigits));
  return result;
}

NumeralResult ParseDecimal128(UText text, UInt128& value) { return ParseNative(text, 10, value); }
NumeralResult ParseHex128(UText text, UInt128& value) { return ParseNative(text, 16, value); }

UInt128 ParseDecimal128Strict(UText text) {
  UInt128 value;
  ThrowNumeralResult(ParseDecimal128(text, value));
  return value;
}
UInt128 ParseDecimal128OrDefault(UText text, UInt128 fallback) {
  UInt128 value;
  return ParseDecimal128(text, value) == NumeralResult::Success ? value : fallback;
}
UInt128 ParseHex128Strict(UText text) {
  UInt128 value;
  ThrowNumeralResult(ParseHex128(text, value));
  return value;
}

NumeralResult TextCursor::ParseSignedLargeInteger(UText text, LargeInteger& value) {
  bool negative = false;
  Native magnitude = 0;
  NumeralResult result = NumeralDigits::ParseSigned(text, negative, magnitude);
  if (result != NumeralResult::Success) return result;
  constexpr Native largest = (static_cast<Native>(1) << 127) - 1;
  // The range is that of a 128-bit two's complement integer: a magnitude of 2^127 is accepted
  // after '-' and is TooLarge otherwise.
  if (magnitude > largest + (negative ? 1 : 0)) return NumeralResult::TooLarge;
  // Sign and magnitude are passed separately, so no negation is needed here, even for 2^127.
  value = LargeInteger(negative, FromNative(magnitude));
  return NumeralResult::Success;
}
LargeInteger ParseLargeIntegerStrict(UText text) {
  LargeInteger value;
  ThrowNumeralResult(TextCursor::ParseSignedLargeInteger(text, value));
  return value;
}
LargeInteger ParseLargeIntegerOrDefault(UText text, LargeInteger fallback) {
  LargeInteger value;
  return TextCursor::ParseSignedLargeInteger(text, value) == NumeralResult::Success ? value : fallback;
}
