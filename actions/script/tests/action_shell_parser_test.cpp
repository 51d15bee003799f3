// The action-script parser over a small command table with the real keywords and ids of the
// commands the parser itself knows: command lines, tokens, bodies and the structure rules.
#include "actions/script/action_shell_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "actions/script/action_syntax_error.h"
#include "actions/script/tests/fixture_command_table.h"
#include "actions/script/tests/script_transcript.h"

using namespace std::string_view_literals;
using script_transcript::RecordingParser;
using Id = ActionCommandId;
using fixture_table::kFixtureTable;
using fixture_table::V;

namespace {


class FixtureTableScript : public testing::TestWithParam<script_transcript::ScriptCase> {};

}  // namespace

TEST_P(FixtureTableScript, GivesItsTranscript) {
  const auto& c = GetParam();
  RecordingParser parser(kFixtureTable);
  EXPECT_EQ(script_transcript::Transcript(parser, c.script, c.assumeTrue), c.transcript);
}

INSTANTIATE_TEST_SUITE_P(ActionShellParser, FixtureTableScript, testing::ValuesIn(script_transcript::Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ActionShellParser, FixtureTableKeepsLongerKeywordsFirst) {
  script_transcript::ExpectLongerKeywordsFirst(kFixtureTable);
}

TEST(ActionShellParser, EmptyScriptLeavesLineAtZero) {
  RecordingParser parser(kFixtureTable);
  UText text("");
  EXPECT_FALSE(parser.ParseCommand(text));
  EXPECT_EQ(parser.LineNumber(), 0);
  EXPECT_EQ(parser.CommandId(), Id::None);
}

TEST(ActionShellParser, CreateFileBodyStartsAfterExactlyOneBreak) {
  struct Case {
    std::string script;
    std::string body;
  };
  const Case cases[] = {
      {"createfile until E\r  text\nE", "  text\nE"},
      {"createfile until E\n  text\nE", "  text\nE"},
      {"createfile until E\r\n  text\nE", "  text\nE"},
      // An LF CR pair is no one break here: the CR opens the body as an empty line.
      {"createfile until E\n\r  text\nE", "\r  text\nE"},
      {"createfile until E", ""},
  };
  for (const Case& c : cases) {
    RecordingParser parser(kFixtureTable);
    UText text(c.script);
    ASSERT_TRUE(parser.ParseCommand(text));
    EXPECT_EQ(parser.CommandId(), Id::CreateFileUntil);
    EXPECT_EQ(text.ToStdString(), c.body) << c.script;
  }
}

TEST(ActionShellParser, BodyLinesCountEveryBreakKindOnce) {
  struct Case {
    std::string script;
    std::uint16_t bodyLines;
    std::string rest;
  };
  const Case cases[] = {
      {"createfile until E\none\r\ntwo\n\rthree\rE\nrun x", 4, "run x"},
      {"createfile until E\n\n\r\n\nE\r\n", 4, ""},
      // The delimiter anywhere inside a longer line ends the body.
      {"createfile until E\nabc\nxxEyy\nE\nrun x", 2, "E\nrun x"},
      {"createfile until E\n\n\r\rE", 3, ""},
  };
  for (const Case& c : cases) {
    RecordingParser parser(kFixtureTable);
    UText text(c.script);
    ASSERT_TRUE(parser.ParseCommand(text));
    std::uint16_t bodyLines = 0;
    parser.SkipCreateFileBody(text, bodyLines);
    EXPECT_EQ(bodyLines, c.bodyLines) << c.script;
    EXPECT_EQ(parser.LineNumber(), 1 + c.bodyLines) << c.script;
    EXPECT_EQ(text.ToStdString(), c.rest) << c.script;
  }
}

TEST(ActionShellParser, FailedBodySkipLeavesCursorAndCountsLinesRead) {
  const std::string script = "createfile until EOF\nline\r\nline\n";
  RecordingParser parser(kFixtureTable);
  UText text(script);
  ASSERT_TRUE(parser.ParseCommand(text));
  const UText before = text;
  std::uint16_t bodyLines = 0;
  try {
    parser.SkipCreateFileBody(text, bodyLines);
    FAIL() << "no failure";
  } catch (const MissingCreateFileEndDelimiter& e) {
    EXPECT_EQ(e.LineNumber(), 3);
    EXPECT_STREQ(e.what(), "Missing 'createfile until' end delimiter in action.");
  }
  EXPECT_EQ(text.begin, before.begin);
  EXPECT_EQ(bodyLines, 2);
}

TEST(ActionShellParser, RequiredVersionIsTheHighestAndSurvivesReset) {
  RecordingParser parser(kFixtureTable);
  EXPECT_EQ(Version::FormatText(parser.RequiredVersion()), "0.0.0.0");
  const std::string first = "run a\nbegin prefetch block\nend prefetch block\nif true\nendif";
  UText text(first);
  while (parser.ParseCommand(text)) {
  }
  EXPECT_EQ(Version::FormatText(parser.RequiredVersion()), "7.2.1.72");
  parser.Reset();
  const std::string second = "override wait\nwait x\ndownload as y";
  text = UText(second);
  while (parser.ParseCommand(text)) {
  }
  EXPECT_EQ(Version::FormatText(parser.RequiredVersion()), "8.2.531.0");
  EXPECT_EQ(parser.LineNumber(), 3);
}

TEST(ActionShellParser, ScriptMarksSurviveResetAndStateDoesNot) {
  RecordingParser parser(kFixtureTable);
  const std::string script = "begin prefetch block\nend prefetch block\nif true\nrestart\nshutdown\naction unlock";
  const std::string transcript = script_transcript::Transcript(parser, script, false);
  EXPECT_EQ(transcript.find('!'), std::string::npos) << transcript;
  EXPECT_TRUE(parser.HasRestart() && parser.HasShutdown() && parser.HasActionLock());
  EXPECT_TRUE(parser.PrefetchBlockSeen());
  EXPECT_EQ(parser.ConditionalDepth(), 1u);
  parser.Reset();
  EXPECT_TRUE(parser.HasRestart() && parser.HasShutdown() && parser.HasActionLock());
  EXPECT_FALSE(parser.PrefetchBlockSeen() || parser.InPrefetchBlock());
  EXPECT_EQ(parser.ConditionalDepth(), 0u);
  EXPECT_EQ(parser.LineNumber(), 0);
  // A fresh script may hold a block again.
  EXPECT_EQ(script_transcript::Transcript(parser, "// again\nbegin prefetch block", false),
            "L1 //=26[again]; L2 begin prefetch block=69[]");
}

TEST(ActionShellParser, DeepConditionalsOutgrowTheInlineEntry) {
  std::string script;
  for (int i = 0; i < 300; ++i) script += i == 150 ? "if false\n" : "if true\n";
  script += "run inner\n";
  for (int i = 0; i < 300; ++i) script += "endif\n";
  script += "run outer";
  RecordingParser parser(kFixtureTable);
  const std::string transcript = script_transcript::Transcript(parser, script, false);
  EXPECT_NE(transcript.find("L301 run=13[inner] skip"), std::string::npos);
  EXPECT_NE(transcript.find("L602 run=13[outer]"), std::string::npos);
  EXPECT_EQ(parser.evaluated.size(), 151u);  // nothing below the false one
  EXPECT_EQ(parser.ConditionalDepth(), 0u);
}

TEST(ActionShellParser, ScriptStringKeepsTheRest) {
  RecordingParser parser(kFixtureTable);
  AutoUString<UTF8> script(UText("if true\r\n\r\nbogus\ncreatefile until E\n x\nE\nrun y"));
  std::uint16_t bodyLines = 0;
  bool prefetch = false;
  bool substitution = false;
  ASSERT_TRUE(parser.ParseScriptCommand(script));
  EXPECT_EQ(script.AsUText().ToStdString(), "bogus\ncreatefile until E\n x\nE\nrun y");
  EXPECT_TRUE(parser.ProcessScriptControlFlow(script, bodyLines, prefetch, substitution, false));
  EXPECT_THROW(parser.ParseScriptCommand(script), UnknownCommand);
  EXPECT_EQ(script.AsUText().ToStdString(), "createfile until E\n x\nE\nrun y");
  ASSERT_TRUE(parser.ParseScriptCommand(script));
  EXPECT_EQ(script.AsUText().ToStdString(), " x\nE\nrun y");
  EXPECT_EQ(parser.LineNumber(), 3);
  ASSERT_FALSE(parser.ProcessScriptControlFlow(script, bodyLines, prefetch, substitution, false));
  EXPECT_EQ(script.AsUText().ToStdString(), " x\nE\nrun y");
}

TEST(ActionShellParser, LookupsHonourEnabledFlagAndWholeWords) {
  const std::array table{
      ActionCommandRow{"runx"sv, Id::RunHidden, 0, 0, 0, V(0, 0, 0, 0)},
      ActionCommandRow{"run"sv, Id::Run, 1, 0, 0, V(0, 0, 0, 0)},
      ActionCommandRow{"wait"sv, Id::Wait, 1, 0, 0, V(0, 0, 0, 0)},
  };
  const ActionCommandRow* row = ActionKeywordTable::FindPrefix(table, "RUNX prog");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->id, Id::Run);
  EXPECT_EQ(ActionKeywordTable::FindPrefix(table, "ru"), nullptr);
  Id id = Id::None;
  EXPECT_TRUE(ActionKeywordTable::Match(table, "RunX", id));  // a hidden row still names its id
  EXPECT_EQ(id, Id::RunHidden);
  EXPECT_TRUE(ActionKeywordTable::Match(table, "WAIT", id));
  EXPECT_EQ(id, Id::Wait);
  EXPECT_FALSE(ActionKeywordTable::Match(table, "wai", id));
  EXPECT_FALSE(ActionKeywordTable::Match(table, "", id));
  // A row with an empty keyword takes every line.
  const std::array catchAll{ActionCommandRow{""sv, Id::Comment, 1, 0, 0, V(0, 0, 0, 0)}};
  RecordingParser parser(catchAll);
  UText text("anything at all\nnext");
  ASSERT_TRUE(parser.ParseCommand(text));
  EXPECT_EQ(parser.ArgumentText().ToStdString(), "anything at all");
  EXPECT_TRUE(ActionKeywordTable::Match(catchAll, "", id));
}

TEST(ActionShellParser, OverrideEndLineNeedsTheWordAndWhitespace) {
  struct Case {
    const char* line;
    const char* word;
    bool ends;
  };
  const Case cases[] = {
      {"wait prog", "wait", true},   {"WAIT\tprog", "wait", true}, {"wait", "wait", false},
      {"waitx prog", "wait", false}, {"wai", "wait", false},       {"Run  x", "RUN", true},
  };
  for (const Case& c : cases) EXPECT_EQ(BeginsWithCommandWord(c.line, c.word), c.ends) << c.line;
}

TEST(ActionTokenCursor, SplitsWithAndWithoutKeptQuotes) {
  struct Case {
    std::string text;
    bool keepQuotes;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"  one two\tthree\r\nfour", false, {"one", "two", "three", "four"}},
      {"\"a phrase\" word", false, {"a phrase", "word"}},
      {"\"a phrase\" word", true, {"\"a phrase\"", "word"}},
      {"\"a phrase\"glued second", true, {"\"a phrase\"glued", "second"}},
      {"\"a phrase\"glued second", false, {"a phrase", "glued", "second"}},
      {"pre\"quoted part\"post", false, {"quoted part", "post"}},
      {"pre\"quoted part\"post x", true, {"pre\"quoted part\"post", "x"}},
      {"\"say \\\"hi\\\" now\" next", true, {"\"say \\\"hi\\\" now\"", "next"}},
      {"\"back\\slash\" x", true, {"\"back\\slash\"", "x"}},
      {"\"unterminated phrase", false, {"unterminated phrase"}},
      {"\"unterminated phrase", true, {"\"unterminated phrase"}},
      {"\"\" after", false, {}},
      {"\x08word", false, {}},
      {"\x08word", true, {}},
      {"first\x08second", false, {"first"}},
      {"", false, {}},
      {" \t\r\n", true, {}},
  };
  for (const Case& c : cases) {
    ActionTokenCursor cursor;
    std::vector<std::string> tokens;
    for (UText t = ActionTokenCursor::First(cursor, c.text, c.keepQuotes); !t.IsEmpty() && tokens.size() < 10;
         t = ActionTokenCursor::Next(cursor, c.keepQuotes))
      tokens.push_back(t.ToStdString());
    EXPECT_EQ(tokens, c.tokens) << "\"" << c.text << "\" keepQuotes " << c.keepQuotes;
  }
}

TEST(ActionTokenCursor, EmptyTokenLeavesCursorInPlace) {
  ActionTokenCursor cursor;
  const std::string text = "word   ";
  EXPECT_EQ(ActionTokenCursor::First(cursor, text, false).ToStdString(), "word");
  const char* at = cursor.position;
  EXPECT_TRUE(ActionTokenCursor::Next(cursor, false).IsEmpty());
  EXPECT_EQ(cursor.position, at);
}
