#include "text/strings/log_text.h"

#include <gtest/gtest.h>

#include <string>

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
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(c.text, c.limit), c.logged) << c.text;
  const std::string huge(10 * 1024 * 1024, 'x');
  EXPECT_EQ(Escaped(huge), std::string(kLogTextLimit, 'x') + " ... (10485760 bytes)");
}

}  // namespace
