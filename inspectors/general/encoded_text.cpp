// Conversions through a converter opened for the call, so that no thread waits for another.
#include "inspectors/general/encoded_text.h"

#include <unicode/utypes.h>

#include "text/strings/utf8_decoding.h"

namespace {

// The converter copies UTF-8 input unread; bytes that are no UTF-8 must not become a string.
void RequireUTF8(UText bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.begin);
  const auto* end = reinterpret_cast<const unsigned char*>(bytes.end);
  while (p < end) {
    char32_t codePoint;
    const int step = Utf8Decoding::DecodeStep(p, end, codePoint);
    if (step <= 0) {
      const ICUResult failure(U_ILLEGAL_CHAR_FOUND, "ucnv_toUnicode");
      throw CharacterSetResult::FromConversion(failure, reinterpret_cast<const char*>(p), 1);
    }
    p += step;
  }
}

}  // namespace

ByteString TextToEncodedBytes(UText utf8, const IANANamedTextEncoding& encoding, InvalidCharacterAction action) {
  TextEncoding converter(encoding.CName(), action);
  ByteString bytes;
  const CharacterSetResult outcome = converter.FromUTF8(utf8, bytes);
  if (outcome.Code() > 0) throw outcome;
  return bytes;
}

UTF8String EncodedBytesToText(UText bytes, const IANANamedTextEncoding& encoding, InvalidCharacterAction action) {
  TextEncoding converter(encoding.CName(), action);
  if (converter.IsUTF8()) RequireUTF8(bytes);
  UTF8String text;
  const CharacterSetResult outcome = converter.ToUTF8(bytes, text);
  if (outcome.Code() > 0) throw outcome;
  return text;
}
