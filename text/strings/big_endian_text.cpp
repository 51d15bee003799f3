// Byte by byte, so neither the host's order nor the alignment of the bytes matters.
#include "text/strings/big_endian_text.h"

#include "text/strings/stream_transcoder.h"

namespace {

template <typename Unit>
AutoUString<Binary8Bit> ToBytes(BasicUText<Unit> units) {
  AutoUString<Binary8Bit> bytes(static_cast<std::uint32_t>(units.Length() * sizeof(Unit)), 0);
  char* o = bytes.begin();
  for (const Unit* p = units.begin; p < units.end; ++p) {
    for (int shift = 8 * (sizeof(Unit) - 1); shift >= 0; shift -= 8) {
      *o++ = static_cast<char>((static_cast<std::uint32_t>(*p) >> shift) & 0xFF);
    }
  }
  return bytes;
}

template <typename T>
AutoUString<T> FromBytes(UText bytes) {
  using Unit = typename T::Unit;
  if (bytes.Length() % sizeof(Unit)) throw InvalidTextEncoding();
  AutoUString<T> units(static_cast<std::uint32_t>(bytes.Length() / sizeof(Unit)), 0);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.begin);
  for (Unit& u : units) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < sizeof(Unit); ++i) v = (v << 8) | *p++;
    u = static_cast<Unit>(v);
  }
  return units;
}

}  // namespace

AutoUString<Binary8Bit> ToBigEndianBytes(UText16 units) { return ToBytes(units); }
AutoUString<Binary8Bit> ToBigEndianBytes(UText32 units) { return ToBytes(units); }
AutoUString<UTF16> UTF16FromBigEndianBytes(UText bytes) { return FromBytes<UTF16>(bytes); }
AutoUString<UTF32> UTF32FromBigEndianBytes(UText bytes) { return FromBytes<UTF32>(bytes); }
