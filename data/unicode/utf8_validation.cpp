// Validation with the shared strict decoding step; a failing sequence is reported as its
// longest well-formed prefix (at least its first byte), the bytes up to where it broke off.
#include "data/unicode/utf8_validation.h"

#include <unicode/utypes.h>

#include "text/strings/utf8_decoding.h"

namespace {

// The number of bytes of the malformed or cut-off sequence at p to report.
std::size_t OffendingLength(const unsigned char* p, const unsigned char* end) {
  char32_t ignored;
  std::size_t length = 1;
  while (length < 4 && p + length < end && Utf8Decoding::DecodeStep(p, p + length + 1, ignored) == Utf8Decoding::kIncomplete)
    ++length;
  return length;
}

}  // namespace

CharacterSetResult ValidateUTF8(UText bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.begin);
  const auto* end = p + bytes.Length();
  char32_t codePoint;
  while (p < end) {
    p += Utf8Decoding::AsciiPrefix(p, end);
    if (p == end) break;
    const int step = Utf8Decoding::DecodeStep(p, end, codePoint);
    if (step > 0) {
      p += step;
      continue;
    }
    const std::size_t length = step == Utf8Decoding::kIncomplete ? static_cast<std::size_t>(end - p) : OffendingLength(p, end);
    return CharacterSetResult::FromConversion(ICUResult(U_INVALID_CHAR_FOUND, ""), reinterpret_cast<const char*>(p), length);
  }
  return CharacterSetResult();
}
