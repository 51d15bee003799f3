#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <string>

#include "text/strings/log_text.h"

namespace {

// The log escaping keeps its own table of format characters, as it sits below ICU; it must say
// what ICU says for every code point. On a mismatch the table ICU gives is printed to paste in.
TEST(FormatCharacters, TheLogTextTableMatchesIcu) {
  std::string icuTable;
  int mismatches = 0;
  UChar32 start = -1;
  for (UChar32 c = 0; c <= 0x110000; ++c) {
    const bool icu = c < 0x110000 && u_charType(c) == U_FORMAT_CHAR;
    if (c < 0x110000 && icu != IsUnicodeFormatCharacter(static_cast<char32_t>(c)) &&
        ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << c << (icu ? " is" : " is not") << " Cf for ICU";
    }
    if (icu && start < 0) start = c;
    if (!icu && start >= 0) {
      char range[32];
      std::snprintf(range, sizeof range, "{0x%04x, 0x%04x}, ", static_cast<unsigned>(start),
                    static_cast<unsigned>(c - 1));
      icuTable += range;
      start = -1;
    }
  }
  EXPECT_EQ(mismatches, 0) << "ICU " << U_ICU_VERSION << " (Unicode " << U_UNICODE_VERSION
                           << ") has: " << icuTable;
}

}  // namespace
