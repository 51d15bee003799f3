#include "text/format/format_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "L:<bytes>" for literal pieces, "P:<name>" for placeholders.
std::vector<std::string> Pieces(UText text) {
  std::vector<std::string> out;
  for (FormatParser p(text); !p.AtEnd(); p.Advance())
    out.push_back((p.isPlaceholder ? "P:" : "L:") + p.Piece().ToStdString());
  return out;
}

TEST(FormatParser, SplitsLiteralsAndPlaceholders) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Pieces(""), V{});
  EXPECT_EQ(Pieces("a}b"), V{"L:a}b"});
  EXPECT_EQ(Pieces("Client shutdown ({r})"), (V{"L:Client shutdown (", "P:r", "L:)"}));
  EXPECT_EQ(Pieces("{a}{b}"), (V{"P:a", "P:b"}));
  // A "{" inside a name is part of the name.
  EXPECT_EQ(Pieces("{{x}y"), (V{"P:{x", "L:y"}));
  EXPECT_EQ(Pieces("{}"), V{"P:"});
}

TEST(FormatParser, UnclosedBraceIsBadFormatString) {
  EXPECT_THROW(Pieces("abc{"), BadFormatStringError);
  EXPECT_THROW(Pieces("{abc"), BadFormatStringError);
  EXPECT_THROW(Pieces("x{a}y{b"), BadFormatStringError);
}

TEST(FormatParser, EndStateHasNoPiece) {
  FormatParser p("ab");
  p.Advance();
  EXPECT_TRUE(p.AtEnd());
  EXPECT_EQ(p.pieceBegin, nullptr);
  EXPECT_EQ(p.pieceEnd, nullptr);
  EXPECT_FALSE(p.isPlaceholder);
}

TEST(FormatVariableName, ChecksNames) {
  EXPECT_THROW(FormatVariableName::IsEscape(""), ImproperFormatVariableName);
  EXPECT_TRUE(FormatVariableName::IsEscape("_lf"));
  EXPECT_FALSE(FormatVariableName::IsEscape("lf"));
  EXPECT_NO_THROW(FormatVariableName::Check("relay"));
  EXPECT_NO_THROW(FormatVariableName::Check("time_zone2"));
  EXPECT_NO_THROW(FormatVariableName::Check("_crlf"));
  EXPECT_THROW(FormatVariableName::Check("a-b"), ImproperFormatVariableName);
  EXPECT_THROW(FormatVariableName::Check("a b"), ImproperFormatVariableName);
  EXPECT_THROW(FormatVariableName::Check("_nl"), UndefinedFormatVariable);
  EXPECT_THROW(FormatVariableName::Check("_"), UndefinedFormatVariable);
}

TEST(FormatEscapeVariables, SixSortedEntries) {
  auto table = FormatEscapeVariables();
  ASSERT_EQ(table.size(), 6u);
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_TRUE(FormatBindingLess(table[i - 1], table[i]));
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {{"_obrace", "{"}, {"_cbrace", "}"}, {"_cr", "\r"}, {"_crlf", "\r\n"}, {"_lf", "\n"}, {"_tab", "\t"}};
  for (const Case& c : cases) EXPECT_EQ(LookupFormatVariable(c.name, table).ToStdString(), c.value) << c.name;
}

TEST(LookupFormatVariable, ExactNameOnly) {
  FormatBinding table[] = {{"a", "1"}, {"ab", "2"}, {"b", "3"}};
  EXPECT_EQ(LookupFormatVariable("ab", table).ToStdString(), "2");
  EXPECT_THROW(LookupFormatVariable("c", table), UndefinedFormatVariable);
  EXPECT_THROW(LookupFormatVariable("", table), UndefinedFormatVariable);
  EXPECT_THROW(LookupFormatVariable("a", std::span<const FormatBinding>()), UndefinedFormatVariable);
}

}  // namespace
