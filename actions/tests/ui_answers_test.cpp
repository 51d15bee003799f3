// The user-interface client's answers as the work step handles them, one table row per kind of
// message, over a real content-item list, the real history database (read back with sqlite3),
// the client settings of a temporary root and the client log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "actions/action_entry_list.h"
#include "actions/action_history_db.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_work_step.h"
#include "actions/dashboard_hooks.h"
#include "actions/tests/action_site_test.h"
#include "agent/core/client_state.h"
#include "agent/core/service_run_state.h"
#include "settings/debug_messages.h"
#include "sites/content/tests/content_test_support.h"
#include "testsupport/peer.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

namespace AN = ActionNotation;

constexpr std::int64_t kNow = 1700000000000000;

struct PageCall {
  std::string href, tabId;
  std::uint32_t clientId;
};
std::vector<PageCall>& PageCalls() {
  static std::vector<PageCall> calls;
  return calls;
}
void RecordPages(UText href, UText tabId, std::uint32_t clientId) {
  PageCalls().push_back({href.ToStdString(), tabId.ToStdString(), clientId});
}

class QuietLogger : public ActionHistoryLogger {
 public:
  void Log(const std::string&) override {}
};

class AnswerServices final : public ActionPhaseServices {
 public:
  void RegisterAnsweredRestart(std::int32_t command, std::uint64_t id, bool forced) override {
    registered.push_back(std::to_string(command) + " " + std::to_string(id) + (forced ? " forced" : ""));
  }
  void EndActionAfterUserResponse(std::uint64_t id, std::uint32_t) override { ended.push_back(id); }
  void PostPowerEvent(std::uint32_t event, std::int64_t time, std::uint32_t value) override {
    power.push_back(std::to_string(event) + "@" + std::to_string(time) + ":" + std::to_string(value));
  }
  std::int64_t Now() override { return kNow; }

  std::vector<std::string> registered, power;
  std::vector<std::uint64_t> ended;
};

// A wrong class for its kind code.
class Impostor : public UIData {
 public:
  explicit Impostor(UIKind kind) : UIData(kind) {}
};

std::uint32_t OfferAtThree(std::uint32_t i) { return i == 3 ? NotationFlags::Offer : 0; }

// Action 102 at item 2 (an offer at item 3, 103), listed; the history database open.
class UIAnswersTest : public action_site_test::ActionSiteTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    MakeActions(3, OfferAtThree);
    ActionList::Instance().All().pop_front();
    services = AnswerServices();
    InstallActionPhaseServices(&services);
    PageCalls().clear();
    TheDashboardHooks().evaluateDashboardPages = RecordPages;
    char name[] = "/tmp/tvk_ui_answers_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    historyFolder = name;
    ActionHistoryDB::ResetIntegrityCheck();
    SharedActionHistory().reset(new ActionHistoryDB(
        ActionHistoryDB::Open(FileLocation::FromNativePath((historyFolder + "/ActionHistory.db").c_str()), logger)));
    UIDataList drained;
    UIActionQueue::TakeAll(drained);
    log.Take();
  }
  void TearDown() override {
    SharedActionHistory().reset();
    std::filesystem::remove_all(historyFolder);
    TheDashboardHooks().evaluateDashboardPages = nullptr;
    InstallActionPhaseServices(nullptr);
    ActionSiteTest::TearDown();
  }

  std::string Responses() {
    SharedActionHistory().reset();
    const std::string rows = TestPeer::Run("sqlite3 '" + historyFolder +
                                           "/ActionHistory.db' 'select ActionID,TotalActiveCount,Response,UserName "
                                           "from ACTION_USER_RESPONSE_HISTORY order by ActionID'");
    return rows;
  }
  void Handle(std::vector<UIDataHolder> messages) {
    for (UIDataHolder& message : messages) UIActionQueue::Instance().Push(message);
    ActionManager::HandleUIAnswers();
  }
  void Handle(UIDataHolder message) {
    std::vector<UIDataHolder> one;
    one.push_back(std::move(message));
    Handle(std::move(one));
  }

  AnswerServices services;
  QuietLogger logger;
  std::string historyFolder;
  CoreTests::NewLogEntries log;
};

std::unique_ptr<UIOfferData> Offer(std::uint64_t id) {
  auto offer = std::make_unique<UIOfferData>();
  offer->id = id;
  offer->respondingUser = UText("ann");
  return offer;
}

std::unique_ptr<UIActionData> ActionAnswer(std::uint64_t id) {
  auto answer = std::make_unique<UIActionData>();
  answer->id = id;
  answer->respondingUser = UText("bob");
  return answer;
}

TEST_F(UIAnswersTest, AnAcceptedOfferIsMarkedRecordedAndEnded) {
  SetNotation(3, AN::StateBits::Constrained, 0);
  Entry(103).skip = true;
  auto offer = Offer(103);
  offer->accepted = true;
  offer->fromChildUI = true;
  Handle(std::move(offer));
  const NotationRecord notation = Notation(3);
  EXPECT_EQ(AN::Flags(notation) & (0x0100 | 0x0400 | AN::StateBits::Constrained), 0x0100 | 0x0400);
  EXPECT_TRUE(AdviceList::Instance().At(3).flags & (1u << 21));
  EXPECT_FALSE(Entry(103).skip);
  EXPECT_TRUE(Entry(103).exempt);
  EXPECT_TRUE(Entry(103).offerTaken) << "its download step verifies at the accepted offer's pace";
  EXPECT_TRUE(SawDebug("Offer accepted by user"));
  EXPECT_EQ(services.ended, (std::vector<std::uint64_t>{103}));
  EXPECT_EQ(Responses(), "103|1|0|ann\n");
}

TEST_F(UIAnswersTest, AnOfferAnswerWithAnErrorSetsCode225AndIsNotEnded) {
  auto offer = Offer(103);
  offer->accepted = true;
  offer->deliveryFailed = 4;
  Handle(std::move(offer));
  const NotationRecord notation = Notation(3);
  EXPECT_TRUE(AN::Flags(notation) & AN::StateBits::Constrained);
  EXPECT_EQ(notation.actionByte1, 225);
  EXPECT_TRUE(services.ended.empty());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"ActionLogMessage: (action:103) user interface error number: 4"}));
}

TEST_F(UIAnswersTest, ActionAnswersSetTheirCodesFlagsAndResponses) {
  struct Case {
    const char* name;
    std::function<void(UIActionData&)> fill;
    std::uint16_t initialFlags;
    std::uint16_t flagsSet;
    std::uint16_t flagsClear;
    std::uint8_t code;  // 0: not constrained by the answer
    const char* debug;
    const char* responses;
    std::vector<std::string> registered;
    std::vector<std::uint64_t> ended;
  } cases[] = {
      {"cancelled", [](UIActionData& a) { a.declined = true; }, 0, 0x0400 | AN::StateBits::Constrained, 0, 219,
       "Action cancelled by user", "102|1|1|bob\n", {}, {}},
      {"cancelled restart", [](UIActionData& a) { a.cancelled = true; a.actionKind = 28; },
       AN::StateBits::Bit12 | AN::StateBits::Bit13, 0x0400 | AN::StateBits::Constrained,
       AN::StateBits::Bit12 | AN::StateBits::Bit13, 221, "Action cancelled by user", "", {}, {}},
      {"ok", [](UIActionData& a) { a.accepted = true; }, 0, 0x0400 | 0x0200, AN::StateBits::Constrained, 0,
       "Action OK with user", "102|1|0|bob\n", {}, {102}},
      {"ok silent without a user", [](UIActionData& a) { a.accepted = true; a.noUserInterface = true;
                                                         a.respondingUser = UText(""); },
       0, 0x0400 | 0x0200, 0, 0, "Action OK with user", "", {}, {102}},
      {"ok restart forced", [](UIActionData& a) { a.accepted = true; a.actionKind = 29; a.forceRun = true; }, 0,
       0x0400, 0x0200, 0, nullptr, "", {"29 102 forced"}, {}},
      {"group filter", [](UIActionData& a) { a.accepted = true; a.groupFilterSatisfied = true; }, 0, 0x0400,
       0x0200, 0, "Action group filter satisfied", "", {}, {}},
      {"error", [](UIActionData& a) { a.accepted = true; a.failure = 3; }, 0, AN::StateBits::Constrained, 0x0400,
       225, nullptr, "", {}, {}},
  };
  for (Case& c : cases) {
    SetNotation(2, c.initialFlags, 0);
    Entry(102).skip = true;
    auto answer = ActionAnswer(102);
    c.fill(*answer);
    Handle(std::move(answer));
    const NotationRecord notation = Notation(2);
    EXPECT_EQ(AN::Flags(notation) & c.flagsSet, c.flagsSet) << c.name;
    EXPECT_EQ(AN::Flags(notation) & c.flagsClear, 0) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(notation.actionByte1, c.code) << c.name;
    }
    EXPECT_FALSE(Entry(102).skip) << c.name;
    if (c.debug) {
      EXPECT_TRUE(SawDebug(c.debug)) << c.name;
    }
    EXPECT_EQ(services.registered, c.registered) << c.name;
    EXPECT_EQ(services.ended, c.ended) << c.name;
    EXPECT_EQ(Responses(), c.responses) << c.name;
    if (std::string(c.name) == "group filter") {
      EXPECT_TRUE(Entry(102).groupFilterMark);
      EXPECT_EQ(Entry(102).groupFilterTime, kNow);
    }
    // Each answer meets a fresh action.
    TearDown();
    SetUp();
  }
}

TEST_F(UIAnswersTest, ACancelledOfferRequestLosesItsAcceptance) {
  SetNotation(3, 0x0100, 0);
  auto answer = ActionAnswer(103);
  answer->cancelled = true;
  Handle(std::move(answer));
  EXPECT_EQ(AN::Flags(Notation(3)) & 0x0100, 0);
  EXPECT_EQ(Notation(3).actionByte1, 219);
}

TEST_F(UIAnswersTest, SettingsTimesAndSessionKinds) {
  auto remind = std::make_unique<UIRemindTimeData>();
  remind->remindTime = DateTime::FromMicroseconds(1700000123000000, ZoneOffset());
  std::vector<UIDataHolder> messages;
  messages.push_back(std::move(remind));
  messages.push_back(std::make_unique<UIRemindIntervalData>(7200000000));
  messages.push_back(std::make_unique<UISetRunAtTimeData>(kNow + 5, 102));
  auto login = std::make_unique<UIUserLoginData>();
  login->userName = UText("ann");
  messages.push_back(std::move(login));
  auto ended = std::make_unique<UISessionErrorData>();
  ended->userName = UText("ann");
  messages.push_back(std::move(ended));
  for (std::uint32_t kind : {1u, 2u, 3u}) {
    auto error = std::make_unique<UIErrorMessageData>();
    error->errorCode = kind;
    error->debugString = UText("text " + std::to_string(kind));
    messages.push_back(std::move(error));
  }
  auto activity = std::make_unique<UIActivityTracking>();
  activity->eventType = 101;
  activity->eventTime = 55;
  activity->channelTag = 9;
  messages.push_back(std::move(activity));
  auto ignored = std::make_unique<UIActivityTracking>();
  ignored->eventType = 103;
  messages.push_back(std::move(ignored));
  messages.push_back(std::make_unique<UIActivityTrackingLogOff>(4));
  messages.push_back(std::make_unique<UIActivityTrackingLogOn>(5));
  messages.push_back(std::make_unique<UIUserLogoutData>());
  Handle(std::move(messages));

  EXPECT_EQ(ClientSettings::GetPostponedActionRemindTime(), 1700000123000000);
  EXPECT_EQ(ClientSettings::GetPostponedActionRemindIntervalSeconds(), 7200u);
  NotationRecord runAt = Notation(2);
  EXPECT_EQ(AN::ScheduledStartTime(runAt), kNow + 5);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"User interface process started for user 'ann'",
                                                  "User interface session ended for user 'ann'",
                                                  "UI FontError -- text 1", "TranscodeError -- text 2"}));
  EXPECT_EQ(services.power, (std::vector<std::string>{"101@55:9", "104@" + std::to_string(kNow) + ":4",
                                                      "103@" + std::to_string(kNow) + ":5"}));
  EXPECT_TRUE(ActionManager::State().logoutDelayActive);
  EXPECT_EQ(ActionManager::State().logoutDelayEnd, kNow + 60000000);
}

TEST_F(UIAnswersTest, TwoPageRequestsEvaluateThePagesOnceWithTheLast) {
  std::vector<UIDataHolder> messages;
  for (const char* href : {"first.html", "second.html"}) {
    auto load = std::make_unique<UILoadRequestData>();
    load->href = UText(href);
    load->tabId = UText("tab");
    load->clientId = 3;
    messages.push_back(std::move(load));
  }
  Handle(std::move(messages));
  ASSERT_EQ(PageCalls().size(), 1u);
  EXPECT_EQ(PageCalls()[0].href, "second.html");
  EXPECT_EQ(PageCalls()[0].tabId, "tab");
  EXPECT_EQ(PageCalls()[0].clientId, 3u);
}

TEST_F(UIAnswersTest, AConstraintChangeAndARetry) {
  Handle(std::make_unique<UIChangeActionConstraintData>(102, 7, 0));
  EXPECT_EQ(Notation(2).actionByte1, 7);
  EXPECT_EQ(AN::Flags(Notation(2)) & (AN::StateBits::Constrained | 0x0400), AN::StateBits::Constrained | 0x0400);
  // Its second flag set: nothing changes.
  Handle(std::make_unique<UIChangeActionConstraintData>(102, 9, 28));
  EXPECT_EQ(Notation(2).actionByte1, 7);

  // A retry changes nothing while the offer manager is disabled.
  SetNotation(3, AN::StateBits::Constrained, 6);
  Entry(103).skip = true;
  auto retry = std::make_unique<UIActionRetryData>();
  retry->actionId = 103;
  Handle(std::move(retry));
  EXPECT_TRUE(Entry(103).skip);
  EXPECT_EQ(AN::Flags(Notation(3)) & 0x8000, 0);
}

TEST_F(UIAnswersTest, UnknownKindsWrongClassesAndUnknownActionsAreHarmless) {
  std::vector<UIDataHolder> messages;
  messages.push_back(std::make_unique<UIRemoveAllData>(1));
  messages.push_back(std::make_unique<Impostor>(UIKind::Offer));
  messages.push_back(std::make_unique<Impostor>(UIKind::RemindInterval));
  auto unknown = Offer(999);
  unknown->accepted = true;
  messages.push_back(std::move(unknown));
  auto accepted = ActionAnswer(102);
  accepted->accepted = true;
  messages.push_back(std::move(accepted));
  Handle(std::move(messages));
  EXPECT_EQ(std::count(action_site_test::DebugLines().begin(), action_site_test::DebugLines().end(), "Unexpected UI message"), 3);
  // The message after them is still handled.
  EXPECT_EQ(services.ended, (std::vector<std::uint64_t>{102}));
  EXPECT_FALSE(UIActionQueue::HasPending());
}

}  // namespace
