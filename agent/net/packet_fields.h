// Reading the fixed fields of the listen port's packets: big-endian 32-bit numbers and ASCII
// marks at given offsets of a message whose length the caller has checked.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/files/byte_cursor.h"
#include "platform/text_range.h"

namespace PacketFields {

inline std::uint32_t U32At(UText message, std::size_t offset) {
  UText cursor(message.begin + offset, message.end);
  std::uint32_t value = 0;
  ByteCursor::ReadBigEndianU32(cursor, value);
  return value;
}

// `mark` lies wholly within the message at `offset`.
inline bool MarkAt(UText message, std::size_t offset, UText mark) {
  return offset <= message.Length() && mark.Length() <= message.Length() - offset &&
         std::memcmp(message.begin + offset, mark.begin, mark.Length()) == 0;
}

constexpr const char* EndMark = "DONE";

}  // namespace PacketFields
