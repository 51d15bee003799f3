// Substrings by character indices and the byte search of the string files.
#include "relevance/types/substring_support.h"

#include <cstdint>
#include <cstring>

#include "text/strings/text_range_utilities.h"

substring MakeSubstring(const inspector_string& text, std::uint32_t start, std::uint32_t end) {
  const UText whole = text.Text();
  const std::size_t begin = UTF8ByteLengthOfCharacters(whole, start);
  const std::size_t length = UTF8ByteLengthOfCharacters(UText(whole.begin + begin, whole.end), end - start);
  return substring(text, start, end, begin, begin + length);
}

std::size_t FindBytes(UText text, std::size_t from, UText needle) {
  const std::size_t end = text.Length();
  const std::size_t n = needle.Length();
  if (n == 0 || from >= end || n > end - from) return end;
  const char* base = text.begin;
  const void* hit = n == 1 ? std::memchr(base + from, *needle.begin, end - from)
                           : memmem(base + from, end - from, needle.begin, n);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : end;
}

std::uint32_t CharactersBetween(UText text, std::size_t from, std::size_t to) {
  // Runs of eight ASCII bytes are eight characters; others step by the lead-byte rule of
  // CountUTF8Characters, with which the tests check it agrees.
  const char* p = text.begin + from;
  const char* const end = text.begin + to;
  std::uint32_t count = 0;
  while (p < end) {
    std::uint64_t word;
    if (end - p >= 8 && (std::memcpy(&word, p, 8), !(word & 0x8080808080808080u))) {
      p += 8;
      count += 8;
    } else if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      ++count;
    } else {
      const auto lead = static_cast<unsigned char>(*p);
      const std::ptrdiff_t step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      p += step < end - p ? step : end - p;  // a character cut off by the end still counts
      ++count;
    }
  }
  return count;
}
