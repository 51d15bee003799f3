#include "platform/memory/stringy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string S(const Stringy& s) { return s.IsNull() ? "<null>" : std::string(s.CString(), s.Length()); }

TEST(Stringy, ConstructionNullEmptyAndText) {
  Stringy null;
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.Size(), 0u);
  Stringy empty("");
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.Size(), 1u);
  EXPECT_EQ(S(Stringy(static_cast<const char*>(nullptr))), "<null>");
  EXPECT_EQ(S(Stringy::FromBytes("abc", 0)), "<null>");
  EXPECT_EQ(S(Stringy::FromUText(UText())), "<null>");
  Stringy withNul = Stringy::FromBytes("a\0b", 3);
  EXPECT_EQ(withNul.Size(), 4u);
  EXPECT_EQ(withNul.CharAt(2), 'b');
  EXPECT_THROW(Stringy::FromBytes("x", 0xFFFFFFFFu), StringyLengthTooLong);

  EXPECT_EQ(S(IntToDecimalCString(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(S(IntToDecimalCString(0)), "0");
  Stringy d;
  d.AssignDecimal(4294967295u);
  EXPECT_EQ(S(d), "4294967295");
  d.AssignDecimal64(18446744073709551615ull);
  EXPECT_EQ(S(d), "18446744073709551615");
}

TEST(Stringy, CopiesAcrossTheInlineLimit) {
  for (std::size_t length : {0u, 1u, 126u, 127u, 128u, 129u, 1000u}) {
    std::string text(length, 'x');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    Stringy a(text.c_str());
    Stringy b(a);
    Stringy c;
    c = b;
    EXPECT_EQ(S(b), text) << length;
    EXPECT_EQ(S(c), length ? text : "<null>") << length;  // copy assignment drops an empty text
    Stringy grown(text.c_str());
    grown.AppendText(text.c_str());
    grown.Append(a);
    EXPECT_EQ(S(grown), length ? text + text + text : "") << length;
    c = c;
    EXPECT_EQ(S(c), length ? text : "<null>");
  }
}

TEST(Stringy, AssignAndAppendFromItself) {
  std::string long1(200, 'q');
  Stringy s(long1.c_str());
  s.AssignText(s.CString());
  EXPECT_EQ(S(s), long1);
  s.AssignText(s.CString() + 150);
  EXPECT_EQ(S(s), std::string(50, 'q'));
  s.AppendText(s.CString());
  EXPECT_EQ(S(s), std::string(100, 'q'));
  s.AppendRange(s.Text());
  EXPECT_EQ(S(s), std::string(200, 'q'));
  s.AssignText(nullptr);
  EXPECT_TRUE(s.IsNull());
}

TEST(Stringy, Appending) {
  Stringy s;
  s.AppendChar(0);
  EXPECT_TRUE(s.IsNull());
  s.AppendText("");
  s.AppendText(nullptr);
  s.Append(Stringy(""));
  EXPECT_TRUE(s.IsNull());
  s.AppendChar('a');
  s.AppendRange(UText("bc"));
  EXPECT_EQ(S(s), "abc");
  EXPECT_EQ(S(Stringy::Concat(Stringy("x"), Stringy("y"))), "xy");
  EXPECT_EQ(S(Stringy::ConcatChar(Stringy(), 'z')), "z");
  Stringy empty("");
  empty.AppendText("t");
  EXPECT_EQ(S(empty), "t");
}

TEST(Stringy, AccessAndSearch) {
  Stringy s("hello world");
  EXPECT_EQ(s.CharAt(0), 'h');
  EXPECT_EQ(s.CharAt(s.Size() - 1), 0);
  EXPECT_EQ(s.CharAt(s.Size()), 0);
  EXPECT_EQ(Stringy().CharAt(0), 0);
  EXPECT_EQ(s.Find('o'), 4);
  EXPECT_EQ(s.ReverseFind('o'), 7);
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_EQ(Stringy("").Find('a'), -1);
  EXPECT_EQ(Stringy().ReverseFind('a'), -1);

  EXPECT_TRUE(s.Contains("lo w"));
  EXPECT_TRUE(s.Contains(""));
  EXPECT_FALSE(s.Contains(nullptr));
  EXPECT_TRUE(Stringy().Contains(nullptr));
  EXPECT_FALSE(Stringy().Contains(""));
  EXPECT_FALSE(Stringy().Contains("a"));

  EXPECT_TRUE(s.StartsWith("hell"));
  EXPECT_TRUE(s.StartsWith(""));
  EXPECT_TRUE(s.StartsWith(nullptr));
  EXPECT_FALSE(s.StartsWith("hello world!"));
  EXPECT_FALSE(s.StartsWith("Hell"));
  EXPECT_TRUE(s.StartsWithIgnoringCase("HELLO W"));
  EXPECT_TRUE(s.StartsWithIgnoringCase(Stringy()));
  EXPECT_FALSE(Stringy("ab").StartsWithIgnoringCase("ABC"));
}

TEST(Stringy, Substrings) {
  Stringy s("abcdef");
  EXPECT_EQ(S(s.Mid(2, 3)), "cde");
  EXPECT_EQ(S(s.Mid(-5, 2)), "ab");
  EXPECT_EQ(S(s.Mid(4, 100)), "ef");
  EXPECT_EQ(S(s.Mid(9, 1)), "<null>");
  EXPECT_EQ(S(s.Mid(2, -1)), "<null>");
  EXPECT_EQ(S(s.Mid(3)), "def");
  EXPECT_EQ(S(s.Left(2)), "ab");
  EXPECT_EQ(S(s.Left(99)), "abcdef");
  EXPECT_EQ(S(s.Right(2)), "ef");
  EXPECT_EQ(S(s.Right(-1)), "<null>");
  EXPECT_EQ(S(s.Right(99)), "abcdef");
  EXPECT_EQ(S(Stringy().Mid(0, 3)), "<null>");
  EXPECT_EQ(S(Stringy("/proc/12/ cmd ").AfterLast('/')), "cmd");
  EXPECT_EQ(S(Stringy("a/b").AfterLast(':')), "<null>");
  EXPECT_EQ(S(Stringy("a/").AfterLast('/')), "<null>");
}

TEST(Stringy, TrimReplaceAndCase) {
  Stringy blanks(" \t \r\n ");
  blanks.Trim();
  EXPECT_TRUE(blanks.IsNull());
  Stringy vt(" \v ");
  vt.Trim();
  EXPECT_EQ(S(vt), "\v");
  Stringy left("  a b  ");
  left.TrimLeft();
  EXPECT_EQ(S(left), "a b  ");
  left.Trim();
  EXPECT_EQ(S(left), "a b");
  Stringy empty("");
  empty.TrimLeft();
  EXPECT_TRUE(empty.IsNull());

  Stringy r("a.b.c");
  EXPECT_EQ(r.ReplaceChar('.', '/'), 2);
  EXPECT_EQ(S(r), "a/b/c");
  r.ToUpper();
  EXPECT_EQ(S(r), "A/B/C");
  r.ToLower();
  EXPECT_EQ(S(r), "a/b/c");
}

TEST(Stringy, Comparisons) {
  Stringy null, empty(""), a("a"), b("b"), upperA("A");
  EXPECT_EQ(null.Compare(empty), 0);
  EXPECT_LT(empty.Compare(a), 0);
  EXPECT_GT(a.Compare(null), 0);
  EXPECT_LT(a.Compare(b), 0);
  EXPECT_TRUE(null == empty);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(a == "a");
  EXPECT_TRUE("b" > a);
  EXPECT_TRUE(null == static_cast<const char*>(nullptr));
  EXPECT_TRUE("" == null);
  EXPECT_TRUE(a <= "a" && a >= "a" && a != "b");

  EXPECT_EQ(a.CompareIgnoringCase(upperA), 0);
  EXPECT_LT(Stringy("ab").CompareIgnoringCase(Stringy("ABC")), 0);
  EXPECT_LT(null.CompareIgnoringCase(empty), 0);
  EXPECT_EQ(null.CompareIgnoringCase(null), 0);
  EXPECT_TRUE(a.EqualsIgnoringCase(upperA));
  EXPECT_FALSE(null.EqualsIgnoringCase(null));
  EXPECT_FALSE(null.EqualsIgnoringCase(empty));
  EXPECT_TRUE(empty.EqualsIgnoringCase(Stringy("")));
}

TEST(Stringy, Split) {
  struct Case {
    const char* text;
    int maxCount;
    bool trim;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a,,b,", 100, false, {"a", "<null>", "b", "<null>"}},
      {"a,b,c", 2, false, {"a", "b"}},
      {" a , b ", 10, true, {"a", "b"}},
      {" a , b ", 10, false, {" a ", " b "}},
      {",", 10, false, {"<null>", "<null>"}},
      {"abc", 10, false, {"abc"}},
      {"", 10, false, {}},
      {"a,b", 0, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<Stringy> pieces{Stringy("kept")};
    int n = Stringy::Split(c.text, ',', pieces, c.maxCount, c.trim);
    EXPECT_EQ(n, static_cast<int>(c.pieces.size())) << c.text;
    std::vector<std::string> got;
    for (std::size_t i = 1; i < pieces.size(); ++i) got.push_back(S(pieces[i]));
    EXPECT_EQ(got, c.pieces) << c.text;
    EXPECT_EQ(S(pieces[0]), "kept");
  }
  std::vector<Stringy> none;
  EXPECT_EQ(Stringy::Split(nullptr, ',', none, 5, false), 0);
}

}  // namespace
