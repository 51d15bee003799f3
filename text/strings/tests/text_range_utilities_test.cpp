// Range operations, trimming, splitting, joining, replacing, flattening and counting, for the
// Unicode forms and the 8-bit tags where they differ.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "text/strings/stream_transcoder.h"
#include "text/strings/text_range_utilities.h"

namespace {

// Copies each part into an owned string, so that results compare by content with the expected
// lists and print readably on failure.
std::vector<std::string> Strings(const std::vector<UText>& parts) {
  std::vector<std::string> out;
  for (UText p : parts) out.push_back(p.ToStdString());
  return out;
}

TEST(UTextRange, SubRangeSubTextAndContains) {
  const UText text("abcdef");
  EXPECT_EQ(UTextSubRange(text, 1, 3).ToStdString(), "bc");
  // An inverted range gives a null text instead of an empty one inside the source. An end beyond
  // the text is treated alike: 7 is past the length of 6, and the range is not shortened to fit.
  const UText inverted = UTextSubRange(text, 3, 1);
  EXPECT_EQ(inverted.begin, nullptr);
  EXPECT_EQ(inverted.end, nullptr);
  EXPECT_EQ(UTextSubRange(text, 2, 7).begin, nullptr);
  EXPECT_EQ(UTextSubText(text, 2, UTextNpos).ToStdString(), "cdef");
  // Unlike the range form, start plus count is clamped: from 4, ten units are asked for and the
  // two that remain come back.
  EXPECT_EQ(UTextSubText(text, 4, 10).ToStdString(), "ef");
  // A start beyond the end yields an empty text at the source's end, not a null one, so pointer
  // arithmetic against the source still works.
  const UText past = UTextSubText(text, 9, 1);
  EXPECT_TRUE(past.IsEmpty());
  EXPECT_EQ(past.begin, text.end);

  const UText16 wide = AsUText16(u"h\u00E9llo");
  EXPECT_EQ(UTextSubText(wide, 1, 2).View(), u"\u00E9l");
  // Five UTF-16 units of two bytes each make 10; the accented letter is a single unit here.
  EXPECT_EQ(UTextByteLength(wide), 10u);
  EXPECT_TRUE(UTextContains(wide, AsUText16(u"ll")));
  EXPECT_TRUE(UTextContains(wide, char16_t(0xE9)));
  EXPECT_TRUE(UTextContains(UText(), UText()));
  EXPECT_FALSE(UTextContains(UText(), UText("a")));
  EXPECT_FALSE(UTextContains(text, 'z'));
}

TEST(TrimWhitespace, OnlyTheFourAsciiWhitespaceUnits) {
  EXPECT_EQ(TrimWhitespace("  a b \r\n").ToStdString(), "a b");
  const UText blanks("   ");
  EXPECT_TRUE(TrimWhitespace(blanks).IsEmpty());
  // When everything is trimmed away, the empty result sits at the end of the input, whereas a null
  // input stays null.
  EXPECT_EQ(TrimWhitespace(blanks).begin, blanks.end);
  EXPECT_EQ(TrimWhitespace("\xA0x\xA0").ToStdString(), "\xA0x\xA0");
  EXPECT_EQ(TrimWhitespace("\x0B\x0Cx").ToStdString(), "\x0B\x0Cx");  // VT and FF stay
  EXPECT_EQ(TrimWhitespace(" \xA0" "A ").ToStdString(), "\xA0" "A");   // the Local8Bit case
  EXPECT_EQ(TrimWhitespace(AsUText16(u"\t\u3000x \n")).View(), u"\u3000x");
  EXPECT_EQ(TrimWhitespace(AsUText32(U" x ")).View(), U"x");
  EXPECT_EQ(TrimLeadingWhitespace(" \tab ").ToStdString(), "ab ");
  EXPECT_EQ(TrimTrailingWhitespace(" ab \n").ToStdString(), " ab");
  EXPECT_EQ(TrimTrailingWhitespace(UText()).begin, nullptr);
  EXPECT_EQ(SkipToWhitespace("abc def").ToStdString(), " def");
  // The skip also halts at the first byte outside ASCII: after "ab" it stops at C3, although no
  // whitespace follows.
  EXPECT_EQ(SkipToWhitespace("ab\xC3\xA9").ToStdString(), "\xC3\xA9");
  const UText none("abc");
  EXPECT_EQ(SkipToWhitespace(none).begin, none.end);
}

TEST(SplitUText, PartsBetweenSeparators) {
  const struct {
    const char* text;
    const char* separator;
    // Trimming happens before the test for emptiness. In " a , ,b " the middle part is one blank,
    // which becomes empty and is then dropped unless keepEmpty is set. An empty text gives one
    // empty part or none by the same flag, and an empty separator leaves the text unsplit.
    bool trim, keepEmpty;
    std::vector<std::string> parts;
  } cases[] = {
      {"a,,b,", ",", false, false, {"a", "b"}},
      {"a,,b,", ",", false, true, {"a", "", "b", ""}},
      {" a , ,b ", ",", true, false, {"a", "b"}},
      {" a , ,b ", ",", true, true, {"a", "", "b"}},
      {"", ",", false, true, {""}},
      {"", ",", false, false, {}},
      {"a,b", "", false, false, {"a,b"}},
      {"a::b::c", "::", false, false, {"a", "b", "c"}},
      {"abc", "x", false, false, {"abc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Strings(SplitUText(c.text, c.separator, c.trim, c.keepEmpty)), c.parts) << c.text;
  }
  const auto wide = SplitUText(AsUText16(u"x\u00E9y\u00E9"), AsUText16(u"\u00E9"), false, true);
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[1].View(), u"y");

  // Only the first separator divides the text; later ones stay in the second half.
  const auto firstSplit = SplitAtFirstOccurrence("key=value=more", "=");
  EXPECT_EQ(firstSplit.first.ToStdString(), "key");
  EXPECT_EQ(firstSplit.second.ToStdString(), "value=more");
  // Without a separator both results are null, and the text is not handed back as the first half.
  // Callers have to check for this before using either.
  const auto missing = SplitAtFirstOccurrence("key", "=");
  EXPECT_EQ(missing.first.begin, nullptr);
  EXPECT_EQ(missing.second.end, nullptr);
  EXPECT_EQ(SplitAtFirstOccurrence("", "=").first.begin, nullptr);
}

TEST(SplitUText, BinaryPartsCannotBeTrimmed) {
  EXPECT_EQ(Strings(SplitUText<Binary8Bit>("a,b", ",", false, false)), (std::vector<std::string>{"a", "b"}));
  // The empty text is included because the refusal must depend on the trim flag alone, not on
  // whether there is any part to trim.
  for (const char* text : {"a,b", ""}) {
    try {
      SplitUText<Binary8Bit>(text, ",", true, false);
      FAIL() << text;
    } catch (const BinaryManipulationNotSupported& e) {
      EXPECT_EQ(e.GetMessage().ToStdString(), "Operation not supported for Binary data.");
    }
  }
  EXPECT_EQ(Strings(SplitUText<Local8Bit>(" a ,\xA0", ",", true, false)), (std::vector<std::string>{"a", "\xA0"}));
}

TEST(BuildingTexts, ConcatenateReplaceAndJoin) {
  const AutoUString<UTF8> joined = ConcatenateUText("ab", "cd");
  EXPECT_EQ(joined, UText("abcd"));
  EXPECT_EQ(ConcatenateUText(UText(), "x"), UText("x"));
  const std::string big(100, 'b');
  EXPECT_EQ(ConcatenateUText<Binary8Bit>(big, big).Capacity(), 200u);  // one exact block

  // Matches are taken from the left and do not overlap: the first two letters become "b", and the
  // single "a" left over is copied.
  EXPECT_EQ(ReplaceAllUText("aaa", "aa", "b"), UText("ba"));
  EXPECT_EQ(ReplaceAllUText("a.b.c", ".", "::"), UText("a::b::c"));
  EXPECT_EQ(ReplaceAllUText("abc", "", "x"), UText("abc"));
  EXPECT_TRUE(ReplaceAllUText("", "a", "x").IsEmpty());
  EXPECT_EQ(ReplaceAllUText(AsUText16(u"\u00E9\u00E9"), AsUText16(u"\u00E9"), AsUText16(u"e")).AsUText().View(), u"ee");
  // The lengths are given explicitly because a NUL would otherwise end the literals early.
  EXPECT_EQ(ReplaceAllUText<Binary8Bit>(UText("a\0b", 3), UText("\0", 1), ""), UText("ab"));

  const std::vector<AutoUString<UTF8>> strings = {AutoUString<UTF8>(UText("a")), AutoUString<UTF8>(UText("b"))};
  EXPECT_EQ(JoinUTexts(strings, ", "), UText("a, b"));
  EXPECT_EQ(JoinUTexts(std::vector<UText>{"only"}, ", "), UText("only"));
  EXPECT_TRUE(JoinUTexts(std::vector<UText>{}, ", ").IsEmpty());
  const std::vector<AutoUString<Local8Bit>> local = {AutoUString<Local8Bit>(UText("a")), AutoUString<Local8Bit>(UText("b")),
                                                     AutoUString<Local8Bit>(UText("c"))};
  const AutoUString<Local8Bit> seven = JoinUTexts<Local8Bit>(local, ", ");
  EXPECT_EQ(seven, UText("a, b, c"));
  // Three letters and two separators of two bytes each make 7.
  EXPECT_EQ(seven.Size(), 7u);
  // A set iterates in sorted order, so the result does not follow the order of the initializer.
  // For a map, the keys are joined and the values ignored.
  EXPECT_EQ(JoinUTexts<UTF8>(std::set<std::string>{"z", "a", "m"}, "|"), UText("a|m|z"));
  EXPECT_EQ(JoinUTexts<UTF8>(std::map<std::string, int>{{"k2", 2}, {"k1", 1}}, "&"), UText("k1&k2"));
  const std::vector<UText16> wide = {AsUText16(u"x"), AsUText16(u"y")};
  EXPECT_EQ(JoinUTexts(wide, AsUText16(u"\u2013")).AsUText().View(), u"x\u2013y");
}

TEST(FlattenLines, EachLineBreakBecomesOneBlank) {
  EXPECT_EQ(FlattenLines("a\r\nb\nc"), UText("a b c"));
  // CR LF counts as one break, but a CR or LF on its own is one too: this input reads as CR, CR
  // LF, LF and gives three blanks.
  EXPECT_EQ(FlattenLines("\r\r\n\n"), UText("   "));
  EXPECT_EQ(FlattenLines("no break"), UText("no break"));
  EXPECT_EQ(FlattenLines<Local8Bit>("\xE9\r\xE9"), UText("\xE9 \xE9"));
  EXPECT_EQ(FlattenLines(AsUText16(u"\u00E9\r\n\u00E9")).AsUText().View(), u"\u00E9 \u00E9");
  EXPECT_EQ(FlattenLines(AsUText32(U"x\ny")).AsUText().View(), U"x y");
  // An unpaired surrogate raises, so flattening UTF-16 requires well-formed input, while the
  // Local8Bit case above lets bytes through that are not valid UTF-8.
  EXPECT_THROW(FlattenLines(AsUText16(u"a\xD800")), InvalidTextEncoding);
}

TEST(CountingCharacters, ByLeadUnits) {
  EXPECT_EQ(CountUTF8Characters("\xE2\x82\xAC\x41"), 2u);
  // A character counts by its lead byte even when its continuation bytes are absent.
  EXPECT_EQ(CountUTF8Characters("\xE2"), 1u);
  EXPECT_EQ(CountUTF8Characters(UText()), 0u);
  EXPECT_EQ(CountUTF8Characters("a\xC3\xA9\xF0\x9D\x84\x9E"), 3u);
  EXPECT_EQ(UTF8ByteLengthOfCharacters("a\xC3\xA9\xF0\x9D\x84\x9E", 2), 3u);
  // F0 announces four bytes but only two are there, so the length stops at the text's 3 bytes,
  // though five characters were asked for.
  EXPECT_EQ(UTF8ByteLengthOfCharacters("a\xF0\x9D", 5), 3u);  // never past the end
  // The two-byte limit falls inside the accented letter, which still counts because its lead byte
  // lies within the limit. The UTF-16 call below does the same with a surrogate pair cut in half.
  EXPECT_EQ(CountUTF8CharactersInBytes("a\xC3\xA9" "b", 2), 2u);
  // One letter, one surrogate pair and one unpaired high surrogate make three.
  EXPECT_EQ(CountUTF16Characters(AsUText16(u"a\U0001D11E\xD800")), 3u);
  EXPECT_EQ(UTF16UnitLengthOfCharacters(AsUText16(u"a\U0001D11Eb"), 2), 3u);
  EXPECT_EQ(CountUTF16CharactersInUnits(AsUText16(u"a\U0001D11Eb"), 2), 2u);
  const std::vector<unsigned char> bytes = {'o', 'k'};
  EXPECT_EQ(ByteVector::AsUText(bytes).ToStdString(), "ok");
  EXPECT_EQ(ByteVector::AsUText(std::vector<char>()).begin, nullptr);
}

}  // namespace
