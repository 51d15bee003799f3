// A strict UTF-8 test for byte names (no overlongs, no surrogates, nothing above U+10FFFF).
#pragma once

#include "platform/text_range.h"

namespace FileNames {
bool IsValidUTF8(UText bytes);
}  // namespace FileNames
