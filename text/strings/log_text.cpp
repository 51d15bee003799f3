#include "text/strings/log_text.h"

#include <cstdio>
#include <string>

AutoUString<UTF8> EscapeLogText(UText text, std::size_t limit) {
  std::size_t kept = text.Length();
  if (kept > limit) {
    kept = limit;
    // A UTF-8 character cut by the bound is left out whole.
    while (kept > 0 && (static_cast<unsigned char>(text.begin[kept]) & 0xc0) == 0x80) --kept;
  }
  std::string out;
  out.reserve(kept);
  for (const char c : text.View().substr(0, kept)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  if (kept < text.Length()) out += " ... (" + std::to_string(text.Length()) + " bytes)";
  return AutoUString<UTF8>(UText(out));
}
