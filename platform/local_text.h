// Conversion between UTF-8 and the locale's 8-bit (multibyte) encoding, as the platform layer
// needs it (failure texts, paths). The text layer owns the real conversions and installs them
// here from a static initialiser; until then both directions copy the bytes unchanged.
#pragma once

#include <string>

#include "platform/text_range.h"

namespace LocalText {

// Each converter returns the converted bytes or throws (InvalidTextEncoding) when the input
// is not valid in its source encoding.
using Converter = std::string (*)(UText input);

void Install(Converter local8BitToUTF8, Converter utf8ToLocal8Bit);

std::string Local8BitToUTF8(UText input);
std::string UTF8ToLocal8Bit(UText input);

}  // namespace LocalText
