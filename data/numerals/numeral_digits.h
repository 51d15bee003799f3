// The digit loops shared by every width of numeral: writing digits from the least significant
// end into a caller's buffer, and the strict accumulate-with-overflow-check parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "data/numerals/numerals.h"
#include "platform/ascii.h"

namespace NumeralDigits {

// Writes the digits right-aligned into [buffer, buffer + capacity) and returns their count;
// ConstDataCapacityExceeded when more than `capacity` would be needed.
template <typename Unsigned>
std::size_t Write(Unsigned value, std::uint32_t minimumDigits, unsigned base, char* buffer, std::size_t capacity) {
  std::size_t count = 0;
  while (value != 0 || count < minimumDigits) {
    if (count == capacity) throw ConstDataCapacityExceeded();
    buffer[capacity - 1 - count] = HexDigitCharacter(static_cast<unsigned>(value % base));
    value /= base;
    ++count;
  }
  return count;
}

// The overflow test comes before the digit test, so a numeral that has already grown too
// large is "too large" even when a later byte is not a digit.
template <typename Unsigned>
NumeralResult Parse(UText text, unsigned base, Unsigned& value) {
  if (text.IsEmpty()) return NumeralResult::NotANumeral;
  const CharacterSet& digits = base == 16 ? HexDigitSet() : DigitSet();
  constexpr Unsigned largest = std::numeric_limits<Unsigned>::max();
  Unsigned result = 0;
  for (const char* p = text.begin; p != text.end; ++p) {
    if (result > largest / base) return NumeralResult::TooLarge;
    unsigned char c = static_cast<unsigned char>(*p);
    if (!digits.Contains(c)) return NumeralResult::NotANumeral;
    Unsigned digit = HexDigitValue(c);
    result *= base;
    if (result > largest - digit) return NumeralResult::TooLarge;
    result += digit;
  }
  value = result;
  return NumeralResult::Success;
}

// An optional leading '-' or '+', then the decimal magnitude.
template <typename Unsigned>
NumeralResult ParseSigned(UText text, bool& negative, Unsigned& magnitude) {
  if (text.IsEmpty()) return NumeralResult::NotANumeral;
  negative = *text.begin == '-';
  if (negative || *text.begin == '+') ++text.begin;
  return Parse(text, 10, magnitude);
}

}  // namespace NumeralDigits
