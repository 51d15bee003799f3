// Integer numerals: decimal and lower-case hexadecimal text of 32-, 64- and 128-bit values into
// fixed-capacity texts, and the strict parsers (digits only, an optional sign for signed types,
// no blanks, no prefix) in three forms: a result code, a raised failure, or a default value.
#pragma once

#include <cstdint>

#include "data/numerals/fixed_capacity_text.h"
#include "data/numerals/numeral_errors.h"
#include "platform/text_range.h"

enum class NumeralResult : int { Success = 0, NotANumeral = 1, TooLarge = 2 };

// Formatters: digits from the value, left-padded with '0' to `minimumDigits`; a minimum above
// the capacity raises ConstDataCapacityExceeded. A value of 0 with minimum 0 is the empty text.
FixedCapacityText<10> FormatDecimal32(std::uint32_t value, std::uint32_t minimumDigits);
FixedCapacityText<20> FormatDecimal64(std::uint64_t value, std::uint32_t minimumDigits);
FixedCapacityText<8> FormatHex32(std::uint32_t value, std::uint32_t minimumDigits);
FixedCapacityText<16> FormatHex64(std::uint64_t value, std::uint32_t minimumDigits);
FixedCapacityText<11> FormatSignedDecimal32(std::int32_t value, std::uint32_t minimumDigits);
FixedCapacityText<21> FormatSignedDecimal(std::int64_t value, std::uint32_t minimumDigits);

// Unsigned 32-bit decimal: code form, strict form, default form.
NumeralResult ParseDecimal32Strict(UText text, std::uint32_t& value);
std::uint32_t ParseDecimal32(UText text);
std::uint32_t ParseDecimal32OrDefault(UText text, std::uint32_t fallback);

NumeralResult ParseHex32(UText text, std::uint32_t& value);
std::uint32_t ParseHex32Strict(UText text);

NumeralResult ParseInt32Checked(UText text, std::int32_t& value);
std::int32_t ParseInt32Strict(UText text);
std::int32_t ParseInt32OrDefault(UText text, std::int32_t fallback);

NumeralResult ParseDecimal64(UText text, std::uint64_t& value);
std::uint64_t ParseDecimal64Strict(UText text);
std::uint64_t ParseDecimal64At(UText text, std::uint64_t fallback);

NumeralResult ParseHex64(UText text, std::uint64_t& value);
std::uint64_t ParseHex64Strict(UText text);

NumeralResult ParseSignedDecimal(UText text, std::int64_t& value);
std::int64_t ParseInt64Strict(UText text);
std::int64_t ParseInt64OrDefault(UText text, std::int64_t fallback);

// Raises NotANumeral or NumeralTooLarge for a failed code; nothing for success.
void ThrowNumeralResult(NumeralResult result);
