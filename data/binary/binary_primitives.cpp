/*
 * Turns integers and byte strings into a fixed byte order and back. Two templates do the integer
 * work by shifting, so the result does not depend on the processor's own byte order, and the named
 * functions choose the width and unsigned type. Length-prefixed strings build on the 32-bit form.
 */
#include "data/binary/binary_primitives.h"

#include <algorithm>

#include "data/binary/length_prefixed.h"

namespace {

template <std::size_t Width, typename Unsigned>
void WriteLittleEndian(DataWriter& writer, Unsigned value) {
  char bytes[Width];
  // Lowest byte first: 0x12345678 at width 4 goes out as 78 56 34 12.
  for (std::size_t i = 0; i < Width; ++i) bytes[i] = static_cast<char>(static_cast<std::uint8_t>(value >> (8 * i)));
  writer.Write(UText(bytes, Width));
}

template <std::size_t Width, typename Unsigned>
Unsigned ReadLittleEndian(DataReader& reader) {
  char bytes[Width];
  reader.ReadExactly(MutableUText(bytes, Width));
  Unsigned value = 0;
  // The byte passes through uint8_t so that one above 127 is not sign-extended over the higher
  // bytes, and it is widened before the shift, which reaches 56 bits at width 8.
  for (std::size_t i = 0; i < Width; ++i) value |= static_cast<Unsigned>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
  return value;
}

}  // namespace

void BinaryWriter::WriteUInt8(DataWriter& writer, std::uint8_t value) { WriteLittleEndian<1>(writer, value); }
void BinaryWriter::WriteInt32(DataWriter& writer, std::int32_t value) {
  WriteLittleEndian<4>(writer, static_cast<std::uint32_t>(value));
}
void BinaryWriter::WriteUInt32(DataWriter& writer, std::uint32_t value) { WriteLittleEndian<4>(writer, value); }

void WriteUInt32LittleEndian(DataWriter& writer, const std::uint32_t* value) { WriteLittleEndian<4>(writer, *value); }
void WriteUInt64LittleEndian(DataWriter& writer, std::uint32_t high, std::uint32_t low) {
  // high = 1 and low = 2 give 02 00 00 00 01 00 00 00; high is widened first because a 32-bit
  // value cannot be shifted by 32.
  WriteLittleEndian<8>(writer, static_cast<std::uint64_t>(high) << 32 | low);
}
void WriteUInt64LittleEndian(DataWriter& writer, const std::uint64_t* value) { WriteLittleEndian<8>(writer, *value); }

void WriteLengthPrefixedText(DataWriter& writer, UText text) {
  // Length 0xFFFFFFFF is refused although the field could hold it; BinaryReader::ReadString
  // rejects it too.
  if (text.Length() >= 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  BinaryWriter::WriteUInt32(writer, static_cast<std::uint32_t>(text.Length()));
  if (!text.IsEmpty()) writer.Write(text);
}
void WriteLengthPrefixedBytes(DataWriter& writer, const std::string& bytes) { WriteLengthPrefixedText(writer, bytes); }

void BinaryReader::ReadUInt8(DataReader& reader, std::uint8_t& value) { value = ReadLittleEndian<1, std::uint8_t>(reader); }
void BinaryReader::ReadInt32(DataReader& reader, std::int32_t& value) {
  value = static_cast<std::int32_t>(ReadLittleEndian<4, std::uint32_t>(reader));
}
void BinaryReader::ReadUInt32(DataReader& reader, std::uint32_t& value) { value = ReadLittleEndian<4, std::uint32_t>(reader); }
void ReadUInt64LittleEndian(DataReader& reader, std::uint64_t& value) { value = ReadLittleEndian<8, std::uint64_t>(reader); }

void ReadLengthPrefixedText(DataReader& reader, std::string& bytes) {
  std::uint32_t length = 0;
  BinaryReader::ReadUInt32(reader, length);
  // Cleared only once the length has been read; a later failure leaves the pieces that arrived.
  bytes.clear();
  LengthPrefixed::ReadBytes(reader, length, [&bytes](UText piece) { bytes.append(piece.begin, piece.Length()); });
}
