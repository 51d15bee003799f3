// UTF-16 and UTF-32 texts leave and enter the process big-endian ("UTF-16BE", "UTF-32BE")
// whatever the host's byte order: these turn host-order units into such bytes and back.
#pragma once

#include "text/strings/auto_ustring.h"

AutoUString<Binary8Bit> ToBigEndianBytes(UText16 units);
AutoUString<Binary8Bit> ToBigEndianBytes(UText32 units);
// An incomplete last unit (a byte count that is not a multiple of the unit size) raises
// InvalidTextEncoding; the units themselves are not checked.
AutoUString<UTF16> UTF16FromBigEndianBytes(UText bytes);
AutoUString<UTF32> UTF32FromBigEndianBytes(UText bytes);
