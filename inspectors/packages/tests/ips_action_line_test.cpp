// Action lines, the quote-aware splitter under them, and setting texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspectors/packages/ips_action_line.h"
#include "inspectors/packages/ips_setting_pieces.h"

namespace {

// The brackets make empty pieces and stray blanks visible: "<a><>" is not "<a>".
std::string Joined(const std::vector<UText>& pieces) {
  std::string text;
  for (const UText& p : pieces) text += "<" + p.ToStdString() + ">";
  return text;
}

// name{value|value}... in map order, after the action name.
std::string Action(const char* line) {
  // Filled by the SplitAttributes call in the next statement, so the loop over it has to come
  // after that call.
  IpsActionAttributes attributes;
  std::string text = "[" + IpsAction::SplitAttributes(line, attributes, " ") + "]";
  for (const auto& [name, values] : attributes) text += name + "{" + Joined(values) + "}";
  return text;
}

}  // namespace

// The rows cover how the three switches interact. Blanks inside stripped quotes are trimmed as
// well, so `" a "` ends as "a", and a quoted empty piece is dropped like any other unless
// keepEmpty is set. An escaped quote neither opens nor closes a quoted stretch, and its backslash
// stays in the piece.
TEST(SplitQuotedText, CutsOutsideQuotesOnly) {
  const struct {
    const char* text;
    const char* separator;
    // In the order of the arguments of SplitQuotedText, except that the quote and escape
    // characters, the same for every row, come before stripQuotes in the call.
    bool trim, keepEmpty, stripQuotes;
    const char* pieces;
  } cases[] = {
      {"a b  c", " ", false, false, false, "<a><b><c>"},
      {"a b  c", " ", false, true, false, "<a><b><><c>"},
      {"a \"b c\" d", " ", false, false, false, "<a><\"b c\"><d>"},
      {"a \"b c\" d", " ", false, false, true, "<a><b c><d>"},
      {"a '\"b' c", " ", false, false, true, "<a><'\"b' c>"},    // only the given quotes count
      {"a \\\"b c", " ", false, false, false, "<a><\\\"b><c>"},  // an escaped quote opens nothing
      {"a \"b \\\" c\" d", " ", false, false, true, "<a><b \\\" c><d>"},
      {"a \"b c d", " ", false, false, true, "<a><\"b c d>"},  // never closed: the rest is one piece
      {"x::y\"::\"::z", "::", false, false, false, "<x><y\"::\"><z>"},
      {"x:\":y", "::", false, false, false, "<x:\":y>"},
      {"  ab  ", "::", true, false, false, "<ab>"},
      {"", " ", false, false, false, "<>"},  // one piece, even empty
      {"a", "ab", false, false, false, "<a>"},
      {" \" a \" ", ",", true, false, true, "<a>"},
      {"\"\",b", ",", true, false, true, "<b>"},
      {"\"\",b", ",", true, true, true, "<><b>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Joined(SplitQuotedText(c.text, c.separator, c.trim, c.keepEmpty, "\"", '\\', c.stripQuotes)), c.pieces)
        << c.text;
  }
}

// A word that is not split comes back whole as the name, quotes included, with an empty value. A
// split word loses the quotes around its value. An empty side still counts as a split, so "a="
// differs from "ab".
TEST(SplitKeyValue, SplitsAtTheFirstEqualsOutsideQuotes) {
  const struct {
    const char* word;
    bool split;
    const char* name;
    const char* value;
  } cases[] = {
      {"a=b", true, "a", "b"},
      {"a==b", true, "a", "=b"},
      {"a=", true, "a", ""},
      {"=b", true, "", "b"},
      {"value=\"one two\"", true, "value", "one two"},
      {"v=\"x=y\"", true, "v", "x=y"},
      {"\"a=b\"", false, "\"a=b\"", ""},
      {"ab", false, "ab", ""},
  };
  for (const auto& c : cases) {
    UText name, value;
    EXPECT_EQ(SplitKeyValue(c.word, name, value), c.split) << c.word;
    EXPECT_EQ(name.ToStdString(), c.name) << c.word;
    EXPECT_EQ(value.ToStdString(), c.value) << c.word;
  }
}

// A repeated name collects its values in line order. In "set a= =b ab" the first word gives a an
// empty value, the second gives the empty name the value b, and "ab" is left out for want of "=";
// the empty name sorts first. The action name is returned only when the line has attributes: "set"
// alone gives an empty one, and in "a=1 b=2" the first word is both action name and attribute.
TEST(IpsAction, SplitsAttributes) {
  const struct {
    const char* line;
    const char* action;
  } cases[] = {
      {"depend fmri=pkg:/a type=require", "[depend]fmri{<pkg:/a>}type{<require>}"},
      {"set name=pkg.summary value=\"one two\"", "[set]name{<pkg.summary>}value{<one two>}"},
      {"set name=a value=\"x \\\" y\" value=z", "[set]name{<a>}value{<x \\\" y><z>}"},
      {"set name=a value=\"x y", "[set]name{<a>}value{<\"x y>}"},  // unclosed: the opening quote stays
      {"depend fmri=a fmri=b", "[depend]fmri{<a><b>}"},
      {"depend  fmri=a   type=require ", "[depend]fmri{<a>}type{<require>}"},
      {"set a= =b ab", "[set]{<b>}a{<>}"},
      {"set", "[]"},
      {"", "[]"},
      {"a=1 b=2", "[a=1]a{<1>}b{<2>}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Action(c.line), c.action) << c.line;
}

// The section ends at the first "]" and its prefix at the first "_", so "authority_a_b" gives
// "authority" and "a_b". ExtraValue is the text between the first and the second "=", and stays
// empty when there is no second one: "n=a=b" has ExtraValue "a" and Value "a=b".
TEST(IpsSettingPieces, ParsesSettingTexts) {
  const struct {
    const char* text;
    const char* fields;  // Section|SectionPrefix|SectionSuffix|Name|ExtraValue|Value
  } cases[] = {
      {"[authority_sample].origin=value1", "authority_sample|authority|sample|origin||value1"},
      {"[authority_a_b].origins=['http://x/']", "authority_a_b|authority|a_b|origins||['http://x/']"},
      // Everything after the first "=" is the value, so a query keeps its "=" signs.
      {"[s].n=a=b", "s|s||n|a|a=b"},
      {"[property].url = http://h/p?a=1&b=2 ", "property|property||url|http://h/p?a|http://h/p?a=1&b=2"},
      {"[s].a].b=v", "s|s||a].b||v"},
      {"abc=def", "bc|bc||||def"},
      {"[CONFIGURATION].version", "CONFIGURATION|CONFIGURATION||version||"},  // no "=": no value
      {"", "|||||"},
  };
  for (const auto& c : cases) {
    IpsSettingPieces pieces;
    pieces.Parse(c.text);
    // The full text is kept as given, with the blanks that the pieces lose.
    EXPECT_EQ(pieces.FullSetting, c.text);
    EXPECT_EQ(pieces.Section + "|" + pieces.SectionPrefix + "|" + pieces.SectionSuffix + "|" + pieces.Name + "|" +
                  pieces.ExtraValue + "|" + pieces.Value,
              c.fields)
        << c.text;
  }
  IpsSettingPieces again;
  again.Parse("[a].b=c");
  // The argument is the very field that Parse also sets, so the value must survive the object
  // being parsed from its own text.
  again.Parse(again.FullSetting);
  EXPECT_EQ(again.Value, "c");
}

// An empty section drops the brackets and the dot along with it. The settings made from set
// actions in the catalog parts have this short form.
TEST(IpsSettingPieces, BuildsFromItsPieces) {
  EXPECT_EQ(IpsSettingPieces("set", "pkg.summary", "a b").FullSetting, "[set].pkg.summary=a b");
  const IpsSettingPieces bare("", "name", "value");
  EXPECT_EQ(bare.FullSetting, "name=value");
  EXPECT_EQ(bare.Name + "|" + bare.Value + "|" + bare.SectionPrefix, "name|value|");
}
