// The one strict UTF-8 decoding step that the transcoders and the validity tests share
// (RFC 3629): overlong forms, encoded surrogates and values above U+10FFFF are malformed, and
// a malformed sequence is recognised as soon as its first wrong byte is present.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Utf8Decoding {

// Sentinels of DecodeStep: more bytes are needed / the bytes are malformed.
inline constexpr int kIncomplete = 0;
inline constexpr int kMalformed = -1;

// Decodes the character at p (p < end, *p >= 0x80 or not): the number of bytes it takes and its
// code point, or kIncomplete when the input ends inside a well-formed prefix.
inline int DecodeStep(const unsigned char* p, const unsigned char* end, char32_t& codePoint) {
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  const long available = end - p;
  if (b0 < 0xC2) return kMalformed;  // a continuation byte, or the overlong leads C0 and C1
  if (b0 < 0xE0) {
    if (available < 2) return kIncomplete;
    if ((p[1] & 0xC0) != 0x80) return kMalformed;
    codePoint = ((b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
  unsigned low = 0x80, high = 0xBF;
  if (b0 < 0xF0) {
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
    if (available < 2) return kIncomplete;
    if (p[1] < low || p[1] > high) return kMalformed;
    if (available < 3) return kIncomplete;
    if ((p[2] & 0xC0) != 0x80) return kMalformed;
    codePoint = ((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  if (b0 > 0xF4) return kMalformed;
  if (b0 == 0xF0) low = 0x90;
  if (b0 == 0xF4) high = 0x8F;
  if (available < 2) return kIncomplete;
  if (p[1] < low || p[1] > high) return kMalformed;
  if (available < 3) return kIncomplete;
  if ((p[2] & 0xC0) != 0x80) return kMalformed;
  if (available < 4) return kIncomplete;
  if ((p[3] & 0xC0) != 0x80) return kMalformed;
  codePoint = ((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  return 4;
}

// The length of the run of ASCII bytes at the start of [p, end).
inline std::size_t AsciiPrefix(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= 32) {
    std::uint64_t words[4];
    __builtin_memcpy(words, q, 32);
    if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) break;
    q += 32;
  }
  while (end - q >= 8) {
    std::uint64_t word;
    __builtin_memcpy(&word, q, 8);
    if (word & 0x8080808080808080ull) break;
    q += 8;
  }
  while (q < end && *q < 0x80) ++q;
  return static_cast<std::size_t>(q - p);
}

}  // namespace Utf8Decoding
