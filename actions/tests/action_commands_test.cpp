// The command table of the language: its look-ups, its order rule, and the parser's scripts
// run again over it.
#include "actions/action_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "actions/script/prefix_set.h"
#include "actions/script/tests/script_transcript.h"

using Id = ActionCommandId;

namespace {

class CommandTableScript : public testing::TestWithParam<script_transcript::ScriptCase> {};

}  // namespace

TEST_P(CommandTableScript, GivesItsTranscript) {
  const auto& c = GetParam();
  script_transcript::RecordingParser parser(ActionCommands::Table());
  EXPECT_EQ(script_transcript::Transcript(parser, c.script, c.assumeTrue), c.transcript);
}

INSTANTIATE_TEST_SUITE_P(ActionCommands, CommandTableScript, testing::ValuesIn(script_transcript::Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ActionCommands, LongerKeywordsComeFirst) { script_transcript::ExpectLongerKeywordsFirst(ActionCommands::Table()); }

TEST(ActionCommands, RowsHaveUniqueIdsAndConsistentMarks) {
  std::set<std::uint32_t> ids;
  for (const ActionCommandRow& row : ActionCommands::Table()) {
    const auto id = static_cast<std::uint32_t>(row.id);
    EXPECT_TRUE(ids.insert(id).second) << id;
    EXPECT_EQ(row.enabled, 1);
    EXPECT_TRUE(!row.markB || row.markA) << row.keyword.ToStdString();
    EXPECT_EQ(row.minimumVersion.count, 4u);
    EXPECT_EQ(row.keyword.ToLowerStdString(), row.keyword.ToStdString());
  }
  EXPECT_EQ(ids.size(), 95u);
  EXPECT_EQ(*ids.begin(), 1u);
  EXPECT_EQ(*ids.rbegin(), 96u);
  EXPECT_FALSE(ids.count(81));
}

TEST(ActionCommands, LineLookup) {
  struct Case {
    const char* line;
    std::uint32_t id;
  };
  const Case cases[] = {
      {"DOWNLOAD NOW AS name http://x", 50}, {"download as name", 49},     {"download http://x", 17},
      {"waitdetached prog", 44},             {"wait prog", 14},            {"WaitHidden prog", 61},
      {"runhidden prog", 60},                {"rundetached prog", 43},     {"run prog", 13},
      {"copyx a b", 2},                      {"setting delete \"a\" on", 38}, {"setting \"a\"=\"b\" on", 37},
      {"// note", 26},                       {"regkeydelete64 k", 93},     {"regkeydelete k", 92},
      {"regset64 k", 63},                    {"regset k", 4},              {"script64 x", 65},
      {"script x", 15},                      {"elseif x", 52},             {"else", 53},
      {"plugin store", 94},                  {"folder delete f", 77},      {"binary name folder delete 61", 91},
      {"action launch preference normal-priority", 67},                   {"client restart", 82},
  };
  for (const Case& c : cases) {
    const ActionCommandRow* row = ActionCommands::FindForLine(c.line);
    ASSERT_NE(row, nullptr) << c.line;
    EXPECT_EQ(static_cast<std::uint32_t>(row->id), c.id) << c.line;
  }
  EXPECT_EQ(ActionCommands::FindForLine("frobnicate"), nullptr);
  EXPECT_EQ(ActionCommands::FindForLine(""), nullptr);
}

TEST(ActionCommands, KeywordAndIdLookups) {
  struct Case {
    std::uint32_t id;
    const char* keyword;
  };
  const Case cases[] = {
      {50, "download now as"}, {44, "waitdetached"}, {2, "copy"},    {26, "//"},      {96, "subscribe"},
      {94, "plugin store"},    {81, "unknown"},      {0, "unknown"}, {97, "unknown"}, {1000, "unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ActionCommands::KeywordOf(static_cast<Id>(c.id)).ToStdString(), c.keyword) << c.id;
  Id id = Id::None;
  EXPECT_TRUE(ActionCommands::IdOfKeyword("Download Now As", id));
  EXPECT_EQ(id, Id::DownloadNowAs);
  EXPECT_TRUE(ActionCommands::IdOfKeyword("WAIT", id));
  EXPECT_EQ(id, Id::Wait);
  EXPECT_FALSE(ActionCommands::IdOfKeyword("wait prog", id));
  EXPECT_FALSE(ActionCommands::IdOfKeyword("unknown", id));
}

TEST(StartsWithAnyPrefix, TestsTrimmedTextAgainstTheSet) {
  EXPECT_TRUE(StartsWithAnyPrefix(nullptr, "anything"));
  auto holder = TextMapHolder::Create();
  EXPECT_FALSE(StartsWithAnyPrefix(holder.get(), "anything"));
  holder->Insert("regset");
  holder->Insert("dos ");
  struct Case {
    const char* text;
    bool matches;
  };
  for (const Case c : {Case{"regset \"k\"", true}, Case{"  \tregset64", true}, Case{"RegSet x", false},
                       Case{"dos x", true}, Case{"dos", false}, Case{"", false}})
    EXPECT_EQ(StartsWithAnyPrefix(holder.get(), c.text), c.matches) << c.text;
  holder->Insert("");
  EXPECT_TRUE(StartsWithAnyPrefix(holder.get(), "anything"));
}
