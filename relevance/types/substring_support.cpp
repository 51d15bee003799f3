// Substrings by character indices and the byte search of the string files.
#include "relevance/types/substring_support.h"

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
  return CountUTF8Characters(UText(text.begin + from, text.begin + to));
}
