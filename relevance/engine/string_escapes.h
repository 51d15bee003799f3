// Decoding of a run of %hh escapes of a string constant from the content character set into
// UTF-8. A run that stops inside a multi-byte character is told apart, so that the lexer can
// take one more raw byte and try again.
#pragma once

#include <string>

#include "platform/text_range.h"

enum class EscapeDecoding { Decoded, Truncated, Invalid };

// Percent-decodes `escapes` (each "%" followed by two hexadecimal digits becomes one byte,
// other bytes stay) and appends the UTF-8 text to `out` when the bytes are valid.
EscapeDecoding DecodeStringEscapes(UText escapes, std::string& out);
