/*
 * Turns integers of 32 and 64 bits into text and back, leaving the digit loops to NumeralDigits.
 * Formatters let Write fill a local buffer from its right end and build the result from the filled
 * tail. Parsing runs through the 64-bit code forms: the 32-bit ones parse wide and then check the
 * range, so "too large" is decided in two stages. The strict forms turn a failed code into an
 * exception through OrThrow, while the default forms drop the code and return the fallback for
 * either kind of failure. No state is shared between calls.
 */
#include "data/numerals/numerals.h"

#include <limits>

#include "data/numerals/numeral_digits.h"

namespace {

// N bounds the digits as well as the text, since Write throws once an (N+1)th digit would be
// needed.
template <std::size_t N, typename Unsigned>
FixedCapacityText<N> FormatUnsigned(Unsigned value, std::uint32_t minimumDigits, unsigned base) {
  char digits[N];
  std::size_t count = NumeralDigits::Write(value, minimumDigits, base, digits, N);
  // Only the last count bytes were written, so the text must start at N - count. With N = 10,
  // value 42 and a minimum of 4, Write fills bytes 6 to 9 and the text is "0042".
  return FixedCapacityText<N>(UText(digits + (N - count), count));
}

// Formats the magnitude as unsigned digits and puts the sign in front, so zero padding lands
// between sign and digits: -5 with a minimum of 3 gives "-005".
template <std::size_t N, typename Signed>
FixedCapacityText<N> FormatSigned(Signed value, std::uint32_t minimumDigits) {
  using Unsigned = std::make_unsigned_t<Signed>;
  // The magnitude of the most negative value does not fit Signed; compute it unsigned.
  Unsigned magnitude = value < 0 ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
  // The minimum counts digits only: a non-negative value may fill all N bytes with them, and
  // the sign of a negative one takes the room of a digit.
  const std::size_t room = value < 0 ? N - 1 : N;
  char digits[N];
  std::size_t count = NumeralDigits::Write(magnitude, minimumDigits, 10, digits, room);
  FixedCapacityText<N> result;
  if (value < 0) result.Append('-');
  // Write aligned the digits to the end of room, not of N, so the offset has to use room too. For
  // a negative value with N = 11, room is 10 and three digits sit in bytes 7 to 9.
  result.Append(UText(digits + (room - count), count));
  return result;
}

// Runs a code-form parser and raises its failure.
template <typename T, typename Parser>
T OrThrow(Parser parse, UText text) {
  T value{};
  // Throws before the return on a failed code, so the zero-initialised value never reaches the
  // caller as if it had been parsed.
  ThrowNumeralResult(parse(text, value));
  return value;
}

}  // namespace

void ThrowNumeralResult(NumeralResult result) {
  if (result == NumeralResult::NotANumeral) throw NotANumeral();
  if (result == NumeralResult::TooLarge) throw NumeralTooLarge();
}

FixedCapacityText<10> FormatDecimal32(std::uint32_t value, std::uint32_t minimumDigits) {
  // Widening to 64 bits keeps the value and lets both widths use one instantiation of Write. Ten
  // bytes hold the longest value, 4294967295.
  return FormatUnsigned<10, std::uint64_t>(value, minimumDigits, 10);
}
FixedCapacityText<20> FormatDecimal64(std::uint64_t value, std::uint32_t minimumDigits) {
  return FormatUnsigned<20>(value, minimumDigits, 10);
}
FixedCapacityText<8> FormatHex32(std::uint32_t value, std::uint32_t minimumDigits) {
  return FormatUnsigned<8, std::uint64_t>(value, minimumDigits, 16);
}
FixedCapacityText<16> FormatHex64(std::uint64_t value, std::uint32_t minimumDigits) {
  return FormatUnsigned<16>(value, minimumDigits, 16);
}
FixedCapacityText<11> FormatSignedDecimal32(std::int32_t value, std::uint32_t minimumDigits) {
  return FormatSigned<11>(value, minimumDigits);
}
FixedCapacityText<21> FormatSignedDecimal(std::int64_t value, std::uint32_t minimumDigits) {
  // The longest value, -9223372036854775808, takes 20 bytes; the 21st is reachable only through a
  // larger minimumDigits.
  return FormatSigned<21>(value, minimumDigits);
}

NumeralResult ParseDecimal64(UText text, std::uint64_t& value) { return NumeralDigits::Parse(text, 10, value); }
NumeralResult ParseHex64(UText text, std::uint64_t& value) { return NumeralDigits::Parse(text, 16, value); }

std::uint64_t ParseDecimal64Strict(UText text) { return OrThrow<std::uint64_t>(ParseDecimal64, text); }
std::uint64_t ParseDecimal64At(UText text, std::uint64_t fallback) {
  std::uint64_t value = 0;
  return ParseDecimal64(text, value) == NumeralResult::Success ? value : fallback;
}
std::uint64_t ParseHex64Strict(UText text) { return OrThrow<std::uint64_t>(ParseHex64, text); }

namespace {
// Passes a failure on unchanged and leaves value untouched unless the result is Success.
// "4294967296" parses well in 64 bits and becomes TooLarge here. Because the digit loop checks
// overflow against 64 bits, "99999999999x" is NotANumeral, although its digits alone already
// exceed 32 bits.
NumeralResult Narrow32(NumeralResult result, std::uint64_t wide, std::uint32_t& value) {
  if (result != NumeralResult::Success) return result;
  if (wide > std::numeric_limits<std::uint32_t>::max()) return NumeralResult::TooLarge;
  value = static_cast<std::uint32_t>(wide);
  return NumeralResult::Success;
}
}  // namespace

NumeralResult ParseDecimal32Strict(UText text, std::uint32_t& value) {
  std::uint64_t wide = 0;
  NumeralResult result = ParseDecimal64(text, wide);
  return Narrow32(result, wide, value);
}
std::uint32_t ParseDecimal32(UText text) { return OrThrow<std::uint32_t>(ParseDecimal32Strict, text); }
std::uint32_t ParseDecimal32OrDefault(UText text, std::uint32_t fallback) {
  std::uint32_t value = 0;
  return ParseDecimal32Strict(text, value) == NumeralResult::Success ? value : fallback;
}
NumeralResult ParseHex32(UText text, std::uint32_t& value) {
  std::uint64_t wide = 0;
  NumeralResult result = ParseHex64(text, wide);
  return Narrow32(result, wide, value);
}
std::uint32_t ParseHex32Strict(UText text) { return OrThrow<std::uint32_t>(ParseHex32, text); }

NumeralResult ParseSignedDecimal(UText text, std::int64_t& value) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  NumeralResult result = NumeralDigits::ParseSigned(text, negative, magnitude);
  if (result != NumeralResult::Success) return result;
  constexpr std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
  // The negative side reaches one further: 9223372036854775808 is accepted only after a '-'. The
  // sum is unsigned, so adding 1 to the largest int64 does not overflow.
  if (magnitude > largest + (negative ? 1 : 0)) return NumeralResult::TooLarge;
  // The negation is done unsigned because the magnitude 2^63 has no positive int64 counterpart; 0
  // - 2^63 wraps to the bit pattern of the smallest int64.
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return NumeralResult::Success;
}
std::int64_t ParseInt64Strict(UText text) { return OrThrow<std::int64_t>(ParseSignedDecimal, text); }
std::int64_t ParseInt64OrDefault(UText text, std::int64_t fallback) {
  std::int64_t value = 0;
  return ParseSignedDecimal(text, value) == NumeralResult::Success ? value : fallback;
}

NumeralResult ParseInt32Checked(UText text, std::int32_t& value) {
  std::int64_t wide = 0;
  NumeralResult result = ParseSignedDecimal(text, wide);
  if (result != NumeralResult::Success) return result;
  // Both bounds are needed, as wide is signed: "-2147483648" passes and "2147483648" is TooLarge.
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
    return NumeralResult::TooLarge;
  value = static_cast<std::int32_t>(wide);
  return NumeralResult::Success;
}
std::int32_t ParseInt32Strict(UText text) { return OrThrow<std::int32_t>(ParseInt32Checked, text); }
std::int32_t ParseInt32OrDefault(UText text, std::int32_t fallback) {
  std::int32_t value = 0;
  return ParseInt32Checked(text, value) == NumeralResult::Success ? value : fallback;
}
