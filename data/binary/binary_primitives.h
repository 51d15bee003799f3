// The fixed binary form shared by several messages and state files: bytes, little-endian 32-
// and 64-bit integers and length-prefixed byte strings, written byte by byte to a DataWriter
// and read back from a DataReader on every processor alike.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_writer.h"

// A length or count read from input exceeds what its target can hold.
struct RequiredValueWouldOverflow : DebuggableException {};

// The value as an unsigned 32-bit integer; RequiredValueWouldOverflow when it does not fit.
inline std::uint32_t RequireUInt32(std::uint64_t value) {
  if (value > 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(value);
}

namespace BinaryWriter {
void WriteUInt8(DataWriter& writer, std::uint8_t value);
void WriteInt32(DataWriter& writer, std::int32_t value);
void WriteUInt32(DataWriter& writer, std::uint32_t value);
}  // namespace BinaryWriter

void WriteUInt32LittleEndian(DataWriter& writer, const std::uint32_t* value);
void WriteUInt64LittleEndian(DataWriter& writer, std::uint32_t high, std::uint32_t low);
void WriteUInt64LittleEndian(DataWriter& writer, const std::uint64_t* value);
// The length as an unsigned 32-bit integer, then the bytes when there are any;
// RequiredValueWouldOverflow for more than 4294967294 bytes.
void WriteLengthPrefixedText(DataWriter& writer, UText text);
void WriteLengthPrefixedBytes(DataWriter& writer, const std::string& bytes);

namespace BinaryReader {
void ReadUInt8(DataReader& reader, std::uint8_t& value);
void ReadInt32(DataReader& reader, std::int32_t& value);
void ReadUInt32(DataReader& reader, std::uint32_t& value);
}  // namespace BinaryReader

void ReadUInt64LittleEndian(DataReader& reader, std::uint64_t& value);
// A byte string into `bytes`. Storage grows only as the bytes arrive, so a length field that
// promises more than the input holds ends in the reader's end-of-data failure, not in a huge
// allocation.
void ReadLengthPrefixedText(DataReader& reader, std::string& bytes);
