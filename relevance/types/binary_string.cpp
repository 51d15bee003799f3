// The binary string value's passages to text: as UTF-8 in place, and UTF-16 read and
// written big-endian whatever the host's byte order.
#include "relevance/types/binary_string.h"

#include "text/strings/big_endian_text.h"
#include "text/strings/binary_strings.h"
#include "text/strings/stream_transcoder.h"
#include "text/strings/ustring_builder.h"

inspector_string binary_string::AsInspectorString() const {
  // Checks the view, not the storage, so a run that cuts a character in half throws even when the
  // whole string is valid.
  if (!IsValidUTF8(View())) throw UnrepresentableBinaryStringU8();
  return inspector_string(View());
}

AutoUString<Binary8Bit> UTF8ToBigEndianUTF16Bytes(UText text) {
  if (text.IsEmpty()) return {};
  // Text of n UTF-8 bytes has at most n UTF-16 units, or 2n bytes.
  UStringBuilder<UTF16> builder(static_cast<std::uint32_t>(2 * text.Length()));
  StreamTranscoder<UTF16, UTF8> transcoder(builder.AsReceiver());
  UTextReceiver<UTF8>& input = transcoder.AsReceiver();
  input.Begin(UTF8());
  input.Receive(text);
  input.End();
  return ToBigEndianBytes(builder.Text().AsUText());
}

AutoUString<UTF8> BigEndianUTF16BytesToUTF8(UText bytes) {
  // Units take two bytes each, so three bytes, say, cannot be paired.
  if (bytes.Length() % 2) throw UnrepresentableBinaryStringU16();
  const AutoUString<UTF16> units = UTF16FromBigEndianBytes(bytes);
  try {
    return UTF16BinaryToUTF8(units.AsUText());
  } catch (const BinaryManipulationNotSupported&) {
    // Gives unpaired surrogates the same exception as an odd byte count, so callers handle one
    // failure.
    throw UnrepresentableBinaryStringU16();
  }
}
