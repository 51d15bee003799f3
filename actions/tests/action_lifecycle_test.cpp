// The end of actions: the three forms of an action's log line, stopping the running action at
// shutdown and ending it after the restart from the settings it left, removals from the
// relevant-action list, and restart commands found in scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/action_entry_list.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "actions/downloads/download_item.h"
#include "actions/downloads/download_manager.h"
#include "actions/tests/recording_report_hooks.h"
#include "actions/tests/action_site_items.h"
#include "agent/core/client_state.h"
#include "inspectors/misc/app_usage_summary.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/tests/content_test_support.h"
#include "testsupport/peer.h"

namespace {

namespace AN = ActionNotation;

TEST(ActionLogText, NamesTheActionTheGroupOrBoth) {
  struct Case {
    ActionKey key;
    const char* line;
  } cases[] = {
      {{12, 0}, "ActionLogMessage: (action:12) went"},
      {{0, 34}, "ActionLogMessage: (group:34) went"},
      {{12, 34}, "ActionLogMessage: (group:34,action12) went"},
      {{0, 0}, ""},
      {{18446744073709551615ull, 0}, "ActionLogMessage: (action:18446744073709551615) went"},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionLogText(c.key, UText("went")), c.line);
}

TEST(FindRestartCommand, TakesTheFirstRestartOrShutdownWithItsDelay) {
  struct Case {
    const char* script;
    bool found;
    std::int32_t id;
    bool hasDelay;
    std::uint32_t delay;
  } cases[] = {
      {"", false, 0, false, 0},
      {"// nothing\nwait /bin/true\n", false, 0, false, 0},
      {"restart\n", true, 28, false, 0},
      {"delete /tmp/x\nshutdown 30\n", true, 29, true, 30},
      {"restart -1\n", true, 28, true, 2147483647u},
      {"restart 99999999999\n", true, 28, true, 2147483647u},
  };
  for (const Case& c : cases) {
    const ScriptRestartCommand found = FindRestartCommand(UText(c.script));
    EXPECT_EQ(found.found, c.found) << c.script;
    EXPECT_EQ(found.commandId, c.id) << c.script;
    EXPECT_EQ(found.hasDelay, c.hasDelay) << c.script;
    EXPECT_EQ(found.delaySeconds, c.delay) << c.script;
  }
}

// One action site with two plain actions.
class LifecycleTest : public ContentTests::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    site->Descriptor().Init(true, 0, UText(), UText(), false);
    AdviceList& list = AdviceList::Instance();
    MessageFile& file = AddFile("actions.fxf");
    list.FindFileFirstIndex(file);
    for (std::uint32_t i = 0; i < 3; ++i) {
      AdviceList::NewItem item;
      item.start = 10 * i;
      item.end = 10 * i + 9;
      item.leaf = i != 0;
      item.id = i == 0 ? 1 : 100 + i;
      list.AppendItem(file, i, item);
      if (item.leaf) list.At(i).flags |= AN::ItemBits::Action;
      NotationRecord record;
      record.Init(item.id, list.At(i).flags, item.start, item.end, 0);
      file.GetNotationFile().Write(record, i);
    }
    ActionList::Instance().Clear();
  }
  void TearDown() override {
    ActionManager::StopActiveAction(false);
    ActionList::Instance().Clear();
    ActionEntryList::Instance().Clear();
    AdviceList::DestroyInstance();
    ContentTest::TearDown();
  }
  ActiveAction* Start(std::uint32_t index, std::uint64_t id) {
    ActiveActionSpec spec;
    spec.actionId = id;
    spec.itemIndex = index;
    spec.site = site;
    spec.scriptType = 0;
    ActionManager::State().running = new ActiveAction(std::move(spec));
    return ActionManager::State().running;
  }
  CoreTests::NewLogEntries log;
};

TEST_F(LifecycleTest, AStopAtShutdownIsEndedAfterTheRestart) {
  log.Take();
  ActiveAction* action = Start(1, 101);
  action->Step();  // an unsupported type: ended, failed, status 226
  ActionManager::StopActiveAction(true);
  EXPECT_FALSE(HasActiveAction());
  EXPECT_EQ(ClientSettings::GetLastActiveActionId(), 101);
  EXPECT_EQ(ClientSettings::GetLastActiveActionFailureReason(), kInterruptedByShutdown);
  EXPECT_TRUE(ClientSettings::GetLastActiveActionFailedState());
  EXPECT_FALSE(ClientSettings::GetLastActiveActionComplete()) << "status 226 is not a complete run";
  ClientSettings::SetLastActiveActionLastWaitExitCode(3, true);

  // The next start ends it from what the settings hold.
  ActionManager::ResetCounter();
  ActionManager::ResumeActiveAction(true, 101);
  EXPECT_EQ(ClientSettings::GetLastActiveActionId(), 0);
  EXPECT_TRUE(ClientSettings::GetLastActiveActionFailedState());
  EXPECT_EQ(ActionManager::GetCounter(), 1u);
  NotationHandle handle(AdviceList::Instance().At(1));
  EXPECT_TRUE(AN::Flags(handle.Get()) & AN::StateBits::ExitCodeValid);
  EXPECT_EQ(handle.Get().actionWords2[0], 3u);
  const std::vector<std::string> lines = log.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ActionLogMessage: (action:101) ending action (client restarted)"),
            lines.end());
}

// After a restart the action is looked for item by item, yielding to the CPU budget every four
// items. Its end marks the usage summary as changed and has every item evaluated afresh.
TEST_F(LifecycleTest, AnActionEndedAfterARestartIsFoundYieldingAndEveryItemIsEvaluatedAfresh) {
  AdviceList& list = AdviceList::Instance();
  MessageFile& file = *list.At(1).file;
  for (std::uint32_t i = 3; i < 13; ++i) {
    AdviceList::NewItem item;
    item.start = 10 * i;
    item.end = 10 * i + 9;
    item.leaf = true;
    item.id = 100 + i;
    list.AppendItem(file, i, item);
    list.At(i).flags |= AN::ItemBits::Action;
    NotationRecord record;
    record.Init(item.id, list.At(i).flags, item.start, item.end, 0);
    file.GetNotationFile().Write(record, i);
  }
  const std::uint32_t used[4] = {7, 8, 9, 10};
  std::copy(used, used + 4, list.At(5).relevanceStamp);
  AppUsageSummary::ResetForTesting();
  ActionManager::State().stateDirtyUnheard = false;
  // Ticks until the action's end begins, which marks the action state changed.
  static int searchTicks;
  searchTicks = 0;
  ClientCpuBudget::Install([] {
    if (!ActionManager::State().stateDirtyUnheard) ++searchTicks;
  });
  ActionManager::ResumeActiveAction(true, 112);
  ClientCpuBudget::Install(nullptr);
  EXPECT_TRUE(ActionManager::State().stateDirtyUnheard) << "the action was found and ended";
  EXPECT_EQ(searchTicks, 3) << "after items 3, 7 and 11";
  EXPECT_TRUE(AppUsageSummary::Instance().RefreshNeeded());
  const std::uint32_t none[4] = {0, 1, 1, 1};
  for (std::uint32_t i = 0; i < list.Count(); ++i)
    EXPECT_TRUE(std::equal(none, none + 4, list.At(i).relevanceStamp)) << i;
}

// The files a completed action leaves in its download folder go to the downloads cache under
// their digest: only entries that were active and still have their file.
TEST_F(LifecycleTest, ACompletedActionsDownloadsStayInTheCache) {
  namespace fs = std::filesystem;
  const std::string storage = CoreTests::StorageFolder();
  ClientDownloadManager& manager = ClientDownloadManager::Instance();
  manager.SetDownloadRoot(FileLocation(storage + "/__Download"));
  const std::string cache = manager.SetFolders(FileLocation(storage + "/__Cache")).NativePath();
  const std::string folder = storage + "/__Download/lab/102";
  fs::create_directories(folder);
  // Entry 1 is there, entry 2 was moved away, entry 3 was not active.
  std::vector<std::string> digests;
  for (int i = 1; i <= 3; ++i) {
    const std::string file = folder + "/" + std::to_string(i);
    CoreTests::WriteFile(file, "bytes " + std::to_string(i));
    const std::string line = TestPeer::Run("sha1sum '" + file + "'");
    digests.push_back(line.substr(0, line.find(' ')));
  }
  fs::remove(folder + "/2");
  auto downloads = std::make_unique<DownloadList>();
  for (int i = 0; i < 3; ++i)
    downloads->AddNumbered(UText("http://127.0.0.1:1/f" + std::to_string(i)), UText("7"), UText("sha1:" + digests[i]),
                           UText("f" + std::to_string(i)), i != 2, false);

  ActiveActionSpec spec;
  spec.actionId = 102;
  spec.itemIndex = 2;
  spec.site = site;
  spec.downloads = std::move(downloads);
  spec.downloadFolderName = "lab";
  ActionManager::State().running = new ActiveAction(std::move(spec));
  ActionManager::ResumeActiveAction(false, 0);
  EXPECT_FALSE(HasActiveAction());
  EXPECT_EQ(CoreTests::ReadFile(cache + "/" + digests[0]), "bytes 1");
  EXPECT_TRUE(fs::exists(folder + "/1")) << "copied, not moved";
  EXPECT_FALSE(fs::exists(cache + "/" + digests[1]));
  EXPECT_FALSE(fs::exists(cache + "/" + digests[2])) << "not an active entry";
  fs::remove_all(storage + "/__Download");
  fs::remove_all(storage + "/__Cache");
}

TEST_F(LifecycleTest, AnActionThatIsNotKeptIsLoggedAsAbortedAndForgotten) {
  log.Take();
  Start(2, 102);
  ActionManager::StopActiveAction(false);
  EXPECT_EQ(ClientSettings::GetLastActiveActionId(), 0);
  const std::vector<std::string> lines = log.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ActionLogMessage: (action:102) ending action (aborted)"),
            lines.end());
  // A restart with no such action ends nothing.
  ActionManager::ResumeActiveAction(true, 999);
  EXPECT_EQ(ClientSettings::GetLastActiveActionId(), 0);
}

TEST_F(LifecycleTest, RemovingARangeStopsTheRunningActionAndShiftsTheRest) {
  ActionList& list = ActionList::Instance();
  list.Add(1, 101);
  list.Add(2, 102);
  ActionEntryList::Instance().AddAction(101, 600000000, DownloadList(), 5, 0);
  Start(1, 101);
  ActionManager::RemoveAction(1, 2);
  EXPECT_FALSE(HasActiveAction());
  ASSERT_EQ(list.All().size(), 1u);
  EXPECT_EQ(list.All().front().actionId, 102u);
  EXPECT_EQ(list.All().front().itemIndex, 1u);
}

// The listed mark on the item's list byte keeps an entry's fetched files when the entry goes; an
// item whose mark was cleared (it left the list for good) has its action folder removed. The
// content layer's leaf bit plays no part.
TEST_F(LifecycleTest, ACancelledEntryRemovesItsDownloadsOnlyWithoutTheListedMark) {
  namespace fs = std::filesystem;
  const std::string storage = CoreTests::StorageFolder();
  ClientDownloadManager& manager = ClientDownloadManager::Instance();
  manager.SetDownloadRoot(FileLocation(storage + "/__Download"));
  manager.SetFolders(FileLocation(storage + "/__Cache"));
  const std::string folder = storage + "/__Download/lab/101";
  struct Case {
    const char* name;
    bool listed;
    bool leaf;
    bool kept;
  } cases[] = {
      {"listed leaf", true, true, true},
      {"listed without the leaf bit", true, false, true},
      {"unlisted leaf", false, true, false},
      {"unlisted without the leaf bit", false, false, false},
  };
  for (const Case& c : cases) {
    fs::create_directories(folder);
    CoreTests::WriteFile(folder + "/file", "x");
    AdviceItem& item = AdviceList::Instance().At(1);
    item.flagsByte = c.listed ? (item.flagsByte | AdviceItem::kListedMark)
                              : static_cast<std::uint8_t>(item.flagsByte & ~AdviceItem::kListedMark);
    item.flags = c.leaf ? (item.flags | AN::ItemBits::Leaf) : (item.flags & ~AN::ItemBits::Leaf);
    ActionList::Instance().Add(1, 101);
    ActionManager::CancelActionDownloads(ActionList::Instance().All().begin());
    EXPECT_TRUE(ActionList::Instance().All().empty()) << c.name;
    EXPECT_EQ(fs::exists(folder + "/file"), c.kept) << c.name;
  }
}

TEST_F(LifecycleTest, ACancelledEntryLeavesTheListAndItsCursors) {
  ActionList& list = ActionList::Instance();
  list.Add(1, 101);
  list.Add(2, 102);
  list.ResetIterator();
  ActionManager::CancelActionDownloads(list.All().begin());
  ASSERT_EQ(list.All().size(), 1u);
  EXPECT_EQ(list.Cursor()->actionId, 102u);
  EXPECT_EQ(list.SavedCursor()->actionId, 102u);
}

}  // namespace

namespace {

// Sub-action 21 (index 3) of the group 20 (index 2) ends.
class GroupEndTest : public ActionSiteItemsTest {
 protected:
  void TearDown() override {
    ActionReportHooks::Install(nullptr);
    ActionSiteItemsTest::TearDown();
  }
  NotationRecord Leader() {
    NotationHandle handle(AdviceList::Instance().At(2));
    return handle.Get();
  }
  CoreTests::NewLogEntries log;
};

TEST_F(GroupEndTest, TheRetryRuleDecidesWhetherTheGroupMayRunAgain) {
  const struct Case {
    const char* name;
    bool flagValue;
    bool flagCondition;
    std::optional<std::uint32_t> retryLimit;
    std::uint8_t code;  // the leader's constraint code before
    std::uint16_t line;
    bool constrained;
    std::uint8_t codeAfter;
    const char* logged;
  } cases[] = {
      {"goes on", false, false, 2, 5, 4, true, 5, nullptr},
      {"condition holds: goes on", true, true, 2, 5, 4, true, 5, nullptr},
      {"retries left", true, false, 2, 5, 3, false, 0, "(group:20,action21) ending group action (retriable)"},
      {"limit equals the tries", true, false, 1, 5, 3, false, 0, "(group:20,action21) ending group action (retriable)"},
      {"a kept code", true, false, 2, 213, 3, true, 213, "(group:20,action21) ending group action (retriable)"},
      {"no header", true, false, std::nullopt, 5, 3, true, 228, "(group:20) ending group action (aborted)"},
      {"no tries left", true, false, 0, 5, 3, true, 228, "(group:20) ending group action (aborted)"},
  };
  for (const Case& c : cases) {
    Store(2, [&](NotationRecord& r) {
      AN::Flags(r) = AN::StateBits::Constrained;
      AN::ConstraintCode(r) = c.code;
      AN::CurrentLine(r) = 3;
      AN::FinalLine(r) = 2;
      AN::ScheduledStartTime(r) = 77;
    });
    Store(3, [](NotationRecord& r) { AN::ActiveCount(r) = 1; });
    log.Take();
    ActionManager::EndGroupAction(3, c.flagValue, c.flagCondition, false, c.retryLimit, false);
    NotationRecord leader = Leader();
    EXPECT_EQ(AN::CurrentLine(leader), c.line) << c.name;
    EXPECT_EQ((AN::Flags(leader) & AN::StateBits::Constrained) != 0, c.constrained) << c.name;
    EXPECT_EQ(AN::ConstraintCode(leader), c.codeAfter) << c.name;
    const bool ended = c.logged != nullptr;
    EXPECT_EQ(AN::ScheduledStartTime(leader), ended ? 0 : 77) << c.name;
    EXPECT_EQ(AN::FinalLine(leader), ended ? 0 : 2) << c.name;
    const std::vector<std::string> lines = log.Take();
    if (ended) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("ActionLogMessage: ") + c.logged), lines.end())
          << c.name;
    }
  }
}

TEST_F(GroupEndTest, TheItemAndItsLeaderAreReportedAndTheFlagUpdated) {
  RelevanceChangeRecorder changes;
  ActionReportHooks::Install(&changes);
  ActionManager::EndGroupAction(3, true, true, true, 2, true, false);
  EXPECT_TRUE(changes.indices.empty()) << "nothing reported unless asked";
  EXPECT_TRUE(AdviceList::Instance().At(3).flags & AN::ItemBits::Failed) << "the flag follows the value";
  ActionManager::EndGroupAction(3, false, false, true, 2, true, true);
  EXPECT_EQ(changes.indices, (std::vector<std::uint32_t>{3, 2}));
  EXPECT_FALSE(AdviceList::Instance().At(3).flags & AN::ItemBits::Failed);
  changes.indices.clear();
  ActionManager::EndGroupAction(1, false, false, false, std::nullopt, true, true);
  EXPECT_EQ(changes.indices, std::vector<std::uint32_t>{1}) << "a plain action has no leader";
}

}  // namespace
