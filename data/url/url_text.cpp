// Copies of URL texts after the ASCII check.
#include "data/url/url_text.h"

namespace {

void RequireASCII(UText text) {
  for (const char* p = text.begin; p < text.end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) throw URLNonAscii();
}

}  // namespace

AutoUString<UTF8> MakeURLText(UText text) {
  RequireASCII(text);
  return AutoUString<UTF8>(text);
}

void AssignURLText(AutoUString<UTF8>& target, UText text) {
  RequireASCII(text);
  target.AssignUText(text);
}
