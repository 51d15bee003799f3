#include "text/strings/log_text.h"

#include <gtest/gtest.h>

#include <string>

#include "text/strings/utf8_validity.h"

namespace {

std::string Escaped(const std::string& text, std::size_t limit = kLogTextLimit) {
  return EscapeLogText(UText(text), limit).AsUText().ToStdString();
}

TEST(LogText, ControlBytesCannotForgeLogLines) {
  const struct {
    std::string text, logged;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\r\nFake: line", "a\\r\\nFake: line"},
      {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
      {"tab\tdel\x7f", "tab\\x09del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(c.text), c.logged);
}

// What a Unicode-aware reader takes for a line break or a reordering, and bytes that would make
// the log invalid UTF-8, are written as escapes; the log stays valid text.
TEST(LogText, UnicodeLineBreaksBidiControlsAndInvalidBytesAreEscaped) {
  const struct {
    std::string text, logged;
  } cases[] = {
      {"a\xc2\x85" "Fake", "a\\u0085Fake"},          // NEL
      {"a\xc2\x80\xc2\x9f", "a\\u0080\\u009f"},  // the ends of the C1 range
      {"a\xc2\xa0" "b", "a\xc2\xa0" "b"},               // no-break space is text
      {"a\xe2\x80\xa8" "Fake", "a\\u2028Fake"},      // LINE SEPARATOR
      {"a\xe2\x80\xa9" "b", "a\\u2029b"},
      {"\xe2\x80\xaa" "a\xe2\x80\xae", "\\u202aa\\u202e"},  // embeddings and overrides
      {"\xe2\x81\xa6\xe2\x81\xa9", "\\u2066\\u2069"},    // isolates
      // the other format characters: LRM, RLM, ALM, zero width space and joiner, BOM, a tag
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c\xe2\x80\x8b\xe2\x80\x8d\xef\xbb\xbf\xf3\xa0\x81\x81",
       "\\u200e\\u200f\\u061c\\u200b\\u200d\\ufeff\\ue0041"},
      {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5"},  // neighbours
      {"a\xc0\x8d" "b", "a\\xc0\\x8db"},              // an overlong CR
      {"a\xe0\x80\x8a", "a\\xe0\\x80\\x8a"},       // an overlong LF in three bytes
      {"\x85\x9b[", "\\x85\\x9b["},                 // lone continuation bytes
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // an encoded surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"bad\xff\xfe", "bad\\xff\\xfe"},
      {"cut\xe2\x80", "cut\\xe2\\x80"},             // a character the text ends inside
      {"\xc3(", "\\xc3("},                          // a lead byte without its continuation
      {"\xf0\x9f\x98\x80 caf\xc3\xa9", "\xf0\x9f\x98\x80 caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    const std::string logged = Escaped(c.text);
    EXPECT_EQ(logged, c.logged) << c.text;
    EXPECT_TRUE(IsValidUTF8(UText(logged))) << c.text;
  }
}

TEST(LogText, ALongTextIsCutAtTheBoundAndNamesItsLength) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string logged;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef ... (7 bytes)"},
      // A character the bound would cut is left out whole.
      {"abcde\xc3\xa9z", 6, "abcde ... (8 bytes)"},
      {"\r\n\r\n", 2, "\\r\\n ... (4 bytes)"},
      {"abcde\xe2\x80\xa8z", 7, "abcde ... (9 bytes)"},
      {"abcde\xff" "z", 6, "abcde\\xff ... (7 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(c.text, c.limit), c.logged) << c.text;
  const std::string huge(10 * 1024 * 1024, 'x');
  EXPECT_EQ(Escaped(huge), std::string(kLogTextLimit, 'x') + " ... (10485760 bytes)");
}

// A whole line is cut at the log's bound only, its text otherwise as it stands (the line's own
// breaks included), before a character that would not fit whole.
TEST(LogText, ALineLongerThanTheLogsBoundIsCutWithItsLength) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string logged;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef ... (7 bytes)"},
      {"a\r\nbcdefg", 6, "a\r\nbcd ... (9 bytes)"},
      {"abcde\xc3\xa9z", 6, "abcde ... (8 bytes)"},
      {"abc\xf0\x9f\x98\x80z", 6, "abc ... (8 bytes)"},
      {"abcdef\xc3\xa9", 6, "abcdef ... (8 bytes)"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutLogLine(UText(c.text), c.limit), c.logged) << c.text;
    EXPECT_EQ(IsOverlongLogLine(UText(c.text), c.limit), c.text.size() > c.limit) << c.text;
  }
  const std::string header = "[" + std::string(10 * 1024 * 1024, 's') + "]";
  EXPECT_EQ(CutLogLine(UText(header)), "[" + std::string(kLogLineLimit - 1, 's') + " ... (10485762 bytes)");
}

}  // namespace
