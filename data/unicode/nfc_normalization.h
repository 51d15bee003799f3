// Unicode normalisation to Normalization Form C, the only form the system stores and
// compares, through ICU's built-in NFC data; and the UTF-8 to UTF-16 step it works in.
#pragma once

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

// Raise InvalidTextEncoding for malformed UTF-8 and ICUResult (empty operation) when ICU fails.
AutoUString<UTF8> NormalizeUTF8(UText text);
AutoUString<UTF16> NormalizeUTF16(UText16 text);
AutoUString<UTF16> UTF8ToUTF16(UText text);
