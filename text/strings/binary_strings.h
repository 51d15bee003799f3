// Binary strings are bytes without character meaning (Binary8Bit). These are the validated
// passages between them and text: views of the bytes as UTF-8 or UTF-16 once they are known
// to be valid (the views share the bytes), copies of such views, and hexadecimal text.
#pragma once

#include "text/strings/auto_ustring.h"
#include "text/strings/binary_string_errors.h"
#include "text/strings/utf8_validity.h"

// An even number of bytes that, read as 16-bit units in host order, pair every surrogate.
bool IsValidUTF16(UText bytes);

// The same range, as UTF-8; UnrepresentableBinaryStringU8 when the bytes are not UTF-8.
UText AsBinaryString8(UText bytes);
// The same storage as 16-bit units; UnrepresentableBinaryStringU16 when not valid UTF-16, or
// when the bytes start at an odd address and so cannot be read in place as units.
UText16 AsBinaryString16(UText bytes);
AutoUString<UTF8> ToByteBuffer8(UText bytes);
AutoUString<UTF16> ToByteBuffer16(UText bytes);
// BinaryManipulationNotSupported when the units are not valid UTF-16.
AutoUString<UTF8> UTF16BinaryToUTF8(UText16 units);

// Two lowercase hexadecimal digits per byte, high half first.
AutoUString<UTF8> BytesToHexText(UText bytes);
// One byte per pair of digits (either case); NotValidHEX for an odd length or any other
// character, blanks and "0x" included.
AutoUString<Binary8Bit> HexToBytes(UText text);
