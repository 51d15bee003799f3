// The action phase's work step over a real content-item list of an action site: the scan and
// what it passes over or removes, a stop mid-scan, one given action, child-UI skipping under
// a settable clock, the restart-only state, the logout delay, a real /bin/sh action run to its
// completion, and the user-interface answers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/action_download_step.h"
#include "actions/action_entry_list.h"
#include "actions/action_gather_hooks.h"
#include "actions/downloads/download_manager.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_work_step.h"
#include "actions/active_action.h"
#include "actions/computer_restart.h"
#include "actions/dashboard_hooks.h"
#include "actions/tests/action_site_test.h"
#include "actions/tests/command_fixture.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/service_run_state.h"
#include "query/eval_context.h"
#include "settings/debug_messages.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/gather/gather_hooks.h"
#include "uichannel/messages/ui_message_queue.h"
#include "xml/mime/media_type.h"

namespace {

namespace AN = ActionNotation;

constexpr std::uint32_t kDue = 0x100000 | 0x80;
constexpr std::int64_t kMinute = 60000000;

std::int64_t& FakeNow() {
  static std::int64_t now = 1000 * kMinute;
  return now;
}
std::int64_t FakeClock() { return FakeNow(); }

// Hears every call the work step makes into the parts above it.
class RecordingServices final : public ActionPhaseServices {
 public:
  bool EvaluateActionState(const ActionEvaluationRequest& request, bool& removeEntry) override {
    evaluated.push_back(request.actionId);
    flaggedSeen.push_back(request.flagged);
    commands.push_back(request.restartCommand);
    forcedSeen.push_back(request.forced);
    completedFlags.push_back(request.completedFlag);
    if (onEvaluate) onEvaluate();
    removeEntry = request.actionId == removeId;
    return request.actionId == takeId;
  }
  bool RestartRequested() override { return restartRequested; }
  void RunRestartOnlyStep(ServiceRunState&) override { ++restartOnlySteps; }
  void EnterRestartOnlyAtScanEnd() override { ++restartOnlyEntries; }
  void RegisterAnsweredRestart(std::int32_t command, std::uint64_t id, bool forced) override {
    registered.push_back({command, id, forced});
  }
  void EndActionAfterUserResponse(std::uint64_t id, std::uint32_t) override { ended.push_back(id); }
  void NoteActionCompleted() override { ++completed; }
  bool StartSelfImposedRestart() override {
    ++selfRestarts;
    return true;
  }
  bool FipsModeFlag() override { return false; }
  void PostPowerEvent(std::uint32_t event, std::int64_t time, std::uint32_t value) override {
    powerEvents.push_back({event, time, value});
  }
  std::int64_t Now() override { return FakeNow(); }

  struct Registered {
    std::int32_t command;
    std::uint64_t id;
    bool forced;
  };
  struct PowerEvent {
    std::uint32_t event;
    std::int64_t time;
    std::uint32_t value;
  };
  std::vector<std::uint64_t> evaluated, ended;
  std::vector<std::uint8_t> flaggedSeen, completedFlags;
  std::vector<bool> forcedSeen;
  std::vector<std::int32_t> commands;
  std::vector<Registered> registered;
  std::vector<PowerEvent> powerEvents;
  std::function<void()> onEvaluate;
  std::uint64_t takeId = 0, removeId = 0;
  bool restartRequested = false;
  int restartOnlySteps = 0, restartOnlyEntries = 0, completed = 0, selfRestarts = 0;
};

std::uint32_t Due(std::uint32_t) { return kDue; }

// Four plain actions, each listed and due.
class WorkStepTest : public action_site_test::ActionSiteTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    MakeActions(4, Due);
    ActionList::Instance().ResetIterator();
    ActionList::Instance().SetFirstScanPending(false);
    InstallActionPhaseServices(&services);
    ActionManager::WorkStep().limiterClock = FakeClock;
    ActionManager::WorkStep().childUiLimiter.reset();
    TheRestartRequest() = ComputerRestartRequest();
    UIDataList drained;
    UIActionQueue::TakeAll(drained);
    TheAgentToUIQueue().TakeAll(drained);
  }
  void TearDown() override {
    InstallActionPhaseServices(nullptr);
    ControlManager::Instance().SetChildUIAcceleration(false);
    ActionManager::WorkStep().childUiLimiter.reset();
    ActionManager::WorkStep().limiterClock = nullptr;
    ActionManager::WorkStep().loopRecord = nullptr;
    TheRestartRequest() = ComputerRestartRequest();
    TheRestartHooks() = RestartHooks();
    SetShutdownCommandLayer(nullptr);
    ActionSiteTest::TearDown();
  }

  bool Listed(std::uint64_t id) {
    for (const ActionEntry& entry : ActionList::Instance().All())
      if (entry.actionId == id) return true;
    return false;
  }
  // Two passes of the work step over a table of cases: each case's action (id 100 + index) is
  // evaluated and kept listed exactly when the case says so, in both passes.
  template <typename Cases>
  void ExpectEvaluatedOverTwoPasses(const Cases& cases, bool keepsListedMark) {
    for (int pass = 0; pass < 2; ++pass) {
      services.evaluated.clear();
      Work();
      for (const auto& c : cases) {
        const std::uint64_t id = 100 + c.index;
        const bool evaluated =
            std::find(services.evaluated.begin(), services.evaluated.end(), id) != services.evaluated.end();
        EXPECT_EQ(evaluated, c.evaluated) << c.name << ", pass " << pass;
        EXPECT_EQ(Listed(id), c.evaluated) << c.name;
        if (keepsListedMark) {
          EXPECT_TRUE(Item(c.index).flagsByte & AdviceItem::kListedMark) << c.name;
        }
      }
    }
  }
  void Work(std::uint64_t actionId = 0, std::int64_t budget = 1000000000) {
    ActionManager::DoWork(nullptr, actionId, budget, record);
  }
  static void Answer(UIDataHolder message) { UIActionQueue::Instance().Push(message); }
  static std::vector<std::int32_t> PostedKinds() {
    UIDataList posted;
    TheAgentToUIQueue().TakeAll(posted);
    std::vector<std::int32_t> kinds;
    for (const UIDataHolder& message : posted) kinds.push_back(message->kind);
    return kinds;
  }

  RecordingServices services;
  ServiceRunState record;
};

using Ids = std::vector<std::uint64_t>;

TEST_F(WorkStepTest, AScanEvaluatesEveryDueEntryInOrderAndStartsOverAtTheHead) {
  ActionList::Instance().SetFirstScanPending(true);
  Work();
  EXPECT_EQ(services.evaluated, (Ids{101, 102, 103, 104}));
  EXPECT_FALSE(ActionList::Instance().FirstScanPending());
  EXPECT_TRUE(ActionList::Instance().Cursor() == ActionList::Instance().All().begin());
  Work();
  EXPECT_EQ(services.evaluated.size(), 8u);
}

TEST_F(WorkStepTest, ABudgetSpentEndsTheScanWhichResumesAtTheNextEntry) {
  Work(0, -1);
  EXPECT_EQ(services.evaluated, (Ids{101}));
  Work(0, -1);
  Work(0, -1);
  EXPECT_EQ(services.evaluated, (Ids{101, 102, 103}));
}

TEST_F(WorkStepTest, AStopMidScanEndsItAtOnceAndTheNextScanResumesAtTheSameEntry) {
  // The stop request cannot be taken back in a process: the stop runs in a child.
  // The child runs the test alone: the action threads of earlier tests must not be forked.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Work(0, -1);
        ControlManager::Instance().RequestStop(1);
        Work();
        const bool stopped = services.evaluated == Ids{101};
        const bool cursorKept = ActionList::Instance().Cursor()->actionId == 102;
        std::_Exit(stopped && cursorKept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WorkStepTest, AGivenActionIdEvaluatesOnlyItsEntryWithItsFlaggedByte) {
  Entry(103).flagged = 1;
  Entry(101).flagged = 1;
  Work(0, -1);
  services.evaluated.clear();
  services.flaggedSeen.clear();
  Work(103);
  EXPECT_EQ(services.evaluated, (Ids{103}));
  EXPECT_EQ(services.flaggedSeen, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(Entry(103).flagged, 0);
  EXPECT_EQ(Entry(101).flagged, 1);
  EXPECT_TRUE(ActionList::Instance().Cursor() == ActionList::Instance().All().begin());
}

TEST_F(WorkStepTest, EntriesHeldBackAreNotEvaluated) {
  struct Case {
    const char* name;
    std::uint16_t flags;
    std::uint8_t code;
    bool offer;
    bool retryHashMismatch;
    bool evaluated;
  } cases[] = {
      {"not constrained", 0, 0, false, true, true},
      {"final code 226", AN::StateBits::Constrained, 226, false, true, false},
      {"final code 213", AN::StateBits::Constrained, 213, false, true, false},
      {"content-kind bit 0x0008", 0x0018, 0, false, true, false},
      {"hash mismatch with the retry on", AN::StateBits::Constrained, 236, false, true, true},
      {"hash mismatch with the retry off", AN::StateBits::Constrained, 236, false, false, false},
      {"cancelled", AN::StateBits::Constrained, 219, false, true, false},
      {"cancelled offer never accepted", AN::StateBits::Constrained, 219, true, true, true},
      {"cancelled offer once accepted", AN::StateBits::Constrained | 0x0100, 219, true, true, false},
      {"waiting for its constraints", AN::StateBits::Constrained, 3, false, true, true},
  };
  for (const Case& c : cases) {
    CoreTests::UseClientSettings({{"_TVKClient_Download_RetryHashMismatch", c.retryHashMismatch ? "1" : "0"}});
    SetNotation(2, c.flags, c.code);
    if (c.offer)
      Item(2).flags |= NotationFlags::Offer;
    else
      Item(2).flags &= ~NotationFlags::Offer;
    services.evaluated.clear();
    Work(102);
    EXPECT_EQ(services.evaluated == Ids{102}, c.evaluated) << c.name;
  }
}

TEST_F(WorkStepTest, AWaitingEntryIsHeldBackUntilItsConditionPasses) {
  struct Case {
    const char* name;
    ActionWaitCode code;
    bool ownSite;
    std::uint16_t notationFlags;
    bool evaluated;
  } cases[] = {
      {"never released", ActionWaitCode::Never, true, 0, false},
      {"its site is loaded", ActionWaitCode::SiteMissing, true, 0, true},
      {"its site is still missing", ActionWaitCode::SiteMissing, false, 0, false},
      {"the notation still waits for a restart", ActionWaitCode::ContentFlag2, true, 0x0002, false},
      {"the notation no longer waits for a restart", ActionWaitCode::ContentFlag2, true, 0, true},
      {"no user-interface session", ActionWaitCode::UISession, true, 0, false},
  };
  for (const Case& c : cases) {
    SetNotation(2, c.notationFlags, 0);
    Entry(102).constraintStatus.RecordFailure(102, static_cast<std::int32_t>(c.code),
                                              c.ownSite ? site->Name() : "GoneSite", "");
    services.evaluated.clear();
    Work(102);
    EXPECT_EQ(services.evaluated == Ids{102}, c.evaluated) << c.name;
    // A released entry's record is cleared; a held one keeps what holds it.
    EXPECT_EQ(Entry(102).constraintStatus.waitCode, c.evaluated ? 0 : static_cast<std::int32_t>(c.code)) << c.name;
  }
}

// A download step that asked to be tried again in ten minutes (its step record's retry
// relevance, which names the local time it was written) holds its action back until then.
TEST_F(WorkStepTest, ADownloadRetryWaitsForItsRelevance) {
  class QueryContextHooks : public AdviceListHooks {
   public:
    InspectorContext* EvaluationContext() override { return &inspectors; }
    EvalContext inspectors;
  } hooks;
  AdviceListHooks::Install(&hooks);
  const auto localText = [](std::int64_t secondsAgo) {
    const std::time_t when = std::time(nullptr) - secondsAgo;
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local);
    return std::string(text);
  };
  for (const auto& [secondsAgo, evaluated] : {std::pair{0, false}, std::pair{9 * 60, false}, std::pair{11 * 60, true}}) {
    ActionStepRecord& step = Entry(102).stepRecord;
    step.retry = true;
    step.detail = ActionManager::TenMinuteRetryRelevance(localText(secondsAgo));
    services.evaluated.clear();
    Work(102);
    EXPECT_EQ(services.evaluated == Ids{102}, evaluated) << secondsAgo;
    EXPECT_EQ(Entry(102).stepRecord.retry, !evaluated) << secondsAgo;
  }
  AdviceListHooks::Install(nullptr);
}

// A download over the size limit leaves a step record naming the limit it was over: the action
// is not evaluated again, pass after pass, until the limit setting changes; then once.
TEST_F(WorkStepTest, ADownloadOverTheSizeLimitWaitsUntilTheLimitChanges) {
  const auto useLimit = [](const char* megabytes) {
    CoreTests::UseClientSettings({{"_TVKClient_Download_SizeLimitMB", megabytes}});
  };
  useLimit("1");
  ActionStepRecord& step = Entry(102).stepRecord;
  step.statusCode = DownloadStepStatus::SizeLimited;
  step.actionId = 102;
  step.command = "1";
  for (int pass = 0; pass < 3; ++pass) {
    services.evaluated.clear();
    Work(102);
    EXPECT_TRUE(services.evaluated.empty()) << "pass " << pass;
  }
  useLimit("2");
  services.evaluated.clear();
  Work(102);
  EXPECT_EQ(services.evaluated, (Ids{102}));
  EXPECT_EQ(Entry(102).stepRecord.statusCode, 0) << "the record that held it is gone";
  EXPECT_EQ(Entry(102).constraintStatus.waitCode, 0);
  services.evaluated.clear();
  Work(102);
  EXPECT_EQ(services.evaluated, (Ids{102})) << "nothing holds it now";
}

TEST_F(WorkStepTest, AnActionHeldForARestartOrALoginWaitsOnItsNotationFlag) {
  for (const auto& [reason, flag] : {std::pair{211, 0x0002}, std::pair{212, 0x0004}}) {
    Entry(102).stepRecord.reasonCode = reason;
    SetNotation(2, static_cast<std::uint16_t>(flag), 0);
    services.evaluated.clear();
    Work(102);
    EXPECT_TRUE(services.evaluated.empty()) << reason;
    SetNotation(2, 0, 0);
    Work(102);
    EXPECT_EQ(services.evaluated, (Ids{102})) << reason;
    EXPECT_EQ(Entry(102).stepRecord.reasonCode, 0) << reason;
    EXPECT_EQ(Entry(102).constraintStatus.waitCode, 0) << reason;
  }
}

TEST_F(WorkStepTest, SkipRulesPassOverEntriesThatStayListed) {
  Entry(101).skip = true;
  Item(2).flags &= ~0x100000u;
  Item(3).flags &= ~0x80u;
  ActionList::Instance().SetFirstScanPending(true);
  Work();
  EXPECT_EQ(services.evaluated, (Ids{104}));
  EXPECT_TRUE(Listed(101) && Listed(102) && Listed(103));
  // Once the first scan reached the end, bit 7 no longer matters.
  services.evaluated.clear();
  Work();
  EXPECT_EQ(services.evaluated, (Ids{103, 104}));
}

TEST_F(WorkStepTest, EntriesThatAreNoLongerActionsOrRelevantLeaveTheList) {
  for (std::uint32_t index = 1; index <= 4; ++index) Item(index).flagsByte |= AdviceItem::kListedMark;
  Item(1).flags &= ~AN::ItemBits::Action;
  Item(3).flags &= ~NotationFlags::Relevant;
  Item(3).flags |= NotationFlags::Offer;
  services.removeId = 104;
  Work();
  EXPECT_EQ(services.evaluated, (Ids{102, 104}));
  EXPECT_FALSE(Listed(101));
  EXPECT_FALSE(Listed(103));
  EXPECT_FALSE(Listed(104));
  EXPECT_TRUE(Listed(102));
  // The listed mark goes with the entry; the content layer's leaf bit stays.
  const struct {
    std::uint32_t index;
    bool listed;
  } marks[] = {{1, false}, {2, true}, {3, false}, {4, false}};
  for (const auto& m : marks) {
    EXPECT_EQ((Item(m.index).flagsByte & AdviceItem::kListedMark) != 0, m.listed) << "item " << m.index;
    EXPECT_TRUE(Item(m.index).flags & AN::ItemBits::Leaf) << "item " << m.index;
  }
  // The client forgets the offer and the action it no longer sees.
  EXPECT_EQ(PostedKinds(), (std::vector<std::int32_t>{11, 12}));
}

TEST_F(WorkStepTest, AnIrrelevantActionWithAPendingRestartStaysAndIsEvaluatedWithItsCommand) {
  Item(2).flags &= ~NotationFlags::Relevant;
  SetNotation(2, AN::StateBits::Bit12 | AN::StateBits::Bit13, 0);
  SetNotation(3, AN::StateBits::Bit12, 0);
  Work();
  EXPECT_EQ(services.evaluated, (Ids{101, 102, 103, 104}));
  EXPECT_EQ(services.commands, (std::vector<std::int32_t>{0, 28, 29, 0}));
}

// An evaluation that registers a restart ends the scan: the next entry is neither evaluated
// nor taken while the restart-only state holds, and the scan goes on there once it ends.
TEST_F(WorkStepTest, ARestartRegisteredMidScanEndsTheScanUntilTheStateEnds) {
  services.takeId = 103;
  services.onEvaluate = [this] {
    if (services.evaluated.back() == 102) ActionManager::State().restartOnly = true;
  };
  Work();
  EXPECT_EQ(services.evaluated, (Ids{101, 102}));
  Work();
  EXPECT_EQ(services.restartOnlySteps, 1);
  EXPECT_EQ(services.evaluated, (Ids{101, 102}));
  ActionManager::State().restartOnly = false;
  Work();
  EXPECT_EQ(services.evaluated, (Ids{101, 102, 103}));
}

// The codes an action ends with hold it back from every later scan; every other code leaves it
// to the evaluation (236 and 219 have rules of their own, above).
TEST_F(WorkStepTest, OnlyTheFinalCodesHoldAnActionBackForGood) {
  const std::set<int> final = {201, 204, 205, 213, 215, 222, 223, 225, 226, 228, 240};
  CoreTests::UseClientSettings({{"_TVKClient_Download_RetryHashMismatch", "1"}});
  for (int code = 0; code < 256; ++code) {
    if (code == 219) continue;
    SetNotation(2, AN::StateBits::Constrained, static_cast<std::uint8_t>(code));
    services.evaluated.clear();
    Work(102);
    EXPECT_EQ(services.evaluated == Ids{102}, final.count(code) == 0) << code;
  }
}

TEST_F(WorkStepTest, ATakenActionEndsTheCall) {
  services.takeId = 102;
  Work();
  EXPECT_EQ(services.evaluated, (Ids{101, 102}));
  EXPECT_EQ(ActionList::Instance().Cursor()->actionId, 103u);
}

TEST_F(WorkStepTest, ARestartAnsweredOkEntersTheRestartOnlyStateAtTheScanEnd) {
  services.restartRequested = true;
  Work(0, -1);
  EXPECT_EQ(services.restartOnlyEntries, 0);
  Work();
  EXPECT_EQ(services.restartOnlyEntries, 1);
}

TEST_F(WorkStepTest, TheRestartOnlyStateDoesNothingElse) {
  ActionManager::State().restartOnly = true;
  Answer(std::make_unique<UIUserLogoutData>());
  Work();
  EXPECT_EQ(services.restartOnlySteps, 1);
  EXPECT_TRUE(services.evaluated.empty());
  EXPECT_FALSE(ActionManager::State().logoutDelayActive);
  EXPECT_TRUE(UIActionQueue::HasPending());
  ActionManager::DoWorkIfIdle(nullptr);
  EXPECT_EQ(services.restartOnlySteps, 1);
}

TEST_F(WorkStepTest, TheIdleStepScansFromTheHeadAndPutsTheCursorBackButNeverFromWithinTheStep) {
  ActionManager::DoWorkIfIdle(nullptr);
  EXPECT_TRUE(services.evaluated.empty()) << "nothing before the loop's first call";
  Work(0, -1);
  ActionManager::DoWorkIfIdle(nullptr);
  EXPECT_EQ(services.evaluated, (Ids{101, 101, 102, 103, 104}));
  EXPECT_EQ(ActionList::Instance().Cursor()->actionId, 102u);
  // A report built during an evaluation reaches the idle step: it does not scan again.
  services.evaluated.clear();
  services.onEvaluate = [] { ActionManager::DoWorkIfIdle(nullptr); };
  Work(103);
  EXPECT_EQ(services.evaluated, (Ids{103}));
}

TEST_F(WorkStepTest, TheLogoutDelayKeepsTheLoopAwakeForItsMinute) {
  Answer(std::make_unique<UIUserLogoutData>());
  Work();
  EXPECT_TRUE(ActionManager::State().logoutDelayActive);
  EXPECT_EQ(ActionManager::State().logoutDelayEnd, FakeNow() + kMinute);
  Work();
  EXPECT_EQ(record.moreWork, 1);
  FakeNow() += kMinute;
  Work();
  EXPECT_FALSE(ActionManager::State().logoutDelayActive);
  EXPECT_EQ(record.moreWork, 0);
}

TEST_F(WorkStepTest, ChildUISkippingNeedsBothAHundredSkipsAndFiveMinutes) {
  ControlManager::Instance().SetChildUIAcceleration(true);
  Entry(102).exempt = true;
  SetNotation(3, AN::StateBits::Constrained, 0);
  Item(3).flags |= NotationFlags::Offer;
  const auto evaluations = [&](std::uint64_t id) {
    return static_cast<int>(std::count(services.evaluated.begin(), services.evaluated.end(), id));
  };
  // Minutes pass but fewer than a hundred skips were made: 101 and 104 are still skipped.
  for (int i = 0; i < 10; ++i) {
    Work();
    FakeNow() += kMinute;
  }
  EXPECT_EQ(evaluations(101), 0);
  EXPECT_EQ(evaluations(104), 0);
  // The exempt entry and the offer waiting for acceptance are never skipped.
  EXPECT_EQ(evaluations(102), 10);
  EXPECT_EQ(evaluations(103), 10);
  // A hundred skips in no time are not enough either.
  ActionManager::WorkStep().childUiLimiter->Reset();
  for (int i = 0; i < 60; ++i) Work();
  EXPECT_EQ(evaluations(101) + evaluations(104), 0);
  FakeNow() += 5 * kMinute;
  services.evaluated.clear();
  Work();
  EXPECT_EQ(services.evaluated, (Ids{101, 102, 103, 104}));
  // The acceleration ends: the limiter starts afresh and skips again when it comes back.
  ControlManager::Instance().SetChildUIAcceleration(false);
  Work();
  EXPECT_EQ(ActionManager::WorkStep().childUiLimiter->SkipCount(), 0u);
  ControlManager::Instance().SetChildUIAcceleration(true);
  services.evaluated.clear();
  Work();
  EXPECT_EQ(services.evaluated, (Ids{102, 103}));
}

std::int32_t ShellSubtype() {
  return MediaType::FindSubtype(MediaType::Find(UText("application")), UText("x-sh"));
}

TEST_F(WorkStepTest, ARunningShellActionIsSteppedCompletedAndItsExitCodeKept) {
  CoreTests::UseEventLog(10);
  ActiveActionSpec spec;
  spec.actionId = 102;
  spec.itemIndex = 2;
  spec.site = site;
  spec.script = "#!/bin/sh\nexit 7\n";
  spec.scriptType = ShellSubtype();
  spec.siteFolder = site->SiteFolder();
  spec.storageFolder = site->SiteFolder();
  ActionManager::State().running = new ActiveAction(std::move(spec));
  {
    ReentrantMutexGuard guard(record.lock);
    record.actionBusy = 1;
    record.actionIdKnown = 1;
    record.actionId = 102;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ActionManager::State().running && std::chrono::steady_clock::now() < deadline) {
    Work();
    if (ActionManager::State().running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(ActionManager::State().running, nullptr);
  EXPECT_EQ(services.completed, 1);
  EXPECT_TRUE(services.evaluated.empty());
  // Nothing of the finished action keeps the loop awake or names it to the user interface.
  EXPECT_EQ(record.actionBusy, 0);
  EXPECT_EQ(record.actionIdKnown, 0);
  EXPECT_EQ(record.actionId, 0u);
  const NotationRecord notation = Notation(2);
  EXPECT_TRUE(AN::Flags(notation) & AN::StateBits::ExitCodeValid);
  EXPECT_EQ(notation.actionWords2[0], 7u);
  EXPECT_NE(CoreTests::ReadFile(CoreTests::EventLogPath()).find("ActionDebugMessage: (action:102) DoWork: Action completed."),
            std::string::npos);
  // The next calls are idle again and scan; the action still answers its question, and once
  // the relevance side has marked its runs used up it leaves the list.
  EXPECT_TRUE(Item(2).flags & AN::ItemBits::Failed);
  SetNotation(2, 0x0800, 0);
  for (int pass = 0; pass < 3; ++pass) {
    services.evaluated.clear();
    Work();
    EXPECT_EQ(services.evaluated, (Ids{101, 103, 104})) << "pass " << pass;
  }
  EXPECT_FALSE(Listed(102));
}

// An action whose script failed before it ran (a badly formed line, a download that failed) is
// made in its ended form: its first step completes it, and the scan goes on with the others.
TEST_F(WorkStepTest, AnActionMadeEndedCompletesAtItsFirstStep) {
  for (const std::uint8_t status : {std::uint8_t{229}, std::uint8_t{236}}) {
    ActionManager::State().running = new ActiveAction(EndedActionSpec{102, 2, 3, status});
    Work();
    ASSERT_EQ(ActionManager::State().running, nullptr) << int(status);
    NotationRecord notation = Notation(2);
    EXPECT_EQ(AN::ConstraintCode(notation), status);
    services.evaluated.clear();
    Work();
    EXPECT_FALSE(services.evaluated.empty()) << int(status);
  }
}

TEST_F(WorkStepTest, AnActionWhoseRunsAreUsedUpLeavesTheListUnlessARestartIsPending) {
  const struct {
    const char* name;
    std::uint32_t index;
    bool ran;
    std::uint16_t state;
    bool evaluated;
  } cases[] = {
      {"never ran", 1, false, 0, true},
      // The item's bit 11 alone is set when a run starts: an action within its reapplication
      // limit is evaluated again.
      {"ran, runs left", 2, true, 0, true},
      {"ran, restart pending", 3, true, 0x0800 | AN::StateBits::Bit12 | AN::StateBits::Bit13, true},
      // The action-state word's 0x0800: the relevance side found its runs used up.
      {"runs used up", 4, true, 0x0800, false},
  };
  for (const auto& c : cases) {
    // Content of version 7, whose runs the relevance side counts against its limit.
    Item(c.index).flags |= AN::ItemBits::Bit14;
    Item(c.index).flagsByte |= AdviceItem::kListedMark;
    if (c.ran) Item(c.index).SetNotationFlag(11, true);
    SetNotation(c.index, c.state, 0);
  }
  ExpectEvaluatedOverTwoPasses(cases, true);
}

// Older content gets no count of its runs: the item's bit 11, set when its run started and
// kept as it ended still relevant, says it ran, and it leaves the list; one that never ran
// and one of version-7 content within its limit are evaluated.
TEST_F(WorkStepTest, AnActionOfOlderContentThatRanLeavesTheList) {
  const struct {
    const char* name;
    std::uint32_t index;
    bool version7;
    bool ran;
    bool evaluated;
  } cases[] = {
      {"older, never ran", 1, false, false, true},
      {"older, ran", 2, false, true, false},
      {"version 7, ran, runs left", 3, true, true, true},
  };
  for (const auto& c : cases) {
    if (c.version7) Item(c.index).flags |= AN::ItemBits::Bit14;
    Item(c.index).flagsByte |= AdviceItem::kListedMark;
    if (c.ran) Item(c.index).SetNotationFlag(11, true);
    SetNotation(c.index, 0, 0);
  }
  ExpectEvaluatedOverTwoPasses(cases, false);
}

TEST_F(WorkStepTest, AnActionCompletingWithARestartMarksItsNotationAndIsEvaluatedWithTheCommand) {
  struct Case {
    const char* name;
    bool groupFlag;
    bool skipRestart;
    std::uint8_t handOn;
    bool evaluated;
    bool delayGiven;
    std::uint8_t completedFlag;
  } cases[] = {
      {"a plain action", false, false, 0, true, true, 1},
      {"the byte handed on is inverted", false, false, 1, true, true, 0},
      {"the group flag leaves the delay unread", true, false, 0, true, false, 1},
      {"the restart is skipped", false, true, 0, false, true, 0},
  };
  for (const Case& c : cases) {
    SetNotation(3, 0, 0);
    services.evaluated.clear();
    services.commands.clear();
    services.forcedSeen.clear();
    services.completedFlags.clear();
    TheRestartRequest() = ComputerRestartRequest();
    ActiveActionSpec spec;
    spec.actionId = 103;
    spec.itemIndex = 3;
    spec.site = site;
    spec.script = "restart 300\n";
    spec.scriptType = static_cast<std::int32_t>(ActionScriptType::ActionScript);
    spec.siteFolder = site->SiteFolder();
    spec.storageFolder = site->SiteFolder();
    spec.groupFlag = c.groupFlag;
    spec.skipRestart = c.skipRestart;
    spec.handOn = c.handOn;
    command_fixture::RecordingContext context;
    spec.commandContext = &context;
    ActionManager::State().running = new ActiveAction(std::move(spec));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ActionManager::State().running && std::chrono::steady_clock::now() < deadline) Work(0, -1);
    ASSERT_EQ(ActionManager::State().running, nullptr) << c.name;
    EXPECT_EQ(TheRestartRequest().restartDelayGiven, c.delayGiven) << c.name;
    EXPECT_EQ(TheRestartRequest().restartDelaySeconds, c.delayGiven ? 300u : 0u) << c.name;
    const std::uint16_t pending = AN::Flags(Notation(3)) & (AN::StateBits::Bit12 | AN::StateBits::Bit13);
    if (!c.evaluated) {
      EXPECT_TRUE(services.evaluated.empty()) << c.name;
      EXPECT_EQ(pending, 0) << c.name;
      EXPECT_FALSE(ActionManager::State().restartOnly) << c.name;
      continue;
    }
    EXPECT_EQ(services.evaluated, (Ids{103})) << c.name;
    EXPECT_EQ(services.commands, (std::vector<std::int32_t>{28})) << c.name;
    EXPECT_EQ(services.forcedSeen, (std::vector<bool>{c.delayGiven})) << c.name;
    EXPECT_EQ(services.completedFlags, (std::vector<std::uint8_t>{c.completedFlag})) << c.name;
    EXPECT_EQ(pending, AN::StateBits::Bit12 | AN::StateBits::Bit13) << c.name;
  }
}

TEST_F(WorkStepTest, AnActionTheGatherTookAwayWaitsForNoDownloads) {
  InstallActionGatherHooks();
  DownloadList downloads;
  downloads.AddNumbered(UText("http://127.0.0.1/x"), UText("10"), UText("sha1:aa11"), UText("x"), true, false);
  ActionEntryList::Instance().AddAction(102, 600000000, downloads, 5, 0);
  ActionEntryList::Instance().AddAction(103, 600000000, downloads, 5, 0);
  ASSERT_TRUE(ActionEntryList::Instance().HasEntryFor(102));
  ClientDownloadManager::Instance().SetDownloadProgress(102, {100, 7, 900, 1});
  ClientDownloadManager::Instance().SetDownloadProgress(103, {100, 7, 900, 1});
  ReplaceGoneActionDownloadRecord(102, *site);
  ForgetGoneActionDownloadProgress(102);
  EXPECT_FALSE(ActionEntryList::Instance().HasEntryFor(102));
  EXPECT_TRUE(ActionEntryList::Instance().HasEntryFor(103));
  // Nor does it keep a progress of its downloads.
  EXPECT_EQ(ClientDownloadManager::Instance().GetDownloadProgress(102).completedBytes, 0u);
  EXPECT_EQ(ClientDownloadManager::Instance().GetDownloadProgress(103).completedBytes, 100u);
  ClientDownloadManager::Instance().RemoveDownloadProgress(103);
  TheGatherHooks() = GatherHooks();
}

struct ShutdownRecorder : ShutdownCommandLayer {
  void Run(const ShutdownCommand& command) override { lines.push_back(command.CommandLine()); }
  std::vector<std::string> lines;
};

// Over the action manager's own restart pieces: the user's OK is recorded, the scan's end enters
// the restart-only state once the answered action is no longer waiting to run, and the next call
// runs the shutdown command and nothing else.
TEST_F(WorkStepTest, ARestartAnsweredOkRunsTheShutdownCommandAfterTheScan) {
  InstallActionPhaseServices(nullptr);
  InstallWorkStepRestartHooks();
  ShutdownRecorder recorder;
  SetShutdownCommandLayer(&recorder);
  SetNotation(2, 0x0200, 0);
  auto answer = std::make_unique<UIActionData>();
  answer->id = 103;
  answer->accepted = true;
  answer->actionKind = 28;
  Answer(std::move(answer));
  Work();
  EXPECT_TRUE(TheRestartRequest().restartRequested);
  EXPECT_EQ(TheRestartRequest().restartActionId, 103u);
  // Action 102 was answered OK and is not constrained: the scan's end waits for it.
  EXPECT_FALSE(ActionManager::State().restartOnly);
  SetNotation(2, 0x0200 | AN::StateBits::Constrained, 3);
  Work();
  EXPECT_TRUE(ActionManager::State().restartOnly);
  EXPECT_FALSE(TheRestartRequest().restartRequested);
  // The step runs the command while the requesting item still asks for a restart.
  Item(3).flags |= 0x100 | 0x1000;
  Work();
  ASSERT_EQ(recorder.lines.size(), 1u);
  EXPECT_EQ(recorder.lines[0], "/usr/sbin/shutdown -y -g60 -i 6 \"Vantor Restart from ActionID 103\"");
  EXPECT_TRUE(ActionManager::State().restartOnly);
  ActionManager::SetRestartOnly(false);
}

// Forced attempts up to the limit: the state ends, the requesting action no longer asks for its
// command but still waits for the restart, and the next scan evaluates it without the command
// and takes up the actions the state held back.
TEST_F(WorkStepTest, AnAbandonedRestartIsNotRegisteredAgainByTheNextScan) {
  CoreTests::UseClientSettings({{"_TVKClient_ActionManager_ForceShutdownAbandonMinutes", "1"}});
  InstallWorkStepRestartHooks();
  ShutdownRecorder recorder;
  SetShutdownCommandLayer(&recorder);
  Item(3).flags |= 0x100 | 0x1000;
  SetNotation(3, AN::StateBits::Constrained | AN::StateBits::Bit12 | AN::StateBits::Bit13, 220);
  RegisterCompletedActionRestart(28, 103, true);
  RunRestartOnlyStep(record);
  ASSERT_EQ(recorder.lines.size(), 1u);
  TheRestartRequest().lastRestartAttempt = 1;
  RunRestartOnlyStep(record);
  EXPECT_EQ(recorder.lines.size(), 1u);
  EXPECT_FALSE(ActionManager::State().restartOnly);
  NotationHandle handle(Item(3));
  EXPECT_EQ(AN::Flags(handle.Get()) & (AN::StateBits::Bit12 | AN::StateBits::Bit13), 0);
  EXPECT_EQ(AN::ConstraintCode(const_cast<NotationRecord&>(handle.Get())), 220);
  services.evaluated.clear();
  services.commands.clear();
  Work();
  EXPECT_EQ(services.evaluated, (Ids{101, 102, 103, 104}));
  EXPECT_EQ(services.commands, (std::vector<std::int32_t>{0, 0, 0, 0}));
}

}  // namespace
