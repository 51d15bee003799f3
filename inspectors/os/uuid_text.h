// Small byte-text tests of UUIDs that the zone index reader and the operating-system
// inspectors share: the 36-character UUID form, and lowering a text in place.
#pragma once

#include <string>

#include "platform/text_range.h"

// Exactly 36 bytes: hexadecimal digits of either case, with "-" at the positions 8, 13, 18
// and 23; a byte outside ASCII is never a digit.
bool IsUUIDText(UText text);
// Every byte through the C library's tolower, taken as an unsigned character.
void ToLowerInPlace(std::string& text);
