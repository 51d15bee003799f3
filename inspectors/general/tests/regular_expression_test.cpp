// Regular expressions: the tests of a string against a pattern, the matches and their
// parenthesized parts, the failures with the matcher's texts, and "regex escape".
#include <gtest/gtest.h>

#include <clocale>

#include "relevance/types/tests/evaluation_support.h"
#include "text/charset/client_transcode.h"

namespace {

TEST(RegularExpression, OperatorsTestWhereTheMatchLies) {
  CheckAnswers({
      {"\"abc\" contains regex \"b\"", "boolean: True"},
      {"\"abc\" starts with regex \"b\"", "boolean: False"},
      {"\"abc\" starts with regex \"a\"", "boolean: True"},
      {"\"abc\" = regex \"a.c\"", "boolean: True"},
      {"\"abcd\" = regex \"a.c\"", "boolean: False"},
      {"regex \"a.c\" = \"abc\"", "boolean: True"},
      {"\"xxabc\" ends with regex \"abc\"", "boolean: True"},
      {"\"abcx\" ends with regex \"abc\"", "boolean: False"},
      // Only the first attempt may match at the beginning of a line.
      {"\"cc\" ends with regex \"^c\"", "boolean: False"},
      {"\"c\" ends with regex \"^c\"", "boolean: True"},
      // A later search finds a match that ends at the end where the first did not.
      {"\"abab\" ends with regex \"ab\"", "boolean: True"},
      {"\"aXb\" ends with regex \"a|b\"", "boolean: True"},
      {"\"\" ends with regex \"x*\"", "boolean: True"},
      {"\"ABC\" contains case insensitive regex \"b\"", "boolean: True"},
      {"\"ABC\" contains case insensitive regular expression \"b\"", "boolean: True"},
      {"\"ABC\" contains regex \"b\"", "boolean: False"},
      {"\"ABC\" contains regular expression \"B\"", "boolean: True"},
      // A newline is an ordinary character; the pattern is extended syntax.
      {"\"a%0ab\" contains regex \"a.b\"", "boolean: True"},
      {"\"aaa\" = regex \"a{3}\"", "boolean: True"},
      {"\"x\" = regex \"(x|y)+\"", "boolean: True"},
  });
}

TEST(RegularExpression, InvalidPatternsFailWithTheMatchersText) {
  CheckAnswers({
      {"regex \"[a\"", "Error: Regex Error - Unmatched left bracket."},
      {"regex \"(a\"", "Error: Regex Error - Parenthesis imbalance."},
      {"regex \"a{1\"", "Error: Regex Error - Unmatched {."},
      {"regex \"a{2,1}\"", "Error: Regex Error - Invalid contents of { }."},
      {"regex \"[[:nothing:]]\"", "Error: Regex Error - Invalid character class name."},
      {"regex \"a\\\"", "Error: Regex Error - Trailing backslash."},
      {"regex \"[z-a]\"", "Error: Regex Error - Invalid range end."},
      {"\"x\" contains case insensitive regex \"[a\"", "Error: Regex Error - Unmatched left bracket."},
  });
}

TEST(RegularExpression, APatternYieldsOneValue) {
  CheckAnswers({
      {"number of regexes \"a\"", "integer: 1"},
      {"number of case insensitive regular expressions \"a\"", "integer: 1"},
  });
}

TEST(RegularExpression, EscapeMarksEverySpecialCharacter) {
  CheckAnswers({
      {"regex escape of \"a.b\"", "string: a\\.b"},
      {"regex escape of \"1+1=2\"", "string: 1\\+1=2"},
      {"regex escape of \"abc\"", "string: abc"},
      {"regex escape of \".[]{}()\\*+?|^$,-\"", "string: \\.\\[\\]\\{\\}\\(\\)\\\\\\*\\+\\?\\|\\^\\$\\,\\-"},
      {"\"a.b(c)\" = regex (regex escape of \"a.b(c)\")", "boolean: True"},
      {"\"axb\" = regex (regex escape of \"a.b\")", "boolean: False"},
  });
}

TEST(RegularExpressionMatch, SearchesBeginAfterThePreviousMatchStart) {
  CheckAnswers({
      {"matches (regex \"a+\") of \"aaa\"", "regular expression match: aaa; aa; a"},
      {"matches (regex \"b\") of \"abcb\"", "regular expression match: b; b"},
      {"first matches (regex \"b\") of \"abcb\"", "regular expression match: b"},
      {"start of first match (regex \"b\") of \"abcb\"", "string position: 1"},
      {"(start of it, length of it) of matches (regex \"b\") of \"abcb\"", "( string position, integer ): 1, 1; 3, 1"},
      {"number of matches (regex \"z\") of \"abc\"", "integer: 0"},
      {"number of first matches (regex \"z\") of \"abc\"", "integer: 0"},
      // Empty matches: one at each position of the subject, none past its end.
      {"number of matches (regex \"x*\") of \"ab\"", "integer: 2"},
      {"number of matches (regex \"x*\") of \"\"", "integer: 1"},
      // A match is a substring: its texts before and after it.
      {"preceding text of first match (regex \"c+\") of \"abccd\"", "substring: ab"},
      {"following text of first match (regex \"c+\") of \"abccd\"", "substring: d"},
      {"(first match (regex \"c+\") of \"abccd\") as string", "string: cc"},
      {"matches (case insensitive regex \"B\") of \"abcB\"", "regular expression match: b; B"},
  });
}

TEST(RegularExpressionMatch, PositionsCountCharactersOfTheSubject) {
  CheckAnswers({
      // Within a substring, positions count in the whole text it was cut from.
      {"start of first match (regex \"c\") of (following text of first \"b\" of \"abcabc\")", "string position: 2"},
      {"first matches (regex \"b.\") of (following text of first \"b\" of \"abcabc\")",
       "regular expression match: bc"},
  });
}

TEST(RegularExpressionMatch, ParenthesizedPartsInOrderOfOpening) {
  CheckAnswers({
      {"parenthesized parts of first match (regex \"(a)(b)?\") of \"a\"", "substring: a; "},
      {"number of parenthesized parts of first match (regex \"(a)(b)?\") of \"a\"", "integer: 2"},
      // A subexpression that took no part is empty, at the start of the match.
      {"start of parenthesized part 2 of first match (regex \"x(a)(b)?\") of \"zxa\"", "string position: 1"},
      {"exists parenthesized part 0 of first match (regex \"(a)(b)?\") of \"a\"", "boolean: False"},
      {"exists parenthesized part 3 of first match (regex \"(a)(b)?\") of \"a\"", "boolean: False"},
      {"parenthesized parts of first match (regex \"((a)b)(c)\") of \"xabc\"", "substring: ab; a; c"},
      {"parenthesized part 3 of first match (regex \"((a)b)(c)\") of \"xabc\"", "substring: c"},
      {"start of parenthesized part 1 of first match (regex \"((a)b)(c)\") of \"xabc\"", "string position: 1"},
      {"number of parenthesized parts of first match (regex \"abc\") of \"abc\"", "integer: 0"},
      // Each match keeps its own parts.
      {"parenthesized parts 1 of matches (regex \"([a-z])[0-9]\") of \"a1 b2 c3\"", "substring: a; b; c"},
      {"parenthesized parts of matches (regex \"(k)|(v)\") of \"kv\"", "substring: k; ; ; v"},
  });
}

}  // namespace

namespace {

// Matching runs on the subject in the local text encoding, which the matcher reads in the
// locale's code set; positions come back in characters.
class LocalEncoding : public testing::Test {
 protected:
  void TearDown() override {
    LocalTextEncoding() = saved_;
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
  }
  void Use(const char* name, const char* locale) {
    LocalTextEncoding() = IANANamedTextEncoding(name);
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
  }

 private:
  IANANamedTextEncoding saved_ = LocalTextEncoding();
  std::string savedLocale_ = std::setlocale(LC_CTYPE, nullptr);
};

TEST_F(LocalEncoding, PositionsCountCharactersWhateverTheBytes) {
  // "é" is two bytes in UTF-8, one in Latin-1 (read byte by byte in the C locale).
  Use("UTF-8", "C.UTF-8");
  CheckAnswers({
      {"start of first match (regex \"b\") of \"%c3%a9b\"", "string position: 1"},
      {"matches (regex \"%c3%a9+\") of \"a%c3%a9%c3%a9z\"", "regular expression match: \xc3\xa9\xc3\xa9; \xc3\xa9"},
      {"\"%c3%a9\" = regex \"^.$\"", "boolean: True"},
      {"matches (regex \"%c3%a9*\") of \"%c3%a9\"", "regular expression match: \xc3\xa9"},
  });
  Use("ISO-8859-1", "C");
  CheckAnswers({
      {"start of first match (regex \"b\") of \"%c3%a9b\"", "string position: 1"},
      {"matches (regex \"%c3%a9+\") of \"a%c3%a9%c3%a9z\"", "regular expression match: \xc3\xa9\xc3\xa9; \xc3\xa9"},
  });
}

TEST_F(LocalEncoding, TextTheEncodingCannotHoldFails) {
  Use("US-ASCII", "C");
  EXPECT_TRUE(Evaluate("\"%c3%a9\" contains regex \"a\"").starts_with("Error: CharacterSetResult")) << Evaluate(
      "\"%c3%a9\" contains regex \"a\"");
  EXPECT_TRUE(Evaluate("\"a\" contains regex \"%c3%a9\"").starts_with("Error: CharacterSetResult"));
  EXPECT_EQ(Evaluate("\"abc\" contains regex \"b\""), "boolean: True");
}

}  // namespace
