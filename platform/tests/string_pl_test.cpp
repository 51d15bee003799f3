#include "platform/memory/string_pl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringPL, EmptyStringsShareOneBuffer) {
  StringPL a, b = StringPL::FromText(nullptr), c = StringPL::FromText("");
  for (const StringPL* s : {&a, &b, &c}) {
    EXPECT_TRUE(s->UsesSharedEmptyBuffer());
    EXPECT_EQ(s->Capacity(), 1u);
    EXPECT_EQ(s->Length(), 0u);
    EXPECT_STREQ(s->Data(), "");
  }
  EXPECT_EQ(a.Data(), c.Data());
  StringPL copy(a);
  EXPECT_TRUE(copy.UsesSharedEmptyBuffer());
  a.Clear();
  a.ToUpper();
  a.SetLength(0);
  EXPECT_THROW(a.SetLength(1), StringPLOutOfBoundsException);
  EXPECT_EQ(b.Length(), 0u);
  EXPECT_STREQ(StringPLOutOfBoundsException().what(), "StringPLOutOfBoundsException");
}

TEST(StringPL, ConstructionAndAssignment) {
  StringPL s = StringPL::FromText("hello");
  EXPECT_EQ(s.Capacity(), 6u);
  EXPECT_EQ(s.Length(), 5u);
  StringPL bytes = StringPL::FromBytes("ab\0cd", 5);
  EXPECT_EQ(bytes.Length(), 5u);
  EXPECT_EQ(std::string(bytes.Data(), 5), std::string("ab\0\0\0", 5));
  EXPECT_TRUE(StringPL::FromBytes(nullptr, 4).IsEmpty());
  EXPECT_THROW(StringPL::FromBytes("x", 0xFFFFFFFF), StringPLOutOfBoundsException);
  EXPECT_THROW(StringPL::FromBytes("x", 0xFFFFFFF7), StringPLOutOfBoundsException);

  s.Assign(s.Data());
  EXPECT_EQ(s, "hello");
  s.Assign(s.Data() + 3);
  EXPECT_EQ(s, "lo");
  s.Assign(nullptr);
  EXPECT_TRUE(s.UsesSharedEmptyBuffer());
  StringPL t = StringPL::FromText("x");
  t = t;
  EXPECT_EQ(t, "x");
  s = t;
  EXPECT_EQ(s, "x");
  EXPECT_NE(s.Data(), t.Data());

  StringPL c = StringPL::FromText("abc");
  c.Clear();
  EXPECT_EQ(c.Length(), 0u);
  EXPECT_EQ(c.Capacity(), 4u);
  EXPECT_THROW(c.CharAt(0), StringPLOutOfBoundsException);
}

TEST(StringPL, AppendingDoublesTheCapacity) {
  StringPL s;
  s.AppendText(std::string(100, 'a').c_str());
  EXPECT_EQ(s.Capacity(), 128u);
  EXPECT_EQ(s.Length(), 100u);
  s.AppendText(std::string(27, 'b').c_str());
  EXPECT_EQ(s.Capacity(), 128u);
  s.AppendText("c");
  EXPECT_EQ(s.Capacity(), 256u);
  EXPECT_EQ(s.Length(), 128u);
  EXPECT_EQ(s.CharAt(127), 'c');
  s.AppendBytes("de\0f", 4);
  EXPECT_EQ(s.Length(), 130u);
  EXPECT_EQ(StringPL::Concat(StringPL::FromText("x"), "yz"), "xyz");
  StringPL self = StringPL::FromText("ab");
  self.AppendText(self.Data());
  EXPECT_EQ(self, "abab");
}

TEST(StringPL, Substrings) {
  StringPL s = StringPL::FromText("abcdef");
  EXPECT_EQ(s.Mid(2, 3), "cde");
  EXPECT_EQ(s.Mid(4, 100), "ef");
  EXPECT_TRUE(s.Mid(6, 5).IsEmpty());
  EXPECT_THROW(s.Mid(7, 1), StringPLOutOfBoundsException);
  EXPECT_THROW(s.Mid(-1, 1), StringPLOutOfBoundsException);
  EXPECT_THROW(s.Mid(1, -1), StringPLOutOfBoundsException);
  EXPECT_EQ(s.Mid(3), "def");
  EXPECT_EQ(s.Left(2), "ab");
  EXPECT_EQ(s.Left(99), "abcdef");
  EXPECT_EQ(s.Right(2), "ef");
  EXPECT_EQ(s.Right(99), "abcdef");
  EXPECT_THROW(s.Left(-1), StringPLOutOfBoundsException);
  EXPECT_THROW(s.Right(-1), StringPLOutOfBoundsException);
  EXPECT_THROW(s.CharAt(6), StringPLOutOfBoundsException);
  EXPECT_THROW(s.CharAt(-1), StringPLOutOfBoundsException);
}

TEST(StringPL, Searching) {
  StringPL s = StringPL::FromText("Hello hello");
  EXPECT_EQ(s.Find("llo", 0), 2);
  EXPECT_EQ(s.Find("llo", 3), 8);
  EXPECT_EQ(s.Find("", 4), 4);
  EXPECT_EQ(s.Find("x", 0), -1);
  EXPECT_EQ(s.Find("o", 20), -1);
  EXPECT_THROW(s.Find("o", -1), StringPLOutOfBoundsException);
  EXPECT_TRUE(s.Contains("o h"));
  EXPECT_EQ(s.FindIgnoringCase("HELLO", 1), 6);
  EXPECT_TRUE(s.ContainsIgnoringCase("O HE"));
  EXPECT_FALSE(s.ContainsIgnoringCase("hellos"));
  EXPECT_EQ(s.FindChar('l', 4), 8);
  EXPECT_EQ(s.FindChar('z', 0), -1);
  EXPECT_THROW(s.FindChar('l', -1), StringPLOutOfBoundsException);
  EXPECT_TRUE(s.ContainsChar(' '));
  EXPECT_EQ(s.ReverseFindChar('l', 0), 9);
  EXPECT_EQ(s.ReverseFindChar('l', 3), 3);
  EXPECT_EQ(s.ReverseFindChar('H', 0), 0);
}

TEST(StringPL, ReplacingAndCase) {
  StringPL s = StringPL::FromText("aXbxcX");
  s.ReplaceAll("X", "--");
  EXPECT_EQ(s, "a--bxc--");
  EXPECT_EQ(s.Capacity(), 9u);
  s.ReplaceAllIgnoringCase("--", "x");
  s.ReplaceAllIgnoringCase("X", "yX");
  EXPECT_EQ(s, "ayXbyXcyX");
  s.ReplaceAll("", "z");
  EXPECT_EQ(s, "ayXbyXcyX");
  StringPL overlap = StringPL::FromText("aaa");
  overlap.ReplaceAll("aa", "b");
  EXPECT_EQ(overlap, "ba");
  overlap.ReplaceAll("ba", "");
  EXPECT_TRUE(overlap.UsesSharedEmptyBuffer());
  StringPL c = StringPL::FromText("MiXed");
  c.ToUpper();
  EXPECT_EQ(c, "MIXED");
  c.ToLower();
  EXPECT_EQ(c, "mixed");
}

TEST(StringPL, Comparisons) {
  StringPL a = StringPL::FromText("abc"), b = StringPL::FromText("abd");
  EXPECT_LT(a.Compare("abd"), 0);
  EXPECT_EQ(a.CompareIgnoringCase("ABC"), 0);
  EXPECT_TRUE(a.Equals("abc"));
  EXPECT_TRUE(a.EqualsIgnoringCase("aBc"));
  EXPECT_TRUE(a < b && b > a && a <= a && a >= a && a != b && a == a);
  EXPECT_TRUE("abb" < a);
  EXPECT_TRUE("abd" > a);
  EXPECT_TRUE("abc" == a);
  EXPECT_TRUE(a >= "abc" && a <= "abc");
}

TEST(StringPL, PrintfGrowsByDoubling) {
  StringPL s;
  s.Printf("%s", std::string(200, 'p').c_str());
  EXPECT_EQ(s.Length(), 200u);
  EXPECT_EQ(s.Capacity(), 256u);
  s.Printf("%d-%s", 42, "x");
  EXPECT_EQ(s, "42-x");
  EXPECT_EQ(s.Capacity(), 256u);
  StringPL small;
  small.Printf("%s", std::string(63, 'q').c_str());
  // 63 characters need the terminator and a spare byte: 64 is too small.
  EXPECT_EQ(small.Capacity(), 128u);
  small.Printf("%s", "");
  EXPECT_TRUE(small.IsEmpty());
  StringPL exact;
  exact.Printf("%s", std::string(62, 'r').c_str());
  EXPECT_EQ(exact.Capacity(), 64u);
}

}  // namespace
