/*
 * Checks the case tables and byte sets by trying all 256 byte values against definitions written
 * out separately, either C library calls or plain comparisons. The set operations are checked the
 * same way: the expected membership of each byte is worked out from its membership in the two
 * operands. Bit layout, subsets, equality and searches in text are checked on chosen examples.
 */
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string_view>

namespace {

TEST(Ascii, CaseTablesAgreeWithCLocale) {
  // tolower and toupper depend on the locale, so it is fixed before they serve as the reference.
  std::setlocale(LC_CTYPE, "C");
  for (int v = 0; v < 256; ++v) {
    // Bytes from 128 up have to map to themselves, whatever the C library says of them.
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
  // The predicates call the C library only in the loop below, so setting the locale after the
  // table is built is early enough.
  std::setlocale(LC_CTYPE, "C");
  for (const Case& c : cases)
    for (int v = 0; v < 256; ++v)
      EXPECT_EQ(c.set.Contains(static_cast<unsigned char>(v)), c.member(v)) << c.name << " " << v;
}

TEST(Ascii, SetLayoutIsEightWordsLeastSignificantBitFirst) {
  // 'A' is 65: word 2, bit 1.
  EXPECT_EQ(LetterSet().Words()[2] & 0x2u, 0x2u);
  // Tab, line feed and carriage return are 9, 10 and 13, all in the first word of 32 bits.
  EXPECT_EQ(WhitespaceSet().Words()[0], (1u << 9) | (1u << 10) | (1u << 13));
  EXPECT_EQ(WhitespaceSet().Words()[1], 1u);  // space is 32: word 1, bit 0
}

}  // namespace

// Each operation against the same operation on the members one byte at a time: digits D and hex
// digits H overlap in 0-9, and H holds letters that D does not.
TEST(CharacterSet, OperationsActOnEveryMember) {
  // Three kinds of byte occur: '5' is in both sets, 'a' only in the second, 'z' in neither. No
  // byte is only in the first, so d minus h must come out empty.
  const CharacterSet& d = DigitSet();
  const CharacterSet& h = HexDigitSet();
  struct Case {
    const char* name;
    CharacterSet set;
    bool (*member)(bool inD, bool inH);
  };
  // Each in-place operation works on a fresh copy of the digits, so no case sees the result of
  // another and the shared set stays unchanged.
  const auto inPlace = [&](auto operation) {
    CharacterSet set = d;
    operation(set);
    return set;
  };
  const Case cases[] = {
      {"and", d & h, [](bool a, bool b) { return a && b; }},
      {"or", d | h, [](bool a, bool b) { return a || b; }},
      {"xor", d ^ h, [](bool a, bool b) { return a != b; }},
      {"without", h.Without(d), [](bool a, bool b) { return b && !a; }},
      {"complement", d.Complement(), [](bool a, bool) { return !a; }},
      {"and=", inPlace([&](CharacterSet& s) { s &= h; }), [](bool a, bool b) { return a && b; }},
      {"or=", inPlace([&](CharacterSet& s) { s |= h; }), [](bool a, bool b) { return a || b; }},
      {"xor=", inPlace([&](CharacterSet& s) { s ^= h; }), [](bool a, bool b) { return a != b; }},
      {"subtract", inPlace([&](CharacterSet& s) { s.Subtract(h); }), [](bool a, bool b) { return a && !b; }},
      {"subtract from", inPlace([&](CharacterSet& s) { s.SubtractFrom(h); }), [](bool a, bool b) { return b && !a; }},
      {"invert", inPlace([](CharacterSet& s) { s.Invert(); }), [](bool a, bool) { return !a; }},
      {"fill", inPlace([](CharacterSet& s) { s.Fill(); }), [](bool, bool) { return true; }},
      {"clear", inPlace([](CharacterSet& s) { s.Clear(); }), [](bool, bool) { return false; }},
      {"all", CharacterSet::All(), [](bool, bool) { return true; }},
      {"none", CharacterSet::None(), [](bool, bool) { return false; }},
  };
  for (const Case& c : cases)
    for (unsigned v = 0; v < 256; ++v) {
      const auto byte = static_cast<unsigned char>(v);
      EXPECT_EQ(c.set.Contains(byte), c.member(d.Contains(byte), h.Contains(byte))) << c.name << " " << v;
    }
}

TEST(CharacterSet, RangesEqualityAndSubsets) {
  const CharacterSet& hex = HexDigitSet();
  // Empty text passes the "all" test, having no byte that fails it, but not the "any" test. The
  // byte 0xff checks that values above 127 are looked up as unsigned.
  struct Case {
    const char* bytes;
    bool all;
    bool any;
  } cases[] = {{"", true, false}, {"09af", true, true}, {"0g", false, true}, {"gz", false, false}, {"\xff", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(hex.ContainsAll(c.bytes), c.all) << c.bytes;
    EXPECT_EQ(hex.ContainsAny(c.bytes), c.any) << c.bytes;
  }
  // The explicit length is needed because the text starts with a zero byte; without it the view
  // would be empty and the check would pass without testing a byte.
  EXPECT_TRUE(CharacterSet::All().ContainsAll(std::string_view("\0\x7f\x80\xff", 4)));
  EXPECT_TRUE(DigitSet().IsSubsetOf(hex));
  EXPECT_FALSE(hex.IsSubsetOf(DigitSet()));
  EXPECT_TRUE(CharacterSet::None().IsSubsetOf(DigitSet()));
  EXPECT_TRUE(hex.IsSubsetOf(CharacterSet::All()));
  EXPECT_TRUE(DigitSet() == (hex & DigitSet()));
  EXPECT_FALSE(DigitSet() == hex);
  // The two sides are built in different ways, so equality has to compare the members.
  EXPECT_TRUE(CharacterSet::All() == CharacterSet::None().Complement());
}
