// The first run of decimal digits in a text, as a number: what the upload manager reads out
// of each field of the server's upload result header. Anything around the digits, signs
// included, is ignored; no digit, or a run too large for the result, gives 0.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

namespace TextRange {
std::uint64_t DigitsToInt64(UText text);
std::uint32_t DigitsToInt32(UText text);
}  // namespace TextRange
