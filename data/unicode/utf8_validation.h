// The strict test of UTF-8: exactly the well-formed byte sequences of the Unicode Standard
// (no overlong forms, no encoded surrogates, nothing above U+10FFFF). Noncharacters pass.
#pragma once

#include "platform/text_range.h"
#include "text/charset/icu_result.h"

// Success (code 0) for well-formed text; otherwise code 10 (U_INVALID_CHAR_FOUND) with the
// bytes of the first ill-formed sequence as its offending units. Never raises for bad input.
CharacterSetResult ValidateUTF8(UText bytes);
