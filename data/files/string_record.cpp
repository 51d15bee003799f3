/*
 * Writes and reads one bracketed string record. The writer sends the parts in order; the reader
 * checks the brackets and the length before it reads the text into a fixed buffer.
 */
#include "data/files/string_record.h"

namespace {

constexpr std::uint32_t kMaxLength = kStringRecordMaxText + 1;

char ReadByte(DataReader& reader) {
  char c = 0;
  reader.ReadExactly(MutableUText(&c, 1));
  return c;
}

}  // namespace

void WriteStringRecord(UText text, DataReceiver& receiver) {
  if (text.Length() > kStringRecordMaxText) throw FormatError();
  // The count includes the final zero byte: "abc" stores 0, 0, 0, 4.
  std::uint32_t length = static_cast<std::uint32_t>(text.Length()) + 1;
  // Big-endian, whatever the processor.
  const char lengthBytes[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                               static_cast<char>(length >> 8), static_cast<char>(length)};
  const char zero = 0;
  receiver.Write(UText("["));
  receiver.Write(UText(lengthBytes, 4));
  receiver.Write(UText("]"));
  receiver.Write(text);
  receiver.Write(UText(&zero, 1));
}

AutoUString<UTF8> ReadStringRecord(DataReader& reader) {
  if (ReadByte(reader) != '[') throw FormatError();
  unsigned char lengthBytes[4];
  reader.ReadExactly(MutableUText(reinterpret_cast<char*>(lengthBytes), 4));
  std::uint32_t length = static_cast<std::uint32_t>(lengthBytes[0]) << 24 | static_cast<std::uint32_t>(lengthBytes[1]) << 16 |
                         static_cast<std::uint32_t>(lengthBytes[2]) << 8 | lengthBytes[3];
  if (length > kMaxLength) throw FormatError();
  if (ReadByte(reader) != ']') throw FormatError();
  // Returning here also keeps bytes[length - 1] below from indexing before the array.
  if (length == 0) return AutoUString<UTF8>();
  char bytes[kMaxLength];
  reader.ReadExactly(MutableUText(bytes, length));
  // At most one zero is dropped: "abc" and a zero, length 4, gives 3, while "abc" stored with
  // length 3 stays whole.
  if (bytes[length - 1] == 0) --length;
  return AutoUString<UTF8>(UText(bytes, length));
}
