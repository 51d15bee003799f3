// Fixed binary layouts read from and written into plain byte ranges, consumed from the
// front: each step checks that enough bytes remain, then advances the range's begin.
// Integers are big-endian. A failing step neither writes nor advances.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// Fewer bytes remain in a writing range than a write needs.
struct DataTooSmall : DebuggableException {};
// Fewer bytes remain in a reading range than a read needs.
struct ConstDataTooSmall : DebuggableException {};

namespace ByteCursor {

void WriteBigEndian64(MutableUText& cursor, int64_t value);
void WriteBigEndian32(MutableUText& cursor, uint32_t value);
void WriteBigEndian16(MutableUText& cursor, uint16_t value);
void WriteByte(MutableUText& cursor, uint8_t value);
void WriteBytes(MutableUText& cursor, UText bytes);

void ReadBigEndian64(UText& cursor, int64_t& value);
void ReadBigEndian32(UText& cursor, int32_t& value);
void ReadBigEndianU32(UText& cursor, uint32_t& value);
void ReadBigEndian16(UText& cursor, int16_t& value);
void ReadBigEndianU16(UText& cursor, uint16_t& value);
void ReadByte(UText& cursor, uint8_t& value);
// The next `count` bytes, as a range over the cursor's storage.
UText ReadBytes(UText& cursor, std::size_t count);

}  // namespace ByteCursor
