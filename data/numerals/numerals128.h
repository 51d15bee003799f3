// The 128-bit numerals: decimal and hexadecimal text of UInt128 and decimal text of
// LargeInteger, with the same strict syntax and the same three parser forms as the narrower ones.
#pragma once

#include "data/numerals/numerals.h"
#include "platform/numbers/large_integer.h"

FixedCapacityText<39> FormatDecimal128(UInt128 value, std::uint32_t minimumDigits);

NumeralResult ParseDecimal128(UText text, UInt128& value);
UInt128 ParseDecimal128Strict(UText text);
UInt128 ParseDecimal128OrDefault(UText text, UInt128 fallback);

NumeralResult ParseHex128(UText text, UInt128& value);
UInt128 ParseHex128Strict(UText text);

namespace TextCursor {
NumeralResult ParseSignedLargeInteger(UText text, LargeInteger& value);
}  // namespace TextCursor
LargeInteger ParseLargeIntegerStrict(UText text);
LargeInteger ParseLargeIntegerOrDefault(UText text, LargeInteger fallback);

// LargeInteger's decimal text, "-" before the digits of a negative value.
namespace LargeIntegerText {
FixedCapacityText<40> FormatDecimal(LargeInteger value, std::uint32_t minimumDigits);
}  // namespace LargeIntegerText
