// Validity is checked by the same strict decoding step that the transcoders use, without
// building the transcoded text, so a view costs one read of the bytes.
#include "text/strings/utf8_validity.h"

#include "text/strings/utf8_decoding.h"

std::size_t ValidUTF8PrefixLength(UText bytes) {
  const auto* start = reinterpret_cast<const unsigned char*>(bytes.begin);
  const auto* end = reinterpret_cast<const unsigned char*>(bytes.end);
  const unsigned char* p = start;
  while (p < end) {
    p += Utf8Decoding::AsciiPrefix(p, end);
    if (p == end) break;
    char32_t v;
    const int step = Utf8Decoding::DecodeStep(p, end, v);
    if (step <= 0) break;  // malformed, or cut off at the end
    p += step;
  }
  return static_cast<std::size_t>(p - start);
}

bool IsValidUTF8(UText bytes) { return ValidUTF8PrefixLength(bytes) == bytes.Length(); }
