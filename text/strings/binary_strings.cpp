// The passages between binary strings and text; a view is checked once and shares the bytes.
#include "text/strings/binary_strings.h"

#include <cstdint>
#include <cstring>

#include "platform/ascii.h"
#include "text/strings/stream_transcoder.h"

bool IsValidUTF16(UText bytes) {
  if (bytes.IsEmpty()) return true;
  if (bytes.Length() % 2) return false;
  const std::size_t count = bytes.Length() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    char16_t u;
    std::memcpy(&u, bytes.begin + 2 * i, 2);  // the bytes need not be aligned
    if (u < 0xD800 || u >= 0xE000) continue;
    if (u >= 0xDC00 || i + 1 == count) return false;
    char16_t low;
    std::memcpy(&low, bytes.begin + 2 * (i + 1), 2);
    if (low < 0xDC00 || low >= 0xE000) return false;
    ++i;
  }
  return true;
}

UText AsBinaryString8(UText bytes) {
  if (!IsValidUTF8(bytes)) throw UnrepresentableBinaryStringU8();
  return bytes;
}

UText16 AsBinaryString16(UText bytes) {
  if (!IsValidUTF16(bytes)) throw UnrepresentableBinaryStringU16();
  if (bytes.IsEmpty()) return UText16();
  // A view needs whole units in place; bytes at an odd address can only be copied (ToByteBuffer16).
  if (reinterpret_cast<std::uintptr_t>(bytes.begin) % alignof(char16_t)) throw UnrepresentableBinaryStringU16();
  return UText16(reinterpret_cast<const char16_t*>(bytes.begin), bytes.Length() / 2);
}

AutoUString<UTF8> ToByteBuffer8(UText bytes) { return AutoUString<UTF8>(AsBinaryString8(bytes)); }

AutoUString<UTF16> ToByteBuffer16(UText bytes) {
  if (!IsValidUTF16(bytes)) throw UnrepresentableBinaryStringU16();
  // Copied bytewise: the units of a binary string need not be aligned.
  AutoUString<UTF16> copy(static_cast<std::uint32_t>(bytes.Length() / 2), 0);
  if (!bytes.IsEmpty()) std::memcpy(copy.begin(), bytes.begin, bytes.Length());
  return copy;
}

AutoUString<UTF8> UTF16BinaryToUTF8(UText16 units) {
  if (units.IsEmpty()) return AutoUString<UTF8>();
  try {
    return TranscodeUText<UTF8, UTF16>(units);
  } catch (const InvalidTextEncoding&) {
    throw BinaryManipulationNotSupported();
  }
}

AutoUString<UTF8> BytesToHexText(UText bytes) {
  AutoUString<UTF8> hex(static_cast<std::uint32_t>(2 * bytes.Length()), 0);
  char* o = hex.begin();
  for (const char* p = bytes.begin; p < bytes.end; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    *o++ = HexDigitCharacter(b >> 4);
    *o++ = HexDigitCharacter(b & 0x0F);
  }
  return hex;
}

AutoUString<Binary8Bit> HexToBytes(UText text) {
  const std::size_t length = text.Length();
  if (length % 2) throw NotValidHEX();
  AutoUString<Binary8Bit> bytes(static_cast<std::uint32_t>(length / 2), 0);
  const CharacterSet& digits = HexDigitSet();
  for (std::size_t i = 0; i < length; i += 2) {
    const auto high = static_cast<unsigned char>(text.begin[i]);
    const auto low = static_cast<unsigned char>(text.begin[i + 1]);
    if (!digits.Contains(high) || !digits.Contains(low)) throw NotValidHEX();
    bytes[static_cast<std::uint32_t>(i / 2)] = static_cast<char>(HexDigitValue(high) * 16 + HexDigitValue(low));
  }
  return bytes;
}
