#include "text/strings/log_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "text/strings/utf8_decoding.h"

namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, format, value);
  out += escaped;
}

struct CodePointRange {
  char32_t first, last;
};

// General category Cf, as ICU 72 (Unicode 15.0) gives it.
constexpr CodePointRange kFormatCharacters[] = {
    {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},   {0x06dd, 0x06dd},
    {0x070f, 0x070f},   {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x180e, 0x180e},
    {0x200b, 0x200f},   {0x202a, 0x202e},   {0x2060, 0x2064},   {0x2066, 0x206f},
    {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd}, {0x110cd, 0x110cd},
    {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
    {0xe0020, 0xe007f},
};

// Characters that end a line for a Unicode-aware reader (the C1 controls, NEL among them, and
// the line and paragraph separators), or reorder or hide text on screen (the format characters).
bool IsHiddenControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || IsUnicodeFormatCharacter(c);
}

void AppendAscii(std::string& out, unsigned char byte) {
  if (byte == '\r') {
    out += "\\r";
  } else if (byte == '\n') {
    out += "\\n";
  } else if (byte == '\\') {
    out += "\\\\";
  } else if (byte < 0x20 || byte == 0x7f) {
    AppendEscape(out, "\\x%02x", byte);
  } else {
    out += static_cast<char>(byte);
  }
}

// What a text cut short is followed by: its whole length.
std::string LengthNote(std::size_t length) { return " ... (" + std::to_string(length) + " bytes)"; }

}  // namespace

std::string CutLogLine(UText text, std::size_t limit) {
  if (!IsOverlongLogLine(text, limit)) return std::string(text.begin, text.Length());
  std::size_t at = limit;
  // Not inside a character: the bytes of one the bound would cut go with it (a character has
  // three continuation bytes at most).
  for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text.begin[at]) & 0xC0) == 0x80; ++back) --at;
  return std::string(text.begin, at) + LengthNote(text.Length());
}

bool IsUnicodeFormatCharacter(char32_t c) {
  const auto* const after = std::upper_bound(
      std::begin(kFormatCharacters), std::end(kFormatCharacters), c,
      [](char32_t value, const CodePointRange& range) { return value < range.first; });
  return after != std::begin(kFormatCharacters) && c <= std::prev(after)->last;
}

AutoUString<UTF8> EscapeLogText(UText text, std::size_t limit) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.begin);
  const auto* const end = begin + text.Length();
  const std::size_t bound = text.Length() < limit ? text.Length() : limit;
  std::string out;
  out.reserve(bound);
  std::size_t at = 0;
  while (at < bound) {
    const unsigned char byte = begin[at];
    if (byte < 0x80) {
      AppendAscii(out, byte);
      ++at;
      continue;
    }
    char32_t codePoint = 0;
    const int length = Utf8Decoding::DecodeStep(begin + at, end, codePoint);
    if (length <= 0) {
      // Not part of a well-formed character: the byte alone, so the log stays valid text.
      AppendEscape(out, "\\x%02x", byte);
      ++at;
      continue;
    }
    // A character the bound would cut is left out whole.
    if (at + static_cast<std::size_t>(length) > bound) break;
    if (IsHiddenControl(codePoint)) {
      AppendEscape(out, "\\u%04x", static_cast<unsigned>(codePoint));
    } else {
      out.append(text.begin + at, static_cast<std::size_t>(length));
    }
    at += static_cast<std::size_t>(length);
  }
  if (at < text.Length()) out += LengthNote(text.Length());
  return AutoUString<UTF8>(UText(out));
}
