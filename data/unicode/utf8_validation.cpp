// One pass over the bytes with the ranges of the well-formed sequences table; a sequence that
// breaks off is reported up to the byte where it stopped fitting (at least its lead byte).
#include "data/unicode/utf8_validation.h"

#include <unicode/utypes.h>

namespace {

// The bytes allowed in the second position after `lead`; false when `lead` starts nothing.
bool SecondByteRange(unsigned char lead, unsigned char& low, unsigned char& high, int& trailing) {
  low = 0x80;
  high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {
    low = 0xA0, trailing = 2;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    trailing = 2;
  } else if (lead == 0xED) {
    high = 0x9F, trailing = 2;
  } else if (lead == 0xF0) {
    low = 0x90, trailing = 3;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else if (lead == 0xF4) {
    high = 0x8F, trailing = 3;
  } else {
    return false;
  }
  return true;
}

}  // namespace

CharacterSetResult ValidateUTF8(UText bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.begin);
  const auto* end = reinterpret_cast<const unsigned char*>(bytes.begin + bytes.Length());
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const unsigned char* start = p;
    unsigned char low, high;
    int trailing = 0;
    bool valid = SecondByteRange(*p++, low, high, trailing);
    for (int i = 0; valid && i < trailing; ++i) {
      if (p < end && *p >= low && *p <= high) {
        ++p;
        low = 0x80, high = 0xBF;
      } else {
        valid = false;
      }
    }
    if (!valid)
      return CharacterSetResult::FromConversion(ICUResult(U_INVALID_CHAR_FOUND, ""), reinterpret_cast<const char*>(start),
                                                static_cast<std::size_t>(p - start));
  }
  return CharacterSetResult();
}
