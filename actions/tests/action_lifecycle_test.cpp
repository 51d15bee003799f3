// The end of actions: the three forms of an action's log line, stopping the running action at
// shutdown and ending it after the restart from the settings it left, removals from the
// relevant-action list, and restart commands found in scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actions/action_entry_list.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "actions/downloads/download_item.h"
#include "actions/downloads/download_manager.h"
#include "agent/core/client_state.h"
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
