#include "xml/mime/hex_encoder.h"

#include <algorithm>

#include "data/streams/data_feeding.h"
#include "platform/exceptions/debuggable_exception.h"

void HexEncoder::Filter(UText& input, MutableUText& output) {
  if (pending_) {
    if (output.IsEmpty()) return;
    *output.begin++ = pending_;
    pending_ = 0;
  }
  const std::size_t n = std::min(input.Length(), output.Length() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(*input.begin++);
    *output.begin++ = HexDigitCharacter(byte >> 4);
    *output.begin++ = HexDigitCharacter(byte & 15);
  }
  if (!input.IsEmpty() && output.Length() == 1) {
    const auto byte = static_cast<unsigned char>(*input.begin++);
    *output.begin++ = HexDigitCharacter(byte >> 4);
    pending_ = HexDigitCharacter(byte & 15);
  }
}

void HexEncoder::Finish(MutableUText& output) {
  if (!pending_) return;
  if (output.IsEmpty()) throw DataOverflow();
  *output.begin++ = pending_;
  pending_ = 0;
}

std::string HexEncodeToString(UText bytes) {
  HexEncoder encoder;
  return FilterToString(bytes, encoder);
}

AutoUString<UTF8> HexEncodeToText(UText bytes) {
  const std::string text = HexEncodeToString(bytes);
  return AutoUString<UTF8>(UText(text));
}
