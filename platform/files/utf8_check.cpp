// Strict UTF-8 validation for the byte form of names.
#include "platform/files/utf8_check.h"

namespace FileNames {

bool IsValidUTF8(UText bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.begin);
  const auto* end = p + bytes.Length();
  while (p < end) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    int more;
    unsigned low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      // After E0 the second byte starts at A0, since E0 9F BF would spell U+07FF, which fits in
      // two bytes; after ED it stops at 9F, since ED A0 80 would be the surrogate U+D800.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Comes before any continuation byte is read, so a sequence cut short, such as E2 82 at the
    // end, fails without a read past it.
    if (end - p < more) return false;
    if (*p < low || *p > high) return false;
    ++p;
    for (int i = 1; i < more; ++i, ++p)
      if (*p < 0x80 || *p > 0xBF) return false;
  }
  return true;
}

}  // namespace FileNames
