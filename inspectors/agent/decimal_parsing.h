// Two small decimal readers that other subsystems call on bytes they took from records and
// headers, and the constant false that evaluators which always answer no hand back.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

// Digits with blanks (0x20 only) skipped between them; 0 for anything else, and for a value
// above 32 bits.
std::uint32_t ParseDecimalSkippingSpaces(UText text);
// Digits only; false, `value` untouched, for anything else or a value above 32 bits; false
// with `value` 0 for an empty text.
bool ParseDecimalUInt32(UText text, std::uint32_t& value);
// The boolean false.
inline bool ReturnFalseByte() { return false; }
