#include "text/strings/log_text.h"

#include <cstdio>
#include <string>

#include "text/strings/utf8_decoding.h"

namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, format, value);
  out += escaped;
}

// Characters that end a line for a Unicode-aware reader (the C1 controls, NEL among them, and
// the line and paragraph separators) or reorder it on screen (the bidirectional embeddings,
// overrides and isolates).
bool IsHiddenControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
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

}  // namespace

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
  if (at < text.Length()) out += " ... (" + std::to_string(text.Length()) + " bytes)";
  return AutoUString<UTF8>(UText(out));
}
