/*
 * Writes command, pause and content-item status lines through the shared Log and compares them
 * with the entries read back from the day's file. The fixture puts a small lookup table in place
 * first, which turns command ids into keywords and action indexes into identities, and names a
 * site as the owner whose heading the entries stand under. The shared Log outlives a test, so
 * teardown undoes both registrations and closes the log.
 */
#include "agent/core/action_status_lines.h"

#include <gtest/gtest.h>

#include <map>

#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/tests/core_test_support.h"
#include "sites/site.h"
#include "sites/site_content.h"

namespace {

using namespace CoreTests;

// Stands in for the action command table and the content-item list, which live in layers
// built on this one.
class TableLookups : public ActionLogLookups {
 public:
  std::optional<std::string> CommandKeyword(std::int32_t id) const override {
    const auto row = commands.find(id);
    if (row == commands.end()) return std::nullopt;
    return row->second;
  }
  std::optional<ActionLineIdentity> ActionAt(std::int32_t index) const override {
    const auto item = actions.find(index);
    if (item == actions.end()) return std::nullopt;
    return item->second;
  }

  std::map<std::int32_t, std::string> commands{{3, "download"}, {7, "wait"}};
  // The first number is the action and the second its group: index 1 is written as
  // "(group:50,action:52)", index 0, which has no group, as "(action:41)". An index with no row,
  // such as -1, leaves the line ending in a space.
  std::map<std::int32_t, ActionLineIdentity> actions{{0, {41, std::nullopt}}, {1, {52, 50}}};
};

class ActionStatusLinesTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The table is a member of the fixture, so TearDown must install null before the fixture goes.
    ActionLogLookups::Install(&lookups);
    site = NewSite(SiteDescriptor(), UText("http://relay.example/actionsite"), UText("actionsite"), UText());
    ActionSiteOwner::Set(site);
  }
  void TearDown() override {
    // Cleared before the site is deleted, so that the owner is not left pointing at a deleted
    // site.
    ActionSiteOwner::Set(nullptr);
    ActionLogLookups::Install(nullptr);
    Site::Delete(site);
    Log::Instance().Close();
  }
  std::vector<std::string> Entries() { return LogEntries(TodaysLogPath()); }

  TableLookups lookups;
  Site* site = nullptr;
};

}  // namespace

// Seven calls leave six entries, because id 99 has no keyword and its line is dropped. A last
// argument of true keeps the command's text out and leaves the keyword alone, as for "wait" at
// index 1.
TEST_F(ActionStatusLinesTest, CommandLinesNameTheCommandAndTheAction) {
  Log& log = Log::Instance();
  log.LogCommandStarted(UText("download http://x/y"), 0, 3, false);
  log.LogCommandSucceeded(UText("wait /bin/true"), 1, 7, true);
  log.LogCommandSucceededWith(UText("exit 0"), UText("wait /bin/true"), -1, 7, false);
  log.LogCommandFailed(UText(), UText("download z"), -1, 3, false);
  log.LogRelevanceSubstitutionFailed(UText("download {x}"), 0, 3, false);
  log.LogCommandStatus(UText(), UText("text"), -1, 3, false);
  log.LogCommandStarted(UText("no such command"), 0, 99, false);
  EXPECT_EQ(Entries(), (std::vector<std::string>{
                           "Command started - download download http://x/y (action:41)",
                           "Command succeeded wait (group:50,action:52)",
                           "Command succeeded (exit 0) wait wait /bin/true ",
                           "Command failed download download z ",
                           "Command failed (Relevance substitution failed) download download {x} (action:41)",
                           "download text ",
                       }));
  EXPECT_NE(ReadFile(TodaysLogPath()).find(" - actionsite (http://relay.example/actionsite)\n"),
            std::string::npos);
}

TEST_F(ActionStatusLinesTest, PausedIsWrittenOnceUntilAnotherStatusLine) {
  struct Case {
    std::vector<bool> paused;  // false: "Not paused"
    std::size_t lines;
  } cases[] = {{{true, true}, 1}, {{true, false, true}, 3}, {{true, true, false, true}, 3}};
  for (const Case& c : cases) {
    // The log remembers a pause across cases. This line ends the one left by the case before,
    // which would otherwise swallow the first "Paused"; the file is then closed and removed so
    // that it is not counted.
    Log::Instance().LogCommandNotPaused(UText("x"), -1, 7, true);
    Log::Instance().Close();
    RemoveLogs();
    for (const bool paused : c.paused) {
      if (paused)
        Log::Instance().LogCommandPaused(UText("x"), -1, 7, true);
      else
        Log::Instance().LogCommandNotPaused(UText("x"), -1, 7, true);
    }
    const std::vector<std::string> entries = Entries();
    EXPECT_EQ(entries.size(), c.lines) << ::testing::PrintToString(c.paused);
    if (!entries.empty()) {
      EXPECT_EQ(entries.front(), "Paused wait ");
    }
    Log::Instance().Close();
  }
}

TEST_F(ActionStatusLinesTest, ContentItemLinesSkipActionStatusItems) {
  LogContentItemStatus(site, {"Install the patch", 1234}, UText("Read - "));
  LogContentItemStatus(site, {"Status Of Action 3", 1235}, UText("Read - "));
  // Without a site the line is only a debug message.
  LogContentItemStatus(nullptr, {"Orphan", 1236}, UText("Deleted - "));
  // The title "Status Of Action 3" keeps the second item out.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Read - Install the patch (tarnel:1234)"}));
}
