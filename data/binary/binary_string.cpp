/*
 * Reads a 32-bit length, then appends that many bytes in pieces of at most 16384.
 */
#include "data/binary/binary_string.h"

#include "data/binary/binary_primitives.h"
#include "data/binary/length_prefixed.h"

void BinaryReader::ReadString(DataReader& reader, AutoUString<UTF8>& target) {
  std::uint32_t length = 0;
  ReadUInt32(reader, length);
  if (length == 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  // The target is left alone until the length has been accepted.
  target.Reset();
  LengthPrefixed::ReadBytes(reader, length, [&target](UText piece) { target.Append(piece); });
}
