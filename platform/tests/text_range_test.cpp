#include "platform/text_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Strings(const std::vector<UText>& pieces) {
  std::vector<std::string> out;
  for (UText p : pieces) out.push_back(p.ToStdString());
  return out;
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(UText, EmptyRanges) {
  UText nulls;
  EXPECT_TRUE(nulls.IsEmpty());
  EXPECT_EQ(nulls.Length(), 0u);
  const char buf[] = "xy";
  UText inverted(buf + 2, buf);
  EXPECT_TRUE(inverted.IsEmpty());
  EXPECT_EQ(inverted.Length(), 0u);
  EXPECT_EQ(inverted.ToStdString(), "");
}

TEST(UText, EqualityAndThreeWayCompare) {
  const char a[] = "x", b[] = "y";
  EXPECT_TRUE(UTextEquals(UText(a, a), UText(b, b)));
  EXPECT_FALSE(UTextEquals("abc", "abcd"));
  EXPECT_EQ(UText::Compare("ab", "abc"), -1);
  EXPECT_EQ(UText::Compare("abc", "ab"), 1);
  EXPECT_GT(UText::Compare("b", "a"), 0);
  EXPECT_EQ(UText::Compare("", "a"), -1);
  EXPECT_EQ(UText::Compare("a", ""), 1);
  EXPECT_EQ(UText::Compare("abc", "abc"), 0);
  // Bytes are unsigned: 0xE9 sorts after 'z'.
  EXPECT_GT(UText::Compare("\xE9", "z"), 0);
  EXPECT_TRUE(UText::Less("ab", "abc"));
  EXPECT_FALSE(UText::Less("abc", "abc"));
}

TEST(UText, CaseInsensitiveComparisons) {
  EXPECT_TRUE(UTextEqualsIgnoringCase("HeLLo", "hello"));
  EXPECT_FALSE(UTextEqualsIgnoringCase("hello", "hell"));
  EXPECT_FALSE(UTextEqualsIgnoringCase("\xC9", "\xE9"));  // only ASCII letters fold
  EXPECT_LT(UTextCompareIgnoringCase("A_", "Aa"), 0);
  EXPECT_GT(UTextCompareRaisingCase("A_", "Aa"), 0);
  EXPECT_EQ(UTextCompareIgnoringCase("ABC", "abc"), 0);
}

TEST(UText, PrefixAndSuffix) {
  EXPECT_TRUE(UTextStartsWith("abc", ""));
  EXPECT_TRUE(UTextStartsWith("abc", "ab"));
  EXPECT_FALSE(UTextStartsWith("ab", "abc"));
  EXPECT_TRUE(UText::EndsWith("abc", ""));
  EXPECT_TRUE(UText::EndsWith("abc", "bc"));
  EXPECT_FALSE(UText::EndsWith("bc", "abc"));
  EXPECT_FALSE(UText::EndsWith("abc", "ab"));
}

TEST(UText, Searches) {
  EXPECT_EQ(UText::Find("abcabc", "ca"), 2);
  EXPECT_EQ(UText::Find("abc", ""), -1);
  EXPECT_EQ(UText::Find("ab", "abc"), -1);
  EXPECT_EQ(UText::Find("abc", "d"), -1);
  EXPECT_EQ(UText::Find("aab", "ab"), 1);  // a failed candidate resumes one byte later
  EXPECT_TRUE(UText::ContainsText("abc", ""));
  EXPECT_TRUE(UText::ContainsText("", ""));
  EXPECT_FALSE(UText::ContainsText("", "a"));
  EXPECT_TRUE(UText::ContainsCharacter("abc", 'c'));
  EXPECT_FALSE(UText::ContainsCharacter("", 'c'));
  EXPECT_EQ(UText::FindAll("aaaa", "aa"), (std::vector<std::size_t>{0, 2}));
  EXPECT_TRUE(UText::FindAll("abc", "").empty());
  EXPECT_TRUE(UText::FindAll("ab", "abc").empty());
}

TEST(UText, Splitting) {
  struct Case {
    std::string text, separator;
    bool trim, keepEmpty;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {" a , ,b ", ",", true, false, {"a", "b"}},
      {" a , ,b ", ",", true, true, {"a", "", "b"}},
      {" a , ,b ", ",", false, false, {" a ", " ", "b "}},
      {"", ",", false, false, {""}},
      {"", ",", true, true, {""}},
      {"\tx ,\ry\n", ",", true, false, {"x", "y"}},
      {"\xA0x , y", ",", true, false, {"\xA0x", "y"}},
      {"a,b", "", false, false, {"a,b"}},
      {" ab ", "abcdef", true, false, {"ab"}},
      {",a,,b,", ",", false, true, {"", "a", "", "b", ""}},
      {",a,,b,", ",", false, false, {"a", "b"}},
      {"a::b", "::", false, false, {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Strings(SplitUTextBySeparator(c.text, c.separator, c.trim, c.keepEmpty)), c.pieces)
        << "'" << c.text << "' at '" << c.separator << "'";
  }
}

TEST(UText, CaseConversionsAndTests) {
  EXPECT_EQ(UText("MiXed_\xC3\x89").ToLowerStdString(), "mixed_\xC3\x89");
  EXPECT_EQ(UText("MiXed_\xC3\xA9").ToUpperStdString(), "MIXED_\xC3\xA9");
  EXPECT_TRUE(UText("abc_1\xC3\x89").IsLowerCase());
  EXPECT_FALSE(UText("abC").IsLowerCase());
  EXPECT_EQ(UText().ToStdString(), "");
}

TEST(UText, CopyIntoAdvancesBothRanges) {
  const char input[] = "0123456789";
  char out[4] = {};
  UText in(input, 10);
  MutableUText o(out, 4);
  UTextCopyInto(o, in);
  EXPECT_EQ(std::string(out, 4), "0123");
  EXPECT_EQ(in.Length(), 6u);
  EXPECT_TRUE(o.IsEmpty());
  UTextCopyInto(o, in);  // no room: nothing happens
  EXPECT_EQ(in.Length(), 6u);

  char small[3];
  UText rest = FixedText::Append("hello", MutableUText(small, 3));
  EXPECT_EQ(std::string(small, 3), "hel");
  EXPECT_EQ(rest.ToStdString(), "lo");
}

TEST(UText, CaseCopies) {
  char out[8];
  UText in("AbC_xYz!");
  MutableUText o(out, 5);
  CopyFoldingCase(in, o);
  EXPECT_EQ(std::string(out, 5), "abc_x");
  EXPECT_EQ(in.ToStdString(), "Yz!");
  MutableUText o2(out, 8);
  CopyRaisingCase(in, o2);
  EXPECT_EQ(std::string(out, 3), "YZ!");
  EXPECT_EQ(o2.Length(), 5u);
}

TEST(UText, HexDigits) {
  EXPECT_EQ(HexDigitCharacter(11), 'b');
  EXPECT_EQ(HexDigitCharacter(0), '0');
  EXPECT_EQ(HexDigitCharacter(15), 'f');
  EXPECT_EQ(HexDigitValue('F'), 15u);
  EXPECT_EQ(HexDigitValue('a'), 10u);
  EXPECT_EQ(HexDigitValue('7'), 7u);
}

TEST(UText, CStringComparisons) {
  const char* same = "abc";
  EXPECT_EQ(CompareCStrings(same, same), 0);
  EXPECT_LT(CompareCStrings("ab", "abc"), 0);
  EXPECT_GT(CompareCStrings("\xE9", "a"), 0);
  EXPECT_EQ(CompareCStringWithUText("ab", "abc"), -1);
  EXPECT_GT(CompareCStringWithUText("abc", "ab"), 0);
  EXPECT_EQ(CompareCStringWithUText("ab", "ab"), 0);
  EXPECT_EQ(CompareCStringWithUText("b", UText()), 'b');
  EXPECT_EQ(Sign(CompareCStringWithUText("ab", "ac")), -1);
}

}  // namespace
