// The action phase end to end over real parts: an action site whose content file holds real
// action messages, read by the content layer and listed through the action manager's list
// hooks; the work step with the action manager's own services evaluates each action, takes a
// /bin/sh action, steps it to its completion and takes up the restart an action script asks for.
// The actions are signed with openssl smime under a test deployment and checked against it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "actions/action_list.h"
#include "actions/action_list_hooks.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_work_step.h"
#include "actions/active_action.h"
#include "actions/computer_restart.h"
#include "actions/content_action_evaluation.h"
#include "actions/content_action_port.h"
#include "actions/downloads/download_manager.h"
#include "actions/tests/action_site_test.h"
#include "actions/tests/command_fixture.h"
#include "agent/core/control_manager.h"
#include "agent/core/service_run_state.h"
#include "query/eval_context.h"
#include "sites/site.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"
#include "sites/content/relevant_message_fields.h"
#include "sites/content/tests/content_test_support.h"

namespace {

namespace AN = ActionNotation;

// The marks the content layer leaves on an item it loaded from its stored state and evaluated
// in the background (state loaded, the header mark, the background evaluation's mark).
constexpr std::uint32_t kLoadedAndEvaluated = 0x20 | 0x80 | 0x100000;

struct Action {
  std::string itemHeaders;
  std::string type;
  std::string script;
};

// The message of one action: its own headers, a text part and the action part whose entity, of
// the script's type, the operator signed.
std::string ActionMessage(const Action& action) {
  return "Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=rel\r\n" +
         action.itemHeaders +
         "\r\n"
         "--rel\r\nContent-Type: text/plain\r\nSubject: Patch\r\n\r\nInstall it\r\n"
         "--rel\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" +
         action_site_test::SignedScript(action.type, action.script) +
         "\r\n"
         "--rel--\r\n";
}

// The agent's list hooks, with relevance answered by the query tools' evaluation context.
class AgentListHooks final : public ActionManagerListHooks {
 public:
  InspectorContext* EvaluationContext() override { return &inspectors; }
  EvalContext inspectors;
};

// What the report side hears.
class ReportRecorder final : public ActionReportHooks {
 public:
  void MarkActionStateDirty() override { ++dirty; }
  std::string ReadActionResult(std::uint64_t) override { return {}; }
  int dirty = 0;
};

int& ReportRequests() {
  static int requests = 0;
  return requests;
}

struct ShutdownRecorder final : ShutdownCommandLayer {
  void Run(const ShutdownCommand& command) override { lines.push_back(command.CommandLine()); }
  std::vector<std::string> lines;
};

class ActionPhaseTest : public action_site_test::ActionSiteTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    CoreTests::UseEventLog(10);
    AdviceListHooks::Install(&hooks);
    ActionReportHooks::Install(&reports);
    masthead = action_site_test::WriteSigningMasthead();
    InstallActionSignatureCheck(&Site::VerifyActionSignature);
    downloads = std::filesystem::path(CoreTests::StorageFolder()) / "__Download";
    std::filesystem::remove_all(downloads);
    ClientDownloadManager::Instance().SetDownloadRoot(FileLocation(downloads.string()));
    InstallActionCommandContext(&commands);
    InstallActionPhaseServices(nullptr);
    InstallWorkStepRestartHooks();
    ReportRequests() = 0;
    TheRestartHooks().requestImmediateReport = [] { ++ReportRequests(); };
    SetShutdownCommandLayer(&shutdowns);
    TheRestartRequest() = ComputerRestartRequest();
    site->Descriptor().Init(true, 0, UText(), UText(), false);
    KeepDebugLines();
  }
  void TearDown() override {
    ActionSiteTest::TearDown();
    ActionManager::SetRestartOnly(false);
    TheRestartRequest() = ComputerRestartRequest();
    TheRestartHooks() = RestartHooks();
    SetShutdownCommandLayer(nullptr);
    InstallActionCommandContext(nullptr);
    InstallActionSignatureCheck(nullptr);
    ActionReportHooks::Install(nullptr);
    AdviceListHooks::Install(nullptr);
    ActionManager::WorkStep().loopRecord = nullptr;
    std::filesystem::remove(masthead);
    std::filesystem::remove_all(downloads);
  }

  // The site's one content file holding the actions as items 1.., loaded by the content layer
  // and evaluated once; the relevant ones are listed by the list hooks.
  void LoadActions(const std::vector<Action>& actions) {
    std::string text = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
    for (const Action& action : actions) text += "--b\r\n" + ActionMessage(action);
    text += "--b--\r\n";
    MessageFile& file = LoadContentFile("actions.fxf", text);
    AdviceList& list = AdviceList::Instance();
    for (std::uint32_t i = file.firstItemIndex + 1; i < list.Count(); ++i) {
      list.At(i).SetFlagWord(list.At(i).flags | kLoadedAndEvaluated);
      RelevanceResult result;
      EvaluateRelevantMessage(result, i, list.At(i));
      list.UpdateItemRelevance(list.At(i), i, result, false);
    }
    ActionList::Instance().ResetIterator();
  }
  std::uint64_t IdOf(std::uint32_t index) { return Item(index).itemId; }
  bool Constrained(std::uint32_t index, std::uint8_t code) {
    NotationRecord notation = Notation(index);
    return (AN::Flags(notation) & AN::StateBits::Constrained) && AN::ConstraintCode(notation) == code;
  }
  void Work(std::uint64_t actionId = 0, std::int64_t budget = 1000000000) {
    ActionManager::DoWork(nullptr, actionId, budget, record);
  }
  // Calls until no action runs (polled: the script runs on its own thread).
  void WorkWhileRunning() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ActionManager::State().running && std::chrono::steady_clock::now() < deadline) {
      Work();
      if (ActionManager::State().running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(ActionManager::State().running, nullptr);
  }
  static bool Logged(const std::string& line) {
    return CoreTests::ReadFile(CoreTests::EventLogPath()).find(line) != std::string::npos;
  }

  AgentListHooks hooks;
  std::string masthead;
  std::filesystem::path downloads;
  ReportRecorder reports;
  command_fixture::RecordingContext commands;
  ShutdownRecorder shutdowns;
  ServiceRunState record;
};

const Action kNotRelevant{"x-relevant-when: false\r\n", "x-sh", "exit 0"};
const Action kNotActive{"x-relevant-when: true\r\naction-activation-constraint: false\r\n", "x-sh", "exit 0"};

TEST_F(ActionPhaseTest, AShellActionIsTakenSteppedAndCompletedWithItsExitCode) {
  LoadActions({kNotRelevant, {"x-relevant-when: true\r\n", "x-sh", "#!/bin/sh\nexit 7\n"}});
  ASSERT_EQ(ActionList::Instance().All().size(), 1u) << "only the relevant action is listed";
  const std::uint64_t id = IdOf(2);
  Work();
  ASSERT_NE(ActionManager::State().running, nullptr) << "the scan took the action";
  EXPECT_EQ(ActionManager::State().running->ActionId(), id);
  {
    ReentrantMutexGuard guard(record.lock);
    EXPECT_EQ(record.actionId, id) << "the pass record names the running action";
  }
  WorkWhileRunning();
  EXPECT_TRUE(Logged("ActionDebugMessage: (action:" + std::to_string(id) + ") DoWork: Action completed."));
  const NotationRecord notation = Notation(2);
  EXPECT_TRUE(AN::Flags(notation) & AN::StateBits::ExitCodeValid);
  EXPECT_EQ(notation.actionWords2[0], 7u);
  EXPECT_GT(reports.dirty, 0) << "the next report carries the action's state";
  EXPECT_EQ(record.actionId, 0u);
  EXPECT_EQ(record.actionBusy, 0);
  EXPECT_EQ(record.actionIdKnown, 0);
}

TEST_F(ActionPhaseTest, ARestartCommandEntersTheRestartOnlyStateAndRunsTheShutdownCommand) {
  LoadActions({{"x-relevant-when: true\r\n", "x-Tarnel-Windows-Shell", "restart 300"}});
  const std::uint64_t id = IdOf(1);
  // The script fetches nothing: the first pass takes it.
  Work();
  ASSERT_NE(ActionManager::State().running, nullptr);
  WorkWhileRunning();
  EXPECT_TRUE(ActionManager::State().restartOnly);
  EXPECT_TRUE(Constrained(1, 220)) << "the action waits for the restart";
  EXPECT_GT(ReportRequests(), 0) << "the server hears of the restart at once";
  EXPECT_TRUE(TheRestartRequest().restartDelayGiven);
  EXPECT_EQ(TheRestartRequest().restartDelaySeconds, 300u);
  // The restart-only step runs the command while the requesting item still asks for it; the delay
  // the script gave makes it a forced restart.
  Item(1).flags |= 0x100 | 0x1000;
  Work();
  ASSERT_EQ(shutdowns.lines.size(), 1u);
  EXPECT_EQ(shutdowns.lines[0], "/usr/sbin/shutdown -y -g300 -i 6 \"Vantor Restart (Force count:1) from ActionID " +
                                 std::to_string(id) + "\"");
  EXPECT_TRUE(ActionManager::State().restartOnly) << "nothing else runs until the computer restarts";
}

TEST_F(ActionPhaseTest, AStopMidScanResumesAtTheSameEntry) {
  LoadActions({kNotActive, kNotActive, kNotActive});
  // The child runs the test alone: the action threads of earlier tests must not be forked.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Work(0, -1);
        ControlManager::Instance().RequestStop(1);
        Work();
        const bool firstEvaluated = Constrained(1, 1);
        const bool secondUntouched = !Constrained(2, 1);
        const bool cursorKept = ActionList::Instance().Cursor()->itemIndex == 2;
        std::_Exit(firstEvaluated && secondUntouched && cursorKept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The child made its own set-up in the same folder: the content file holds the same bytes
  // under a newer time, which would hold its items back as a rewritten file's.
  MessageFile& file = *Item(1).file;
  file.FileInSync(file.StampOnDisk());
  Work(0, -1);
  EXPECT_TRUE(Constrained(1, 1));
  EXPECT_FALSE(Constrained(2, 1));
  Work(0, -1);
  EXPECT_TRUE(Constrained(2, 1));
  EXPECT_FALSE(Constrained(3, 1));
}

TEST_F(ActionPhaseTest, AGivenActionIdEvaluatesOnlyThatEntry) {
  LoadActions({kNotActive, kNotActive, kNotActive});
  Work(IdOf(3));
  EXPECT_FALSE(Constrained(1, 1));
  EXPECT_FALSE(Constrained(2, 1));
  EXPECT_TRUE(Constrained(3, 1));
  EXPECT_TRUE(ActionList::Instance().Cursor() == ActionList::Instance().All().begin());
}

TEST_F(ActionPhaseTest, TheUsersAnswerDecidesWhetherTheScanTakesTheAction) {
  LoadActions({{"x-relevant-when: true\r\n", "x-sh", "exit 0"}, {"x-relevant-when: true\r\n", "x-sh", "exit 0"}});
  struct Case {
    std::uint32_t index;
    bool accepted;
    bool cancelled;
    bool taken;
  } cases[] = {{1, false, true, false}, {2, true, false, true}};
  for (const Case& c : cases) {
    auto answer = std::make_unique<UIActionData>();
    answer->id = IdOf(c.index);
    answer->accepted = c.accepted;
    answer->cancelled = c.cancelled;
    UIDataHolder holder(std::move(answer));
    UIActionQueue::Instance().Push(holder);
  }
  Work();
  ASSERT_NE(ActionManager::State().running, nullptr);
  EXPECT_EQ(ActionManager::State().running->ActionId(), IdOf(2)) << "the accepted action runs";
  EXPECT_TRUE(AN::Flags(Notation(2)) & 0x0200) << "answered OK";
  EXPECT_TRUE(Constrained(1, 219)) << "the cancelled action is held back";
  WorkWhileRunning();
  Work();
  EXPECT_EQ(ActionManager::State().running, nullptr) << "the cancelled action is not taken later either";
}

}  // namespace
