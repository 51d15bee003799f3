#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>

namespace {

TEST(Ascii, CaseTablesAgreeWithCLocale) {
  std::setlocale(LC_CTYPE, "C");
  for (int v = 0; v < 256; ++v) {
    unsigned char expectLower = v < 128 ? static_cast<unsigned char>(std::tolower(v)) : v;
    unsigned char expectUpper = v < 128 ? static_cast<unsigned char>(std::toupper(v)) : v;
    EXPECT_EQ(Ascii::LoweringTable[v], expectLower) << v;
    EXPECT_EQ(Ascii::RaisingTable[v], expectUpper) << v;
  }
}

TEST(Ascii, CharacterSetsMatchTheirDefinitions) {
  struct Case {
    const CharacterSet& set;
    bool (*member)(int);
    const char* name;
  };
  const Case cases[] = {
      {ControlCharacterSet(), [](int v) { return v < 0x20 || v == 0x7F; }, "control"},
      {WhitespaceSet(), [](int v) { return v == '\t' || v == '\n' || v == '\r' || v == ' '; }, "whitespace"},
      {BlankSet(), [](int v) { return v == '\t' || v == ' '; }, "blank"},
      {LetterSet(), [](int v) { return v < 128 && std::isalpha(v) != 0; }, "letter"},
      {DigitSet(), [](int v) { return v >= '0' && v <= '9'; }, "digit"},
      {AlphanumericSet(), [](int v) { return v < 128 && std::isalnum(v) != 0; }, "alphanumeric"},
      {HexDigitSet(), [](int v) { return v < 128 && std::isxdigit(v) != 0; }, "hex"},
      {LetterOrUnderscoreSet(), [](int v) { return v == '_' || (v < 128 && std::isalpha(v) != 0); }, "letter_"},
      {IdentifierCharacterSet(), [](int v) { return v == '_' || (v < 128 && std::isalnum(v) != 0); }, "ident"},
  };
  std::setlocale(LC_CTYPE, "C");
  for (const Case& c : cases)
    for (int v = 0; v < 256; ++v)
      EXPECT_EQ(c.set.Contains(static_cast<unsigned char>(v)), c.member(v)) << c.name << " " << v;
}

TEST(Ascii, SetLayoutIsEightWordsLeastSignificantBitFirst) {
  // 'A' is 65: word 2, bit 1.
  EXPECT_EQ(LetterSet().Words()[2] & 0x2u, 0x2u);
  EXPECT_EQ(WhitespaceSet().Words()[0], (1u << 9) | (1u << 10) | (1u << 13));
  EXPECT_EQ(WhitespaceSet().Words()[1], 1u);  // space is 32: word 1, bit 0
}

}  // namespace
