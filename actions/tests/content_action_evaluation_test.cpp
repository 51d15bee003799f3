// Evaluating listed actions through the real content-item list: a site whose content file holds
// MIME action messages, their action parts signed with openssl smime under the test deployment,
// read, checked and taken by the manager's own port.
#include "actions/content_action_evaluation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "actions/action_entry_list.h"
#include "actions/action_lifecycle.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_state_records.h"
#include "actions/action_work_step.h"
#include "actions/active_action.h"
#include "actions/computer_restart.h"
#include "agent/core/client_state.h"
#include "agent/core/relay_urls.h"
#include "actions/downloads/download_manager.h"
#include "actions/script/action_parameter_table.h"
#include "actions/setting_notices.h"
#include "actions/tests/client_settings_root.h"
#include "actions/tests/action_site_test.h"
#include "actions/tests/recording_report_hooks.h"
#include "query/eval_context.h"
#include "sites/content/evaluation_trace.h"
#include "settings/client_folders.h"
#include "sites/testing/test_pki.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"
#include "testsupport/fake_relay.h"
#include "testsupport/peer.h"
#include "uichannel/messages/ui_session_calls.h"

namespace fs = std::filesystem;
namespace AN = ActionNotation;
using action_site_test::DebugLines;

namespace {

// The relevance of the items and of the actions' clauses, answered by the query tools' context.
class QueryContextHooks : public AdviceListHooks {
 public:
  InspectorContext* EvaluationContext() override { return &inspectors; }
  void QueueActionDownloads(AdviceItem&, std::uint32_t, bool) override {}
  EvalContext inspectors;
};

// The fixture's mark of version-7 content.
const std::string kVersion7Field = "x-fixture-version-7: 1";
const std::string kVersion7 = kVersion7Field + "\r\n";

// One content item of the file: an action, or a group of them.
struct Message {
  std::string headers;
  std::string body;
  bool group = false;
  // The whole message as it stands in the file, instead of an action made of the above.
  std::string raw = "";
};

class ListedActions : public action_site_test::ActionSiteTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    site->Descriptor().Init(true, 0, UText(), UText(), false);
    masthead_ = action_site_test::WriteSigningMasthead();
    InstallActionSignatureCheck(&Site::VerifyActionSignature);
    downloads_ = fs::path(CoreTests::StorageFolder()) / "__Download";
    fs::remove_all(downloads_);
    ClientDownloadManager::Instance().SetDownloadRoot(FileLocation(downloads_.string()));
    AdviceListHooks::Install(&hooks_);
    ActionList::Instance().Clear();
    DebugLines().clear();
    KeepDebugLines();
    UIDataList drained;
    TheAgentToUIQueue().TakeAll(drained);
  }
  void TearDown() override {
    TheUISessionHooks().isConnected = nullptr;
    InstallActionSignatureCheck(nullptr);
    TheRestartRequest() = ComputerRestartRequest();
    ActionSiteTest::TearDown();
    AdviceListHooks::Install(nullptr);
    fs::remove(masthead_);
    fs::remove_all(downloads_);
  }

  static Message Action(const std::string& headers, const std::string& script = "wait true",
                        const std::string& entityHeaders = "") {
    return Message{headers, action_site_test::SignedScript("x-Tarnel-Windows-Shell", script, entityHeaders)};
  }
  static std::string ActionText(const Message& m, int n) {
    if (!m.raw.empty()) return m.raw;
    const std::string boundary = "rel" + std::to_string(n);
    return "Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=\"" + boundary +
           "\"\r\nSubject: Patch " + std::to_string(n) + "\r\n" + m.headers + "\r\n--" + boundary +
           "\r\nContent-Type: text/plain\r\n\r\nInstall it\r\n--" + boundary +
           "\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" + m.body + "\r\n--" + boundary + "--\r\n";
  }

  // Loads the file's items into the list, the actions listed; answers the first item's index.
  // A group message is followed by its members, which `members` counts.
  std::uint32_t Load(const std::vector<Message>& messages, const std::vector<std::vector<Message>>& members = {}) {
    std::string text = "Content-Type: multipart/digest; boundary=\"file\"\r\n\r\n";
    int n = 0;
    std::size_t group = 0;
    for (const Message& m : messages) {
      text += "--file\r\n";
      if (!m.group) {
        text += ActionText(m, ++n);
        continue;
      }
      const std::string boundary = "grp" + std::to_string(++n);
      text += "Content-Type: multipart/digest; boundary=\"" + boundary + "\"\r\n" + m.headers + "\r\n";
      for (const Message& member : members.at(group)) text += "--" + boundary + "\r\n" + ActionText(member, ++n);
      text += "--" + boundary + "--\r\n";
      ++group;
    }
    text += "--file--\r\n";
    const auto adjust = [&text](std::uint32_t i, AdviceItem& item) {
      const std::uint32_t first = item.file->firstItemIndex;
      if (i == first) return;
      item.SetFlagWord(item.flags | AN::ItemBits::Action);
      // The merging reader marks offers by their header.
      const std::string own = text.substr(item.rangeStart, item.rangeEnd - item.rangeStart);
      if (own.substr(0, own.find("\r\n\r\n")).find("x-offer: 1") != std::string::npos)
        item.SetFlagWord(item.flags | NotationFlags::Offer);
      // A group's leader and its members carry the group flag.
      if (!(item.flags & NotationFlags::Leaf) || i - item.parentDistance != first)
        item.SetFlagWord(item.flags | NotationFlags::Group);
      // Version-7 content (which the merging reader marks by the minimum version header, a clause
      // the query tools' context cannot answer here); a group's members take it from the group.
      const AdviceItem& parent = AdviceList::Instance().At(i - item.parentDistance);
      if (own.substr(0, own.find("\r\n\r\n")).find(kVersion7Field) != std::string::npos ||
          (i - item.parentDistance != first && (parent.flags & AN::ItemBits::Bit14)))
        item.SetFlagWord(item.flags | AN::ItemBits::Bit14);
    };
    const std::uint32_t first = LoadContentFile("actions" + std::to_string(++files_) + ".fxf", text, adjust).firstItemIndex;
    AdviceList& list = AdviceList::Instance();
    for (std::uint32_t i = first + 1; i < list.Count(); ++i)
      if (list.At(i).parentDistance == i - first) ActionList::Instance().Add(i, list.At(i).itemId);
    return first + 1;
  }

  // One evaluation of the listed action at `index`, as the work step asks for it.
  bool Evaluate(std::uint32_t index, bool* remove = nullptr) {
    ActionEvaluationRequest request;
    request.itemIndex = index;
    request.actionId = Item(index).itemId;
    request.entry = &ActionList::Instance().FindActionEntryAt(index, request.actionId);
    bool removeEntry = false;
    const bool taken = ActionManager::EvaluateListedAction(request, removeEntry);
    if (remove) *remove = removeEntry;
    return taken;
  }

  bool Constrained(std::uint32_t index) { return (AN::Flags(Notation(index)) & AN::StateBits::Constrained) != 0; }
  int Code(std::uint32_t index) {
    NotationRecord record = Notation(index);
    return AN::ConstraintCode(record);
  }
  std::uint64_t RunningId() {
    const ActiveAction* running = ActionManager::State().running;
    return running ? running->ActionId() : 0;
  }
  // The action log's lines that hold `word`, without their action prefix.
  static std::vector<std::string> Lines(const std::string& word) {
    std::vector<std::string> found;
    for (const std::string& line : DebugLines()) {
      const std::size_t text = line.find(") ");
      if (line.rfind("ActionLogMessage: ", 0) != 0 || text == std::string::npos) continue;
      if (line.find(word, text) != std::string::npos) found.push_back(line.substr(text + 2));
    }
    return found;
  }

  QueryContextHooks hooks_;
  std::string masthead_;
  fs::path downloads_;
  int files_ = 0;
};

TEST_F(ListedActions, EachUnmetConstraintGivesItsCodeAndTheFirstFailingOneWins) {
  struct Case {
    const char* name;
    std::string headers;
    int code;
  };
  const Case cases[] = {
      {"activation", "action-activation-constraint: false\r\naction-time-range: 00:00:00 - 00:00:01\r\n", 1},
      {"day and time window", "action-time-range: 00:00:00 - 00:00:01\r\naction-active-user-requirement: RequireUser\r\n",
       2},
      {"start time", "action-start-time: 2999-01-01 00:00:00\r\naction-active-user-requirement: RequireUser\r\n", 3},
      {"user presence", "action-active-user-requirement: RequireUser\r\naction-retry-limit: 0\r\n", 4},
      {"reapplication limit", "action-retry-limit: 0\r\naction-retry-delay: 1 hour\r\n", 5},
      {"reapplication interval", "action-retry-delay: 1 hour\r\naction-try-limit: 1\r\n", 6},
      {"starts from the beginning", "action-try-limit: 1\r\nlocking-exempt: 0\r\n", 7},
      {"action lock", "locking-exempt: 0\r\nx-vantor-minimum-required-client-version: 999\r\n", 9},
      {"client version", "x-vantor-minimum-required-client-version: 999\r\n", 11},
  };
  std::vector<Message> messages;
  for (const Case& c : cases) messages.push_back(Action(c.headers));
  const std::uint32_t first = Load(messages);
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(Evaluate(first + i));
    EXPECT_TRUE(Constrained(first + i));
    EXPECT_EQ(Code(first + i), cases[i].code);
    const ActionEntry& entry = ActionList::Instance().FindActionEntryAt(first + i, Item(first + i).itemId);
    EXPECT_EQ(entry.stepRecord.reasonCode, cases[i].code) << "the work step holds the entry back by its reason";
    // The clauses that read only the clock and the agent wait in the entry's record; the others
    // need the action's own state and are evaluated afresh.
    const bool waits = cases[i].code == 2 || cases[i].code == 3 || cases[i].code == 11;
    EXPECT_EQ(entry.constraintStatus.waitCode, waits ? cases[i].code : 0);
    EXPECT_EQ(entry.constraintStatus.hasClause, waits);
    if (waits) {
      EXPECT_FALSE(entry.constraintStatus.failedClause.empty());
      EXPECT_EQ(entry.constraintStatus.actionId, entry.actionId);
      EXPECT_EQ(entry.constraintStatus.evaluationActionId, entry.actionId);
      EXPECT_EQ(entry.constraintStatus.siteName, Item(first + i).file->site->Name());
    }
  }
  EXPECT_EQ(RunningId(), 0u);
  // Evaluated again with nothing changed, the notations keep their change times.
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    const std::int64_t changed = Notation(first + i).changeTime;
    EXPECT_FALSE(Evaluate(first + i));
    EXPECT_EQ(Notation(first + i).changeTime, changed) << cases[i].name;
  }
}

TEST_F(ListedActions, ASignedActionWhoseConstraintsHoldIsTakenWithItsScript) {
  const std::uint32_t index = Load({Action("action-ui-name: Patch%20it\r\n", "wait /bin/true")});
  ActionManager::State().uiDisabled = true;
  EXPECT_TRUE(Evaluate(index)) << "without downloads it is taken in its first pass";
  EXPECT_EQ(RunningId(), Item(index).itemId);
  EXPECT_EQ(TheClientEvaluationContext().EvaluatedActionId(), Item(index).itemId);
  EXPECT_EQ(ActionManager::State().running->Script(), "wait /bin/true\r\n") << "the signed content's body";
  EXPECT_FALSE(Constrained(index));
  EXPECT_EQ(Lines("signature"), std::vector<std::string>{"Action signature verified for Execution"});
  EXPECT_EQ(Lines("starting"), std::vector<std::string>{"starting action"});
}

// What the evaluation heard of taken actions.
int fastTimings = 0;
int countedTakes = 0;

// A taken action speeds the evaluation up and is counted for the cycle, once for each take; an
// evaluation that takes nothing, or finds its content file gone, tells neither.
TEST_F(ListedActions, EachTakenActionSpeedsTheEvaluationAndIsCountedOnce) {
  TakenActionHooks& hooks = TheTakenActionHooks();
  const TakenActionHooks saved = hooks;
  hooks.useFastWorkTiming = [] { ++fastTimings; };
  hooks.actionCounted = [] { ++countedTakes; };
  fastTimings = countedTakes = 0;
  ActionManager::ResetCounter();
  ActionManager::State().uiDisabled = true;
  const std::uint32_t first = Load({Action("", "wait /bin/true"), Action("action-activation-constraint: false\r\n"),
                                    Action("", "wait /bin/false")});
  struct Step {
    const char* what;
    std::uint32_t index;
    bool damage;
    bool taken;
    int counted;
  } steps[] = {
      {"a plain action", first, false, true, 1},
      {"a constrained one", first + 1, false, false, 1},
      {"one whose file is gone", first + 2, true, false, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ActionManager::StopActiveAction(false);
    if (step.damage) {
      MessageFile& file = *Item(step.index).file;
      fs::remove(file.location.NativePath());
      file.RealClose();
    }
    EXPECT_EQ(Evaluate(step.index), step.taken);
    EXPECT_EQ(countedTakes, step.counted);
    EXPECT_EQ(fastTimings, step.counted);
    EXPECT_EQ(ActionManager::GetCounter(), static_cast<std::uint32_t>(step.counted));
  }
  ActionManager::StopActiveAction(false);
  ActionManager::ResetCounter();
  hooks = saved;
}

TEST_F(ListedActions, ATamperedActionFailsItsSignatureWithCode222AndIsNotTaken) {
  Message tampered = Action("", "wait /bin/true");
  tampered.body.replace(tampered.body.find("/bin/true"), 9, "/bin/echo");
  const std::uint32_t index = Load({tampered, Message{"", "Content-Type: text/plain\r\n\r\nwait /bin/true"}});
  for (const std::uint32_t each : {index, index + 1}) {
    SCOPED_TRACE(each);
    {
      NotationHandle handle(Item(each));
      AN::FinalLine(handle.GetForChange()) = 7;
    }
    ActionManager::State().stateDirtyUnheard = false;
    EXPECT_FALSE(Evaluate(each));
    EXPECT_FALSE(Evaluate(each));
    EXPECT_TRUE(Constrained(each));
    EXPECT_EQ(Code(each), 222);
    EXPECT_EQ(AN::FinalLine(Notation(each)), 0) << "the counter after the current line";
    if (!ActionReportHooks::Installed()) {
      EXPECT_TRUE(ActionManager::State().stateDirtyUnheard);
    }
  }
  EXPECT_EQ(RunningId(), 0u);
  ASSERT_FALSE(Lines("signature").empty());
  for (const std::string& line : Lines("signature")) EXPECT_EQ(line, "action failed signature verification for Execution");
}

TEST_F(ListedActions, TheSignatureIsVerifiedOnceForTheRequestAndTheExecution) {
  const std::uint32_t index = Load({Action("action-ui-1: ShowUI\r\naction-ui-message-title: Patch%20now\r\n")});
  TheUISessionHooks().isConnected = [] { return true; };
  EXPECT_FALSE(Evaluate(index));
  UIDataList posted;
  TheAgentToUIQueue().TakeAll(posted);
  ASSERT_EQ(posted.size(), 1u);
  const UIActionData& request = UIDataCast<UIActionData>(*posted.front());
  EXPECT_EQ(request.id, Item(index).itemId);
  EXPECT_EQ(request.title.AsUText().View(), "Patch now");
  EXPECT_EQ(request.actionKind, 0u) << "the action's own request";
  ActionEntry& entry = ActionList::Instance().FindActionEntryAt(index, Item(index).itemId);
  EXPECT_TRUE(entry.skip) << "passed over until the answer";

  // The user said OK.
  {
    NotationHandle handle(Item(index));
    AN::Flags(handle.GetForChange()) |= ActionNotationFlag::kAnsweredOk;
  }
  entry.skip = false;
  ActionManager::State().uiDisabled = true;
  EXPECT_TRUE(Evaluate(index)) << "without downloads it is taken in the first pass after the answer";
  EXPECT_EQ(Lines("signature"), std::vector<std::string>{"Action signature verified for UI"});
  EXPECT_EQ(RunningId(), Item(index).itemId);
}

TEST_F(ListedActions, AnOfferIsPostedAndWaitsForAcceptanceWithCodeZero) {
  const std::uint32_t index = Load({Action("x-offer: 1\r\naction-ui-message-title: An%20offer\r\n")});
  EXPECT_FALSE(Evaluate(index));
  EXPECT_TRUE(Item(index).flags & NotationFlags::Offer);
  EXPECT_TRUE(Constrained(index));
  EXPECT_EQ(Code(index), 0);
  UIDataList posted;
  TheAgentToUIQueue().TakeAll(posted);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(UIDataCast<UIOfferData>(*posted.front()).title.AsUText().View(), "An offer");
  EXPECT_EQ(RunningId(), 0u);
}

// An offer is presented before its constraints unless the agent asks for them first.
TEST_F(ListedActions, AnOfferWaitsForItsConstraintsOnlyWhenAskedTo) {
  struct Case {
    const char* setting;
    int code;
    std::size_t posted;
  };
  for (const Case& c : {Case{"0", 0, 1}, Case{"1", 5, 0}}) {
    SCOPED_TRACE(c.setting);
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"_TVKClient_ActionManager_PresentOfferAfterAllConstraints", c.setting}};
    CoreTests::UseClientSettings(settings);
    client_settings_root::UseClientSettings(settings);
    const std::uint32_t index = Load({Action("x-offer: 1\r\naction-retry-limit: 0\r\n")});
    EXPECT_FALSE(Evaluate(index));
    EXPECT_TRUE(Constrained(index));
    EXPECT_EQ(Code(index), c.code);
    UIDataList posted;
    TheAgentToUIQueue().TakeAll(posted);
    EXPECT_EQ(posted.size(), c.posted);
  }
  CoreTests::UseClientSettings({});
  client_settings_root::UseClientSettings({});
}

// The "action issue date" goes with the offer posted and with the start of the action; a group
// without a date of its own carries its first dated member's.
TEST_F(ListedActions, TheIssueDateGoesWithTheOfferAndTheStartedAction) {
  const std::string dated = "Action-Parameter: \"action issue date\"=\"Tue, 01 Dec 2026 10:00:00 +0000\"\r\n";
  const std::int64_t expected = std::stoll(TestPeer::Run("date -u -d '2026-12-01 10:00:00' +%s")) * 1000000;
  const std::uint32_t index = Load({Action("x-offer: 1\r\n", "wait true", dated), Action("", "wait true"),
                                    Action("", "wait dated", dated), Message{"x-offer: 1\r\n", "", true}},
                                   {{Action("", "wait first"), Action("", "wait second", dated)}});
  const std::uint32_t group = index + 3;
  UIDataList posted;
  struct OfferCase {
    std::uint32_t index;
    bool group;
  };
  for (const OfferCase& c : {OfferCase{index, false}, OfferCase{group, true}}) {
    EXPECT_FALSE(Evaluate(c.index));
    TheAgentToUIQueue().TakeAll(posted);
    ASSERT_EQ(posted.size(), 1u) << c.index;
    const UIOfferData& offer = UIDataCast<UIOfferData>(*posted.front());
    EXPECT_EQ(offer.isGroup, c.group);
    EXPECT_EQ(offer.issueTime, expected) << "group " << c.group;
    // Offered, it is passed over until the user answers.
    EXPECT_TRUE(ActionList::Instance().FindActionEntryAt(c.index, Item(c.index).itemId).skip) << c.index;
    posted.clear();
  }
  struct StartCase {
    std::uint32_t index;
    std::int64_t issued;
  };
  for (const StartCase& c : {StartCase{index + 1, 0}, StartCase{index + 2, expected}}) {
    Evaluate(c.index);
    ASSERT_TRUE(Evaluate(c.index));
    TheAgentToUIQueue().TakeAll(posted);
    const UIActionStartActionProgressData* start = nullptr;
    for (const UIDataHolder& message : posted)
      if (message->kind == static_cast<std::int32_t>(UIKind::ActionStartActionProgress))
        start = &UIDataCast<UIActionStartActionProgressData>(*message);
    ASSERT_NE(start, nullptr) << c.index;
    EXPECT_EQ(start->issuedTime, c.issued) << c.index;
    posted.clear();
    ActionManager::StopActiveAction(false);
  }
}

// Each stage of an evaluation runs under the trace its name gives the profiler. A child of the
// test, alone in its process, evaluates a single action twice (listing its downloads, then
// taking it) and a group taking its member, and prints the profiler's table.
TEST_F(ListedActions, TheStagesRunUnderTheirNamedTraces) {
  if (std::getenv("TVK_TRACE_CHILD")) {
    const std::vector<std::pair<std::string, std::string>> settings = {{"_TVKClient_Resource_TrackingCount", "50"}};
    CoreTests::UseClientSettings(settings);
    client_settings_root::UseClientSettings(settings);
    const std::uint32_t index = Load({Action(""), Message{"", "", true}}, {{Action("")}});
    ActionManager::State().uiDisabled = true;
    Evaluate(index);
    Evaluate(index);
    ActionManager::StopActiveAction(false);
    Evaluate(index + 1);
    for (const UsageProfiler::Slot& slot : TheUsageProfiler().Table()) std::printf("trace %s\n", slot.line.c_str());
    return;
  }
  const std::string output = TestPeer::Run(
      "TVK_TRACE_CHILD=1 TVK_TEST_PKI_FOLDER='" + SitesTest::TestPKI::Instance().Folder() +
      "' ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 /proc/" + std::to_string(::getpid()) +
      "/exe --gtest_filter=ListedActions.TheStagesRunUnderTheirNamedTraces 2>&1");
  std::vector<std::string> traces;
  for (std::size_t at = output.find("trace "); at != std::string::npos; at = output.find("trace ", at + 1)) {
    const std::size_t colon = output.find(':', at);
    const std::size_t end = output.find('\n', at);
    if (colon < end) traces.push_back(output.substr(colon + 1, end - colon - 1));
  }
  std::sort(traces.begin(), traces.end());
  EXPECT_EQ(traces, (std::vector<std::string>{"Action Constraints", "Action Constraints", "Evaluate Action State",
                                              "Evaluate Action State", "Evaluate Multi Action Constraints",
                                              "Evaluate Multi Action State", "Evaluate Single Action Constraints",
                                              "Evaluate Single Action Constraints", "Evaluate SubAction State",
                                              "SubAction Constraints"}))
      << output;
}

TEST_F(ListedActions, AGroupStartsThenRunsItsRelevantMembersPassingOverTheOther) {
  const std::uint32_t leader =
      Load({Message{"", "", true}},
           {{Action("", "wait first"), Action("x-relevant-when: false\r\n", "wait second"), Action("", "wait third")}});
  ActionManager::State().uiDisabled = true;
  EXPECT_TRUE(Evaluate(leader));
  ASSERT_EQ(RunningId(), Item(leader + 1).itemId);
  EXPECT_EQ(ActionManager::State().running->Script(), "wait first\r\n");
  EXPECT_EQ(Lines("starting"), (std::vector<std::string>{"starting group action", "starting sub action"}));

  // The member ends as the work step ends it, which moves the group on past it.
  ActionManager::ResumeActiveAction(false, RunningId());
  DebugLines().clear();
  EXPECT_TRUE(Evaluate(leader));
  ASSERT_EQ(RunningId(), Item(leader + 3).itemId) << "the second is not relevant";
  EXPECT_EQ(ActionManager::State().running->Script(), "wait third\r\n");
  EXPECT_EQ(Lines("starting"), std::vector<std::string>{"starting sub action"});
  EXPECT_FALSE(Item(leader + 2).flags & NotationFlags::Relevant);
}

// A version-7 action that applied and ran to its end is evaluated once more as it ends; when it
// succeeded by its criteria it gives up its applicable mark and its relevance until an
// evaluation finds it applies again. One judged otherwise keeps both.
TEST_F(ListedActions, AVersion7ActionThatRanToItsEndGivesUpItsApplicableMarkAndRelevance) {
  ActionManager::State().uiDisabled = true;
  const struct {
    const char* name;
    std::string headers;
    bool cleared;
  } cases[] = {
      {"run to completion", kVersion7 + "x-success-criteria: RunToCompletion\r\n", true},
      {"judged by its relevance", kVersion7, false},
      {"not version-7 content", "x-success-criteria: RunToCompletion\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t index = Load({Action(c.headers)});
    ASSERT_TRUE(Evaluate(index));
    ASSERT_EQ(RunningId(), Item(index).itemId);
    // What the last evaluation found: relevant and applicable.
    Item(index).SetRelevant(true, index, 0);
    Item(index).SetNotationFlag(16, true);
    ActionManager::ResumeActiveAction(false, RunningId());
    EXPECT_EQ((Item(index).flags & AN::ItemBits::Bit16) == 0, c.cleared);
    EXPECT_EQ((Item(index).flags & NotationFlags::Relevant) == 0, c.cleared);
    NotationHandle handle(Item(index));
    EXPECT_EQ((handle.Get().flags & AN::ItemBits::Bit16) == 0, c.cleared) << "the notation's flag too";
  }
}

// An action that has had its runs is not taken again when it is judged before the work step
// saw its end: its content file could not be read as it ended (the judgement that marks its runs
// used up had no file to read), and the evaluation comes first once the file is in place again.
TEST_F(ListedActions, AnActionThatHasHadItsRunsIsNotTakenAgainWhenJudgedBeforeTheWorkStepSawItsEnd) {
  ActionManager::State().uiDisabled = true;
  const struct {
    const char* name;
    std::string headers;
  } cases[] = {
      {"version-7 content", kVersion7},
      {"older content", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t index = Load({Action(c.headers)});
    ASSERT_TRUE(Evaluate(index));
    ActionManager::ResumeActiveAction(false, RunningId());
    ASSERT_EQ(RunningId(), 0u);
    {
      NotationHandle handle(Item(index));
      NotationRecord& record = handle.GetForChange();
      ASSERT_EQ(AN::RunCount(record), 1u);
      AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) & ~AN::kRunsUsedUp);
    }
    Item(index).SetRelevant(true, index, 0);
    bool remove = false;
    EXPECT_FALSE(Evaluate(index, &remove));
    EXPECT_EQ(RunningId(), 0u) << "taken again";
    EXPECT_TRUE(remove) << "its entry stays listed";
    NotationHandle handle(Item(index));
    EXPECT_EQ(AN::RunCount(const_cast<NotationRecord&>(handle.Get())), 1u);
  }
}

// A member is judged by its own message when the group comes to it. The group's walk lists the
// members its notations classify as actions; one whose message is no longer of that form (its
// file changed since) is looked at again: an analysis is passed over as not relevant, a message
// of no action kind makes the whole group malformed. Either way the member leaves the
// pending-download list.
TEST_F(ListedActions, AMemberThatIsNoLongerAnActionIsPassedOverOrMakesTheGroupMalformed) {
  ActionManager::State().uiDisabled = true;
  constexpr std::uint16_t kActionKind = 0x10;
  const struct {
    const char* name;
    std::string message;
    bool malformed;
  } cases[] = {
      {"analysis",
       "Content-Type: application/x-vantor-zozureva-analysis\r\nSubject: Facts\r\nx-relevant-when: true\r\n\r\nf\r\n",
       false},
      {"plain text", "Content-Type: text/plain\r\nSubject: Note\r\nx-relevant-when: true\r\n\r\nhi\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DebugLines().clear();
    const std::uint32_t leader =
        Load({Message{"", "", true}}, {{Message{"", "", false, c.message}, Action("", "wait next")}});
    const std::uint64_t first = Item(leader + 1).itemId;
    {
      NotationHandle stale(Item(leader + 1));
      AN::Flags(stale.GetForChange()) |= kActionKind;
    }
    DownloadList pending;
    pending.AddNumbered(UText("http://127.0.0.1:1/x"), UText("10"), UText("sha1:aa11"), UText("x"), true, false);
    ActionEntryList::Instance().AddAction(first, 60 * 1000000ll, pending, 1, 0);
    ASSERT_TRUE(ActionEntryList::Instance().HasEntryFor(first));
    EXPECT_TRUE(Evaluate(leader));
    ASSERT_NE(ActionManager::State().running, nullptr);
    if (c.malformed) {
      EXPECT_EQ(RunningId(), Item(leader).itemId) << "the group ends";
      EXPECT_EQ(ActionManager::State().running->StatusCode(), 226);
      EXPECT_EQ(Lines("syntax"), std::vector<std::string>{"Non-specific syntax error."});
    } else {
      EXPECT_EQ(RunningId(), Item(leader + 2).itemId) << "the member after it is taken";
      EXPECT_EQ(ActionManager::State().running->Script(), "wait next\r\n");
      EXPECT_TRUE(Lines("syntax").empty());
    }
    EXPECT_FALSE(ActionEntryList::Instance().HasEntryFor(first));
    ActionManager::StopActiveAction(false);
  }
}

// The site file became shorter while the group ran: the group waits while the file is not the one
// its items were listed from. Once the list holds that file (its ranges past its end), the next
// member, whose bytes run past the end, is set aside as not relevant (off the pending-download
// list) rather than failing as a damaged file, and the group completes without it.
TEST_F(ListedActions, AMemberPastTheEndOfItsFileIsSetAsideAsNotRelevant) {
  ActionManager::State().uiDisabled = true;
  // Longer than the window its relevance is read through, so that only its script lies beyond.
  const std::uint32_t leader = Load({Message{"", "", true}},
                                    {{Action("", "wait first"), Action("", "wait long\r\n// " + std::string(6000, 'x'))}});
  const AdviceItem& last = Item(leader + 2);
  // The walk's list of members is made before the file changes, as every report makes it.
  ASSERT_EQ(MessageItemTable::NextValid(leader, 1), leader + 2);
  EXPECT_TRUE(Evaluate(leader));
  ASSERT_EQ(RunningId(), Item(leader + 1).itemId);
  ActionManager::ResumeActiveAction(false, RunningId());

  fs::resize_file(last.file->location.NativePath(), last.rangeStart + 5000);
  last.file->RealClose();
  DownloadList pending;
  pending.AddNumbered(UText("http://127.0.0.1:1/x"), UText("10"), UText("sha1:aa11"), UText("x"), true, false);
  ActionEntryList::Instance().AddAction(last.itemId, 60 * 1000000ll, pending, 1, 0);
  DebugLines().clear();
  EXPECT_FALSE(Evaluate(leader));
  EXPECT_TRUE(Lines("ending group").empty()) << "judged from a file it was not listed from";
  EXPECT_TRUE(ActionEntryList::Instance().HasEntryFor(last.itemId));
  last.file->FileInSync(last.file->StampOnDisk());
  RelevanceChangeRecorder changes;
  ActionReportHooks::Install(&changes);
  EXPECT_FALSE(Evaluate(leader));
  ActionReportHooks::Install(nullptr);
  EXPECT_EQ(RunningId(), 0u);
  EXPECT_EQ(Lines("ending group"), std::vector<std::string>{"ending group action (completed)"});
  EXPECT_NE(std::find(changes.indices.begin(), changes.indices.end(), leader), changes.indices.end())
      << "the completed group's relevance change is heard at once";
  EXPECT_FALSE(ActionEntryList::Instance().HasEntryFor(last.itemId));
  for (const std::string& line : DebugLines()) EXPECT_EQ(line.find("MFE"), std::string::npos) << line;
  EXPECT_EQ(CoreTests::ReadFile(CoreTests::TodaysLogPath()).find("Problematic file"), std::string::npos);
}

// Members go through the group's entry for their downloads: one with nothing to fetch is taken at
// once, one whose files are still to come holds the group with code 8.
TEST_F(ListedActions, AGroupWaitsWithCode8OnlyForAMemberWithDownloads) {
  ActionManager::State().uiDisabled = true;
  const std::uint32_t ready = Load({Message{"", "", true}}, {{Action("", "wait plain")}});
  EXPECT_TRUE(Evaluate(ready)) << "a member without downloads is ready on the first pass";
  EXPECT_EQ(RunningId(), Item(ready + 1).itemId);
  ActionManager::StopActiveAction(false);
  DebugLines().clear();

  const std::uint32_t waiting =
      Load({Message{"", "", true}}, {{Action("", "download http://127.0.0.1:1/member.bin\r\nwait fetched")}});
  EXPECT_FALSE(Evaluate(waiting));
  EXPECT_EQ(RunningId(), 0u);
  EXPECT_TRUE(Constrained(waiting));
  EXPECT_EQ(Code(waiting), 8);
  EXPECT_EQ(Lines("signature"), std::vector<std::string>{"Action signature verified for Downloads"});
}

// The day-and-time window is judged by the clock: under faketime the same action waits with code 2
// at noon and passes the window at half past ten (UTC). The test runs itself under faketime for
// each time; the child prints the code it found.
TEST_F(ListedActions, TheWindowOpensAtItsTime) {
  const Message windowed = Action("action-use-utc: 1\r\naction-time-range: 10:00:00 - 11:00:00\r\n");
  if (const char* at = std::getenv("TVK_WINDOW_AT")) {
    const std::uint32_t index = Load({windowed});
    Evaluate(index);
    std::printf("window at %s: code %d\n", at, Code(index));
    return;
  }
  struct Case {
    const char* at;
    const char* expected;
  };
  for (const Case& c : {Case{"2026-12-28 12:00:00", "code 2"}, Case{"2026-12-28 10:30:00", "code 0"},
                        Case{"2026-12-28 09:59:00", "code 2"}}) {
    const std::string output = TestPeer::Run(
        "TVK_WINDOW_AT='" + std::string(c.at) + "' TVK_TEST_PKI_FOLDER='" + SitesTest::TestPKI::Instance().Folder() +
        "' TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 faketime -f '@" +
        c.at + "' /proc/" + std::to_string(::getpid()) + "/exe --gtest_filter=ListedActions.TheWindowOpensAtItsTime 2>&1");
    EXPECT_NE(output.find("window at " + std::string(c.at) + ": " + c.expected), std::string::npos) << output;
  }
}

// A completed action that asked for a restart or a shutdown: the restart is registered for the
// top action and the action waits with code 220, its notation marked for the command.
TEST_F(ListedActions, ARestartAskedByACompletedActionIsRegisteredWith220) {
  const std::uint32_t index = Load({Action(""), Action("")});
  struct Case {
    std::uint32_t index;
    std::int32_t command;
    std::uint16_t flags;
  };
  for (const Case& c : {Case{index, RestartCommand::kRestart, 0x3000}, Case{index + 1, RestartCommand::kShutdown, 0x1000}}) {
    SCOPED_TRACE(c.command);
    ActionEvaluationRequest request;
    request.itemIndex = c.index;
    request.actionId = Item(c.index).itemId;
    request.restartCommand = c.command;
    request.forced = true;
    request.entry = &ActionList::Instance().FindActionEntryAt(c.index, request.actionId);
    bool removeEntry = false;
    EXPECT_FALSE(ActionManager::EvaluateListedAction(request, removeEntry));
    EXPECT_TRUE(Constrained(c.index));
    EXPECT_EQ(Code(c.index), 220);
    EXPECT_EQ(AN::Flags(Notation(c.index)) & 0x3000, c.flags);
    EXPECT_EQ(TheRestartRequest().restartActionId, Item(c.index).itemId);
    EXPECT_EQ(TheRestartRequest().restartCommand, c.command);
    EXPECT_TRUE(TheRestartRequest().restartForced);
    EXPECT_TRUE(ActionManager::State().restartOnly);
  }
}

// A restart or shutdown asked of the user while its command is handled goes out as a request of
// that kind: the user's OK to it is a restart accepted (and stops the reports until it is
// taken up). Until the answer the scan passes over the action's entry, also when the user is
// asked again about the restart: that call comes without the entry, and the OK the action
// itself had must not register the restart unasked.
TEST_F(ListedActions, ARestartAskedOfTheUserIsARequestOfItsKind) {
  const std::uint32_t index = Load({Action("action-ui-1: ShowUI\r\naction-ui-message-title: Restart\r\n"),
                                    Action("action-ui-1: ShowUI\r\naction-ui-message-title: Shut%20down\r\n"),
                                    Action("action-ui-1: ShowUI\r\naction-ui-message-title: Again\r\n")});
  TheUISessionHooks().isConnected = [] { return true; };
  struct Case {
    std::uint32_t at;
    std::int32_t command;
    bool askedAgain;
  };
  for (const Case& c : {Case{index, RestartCommand::kRestart, false}, Case{index + 1, RestartCommand::kShutdown, false},
                        Case{index + 2, RestartCommand::kRestart, true}}) {
    SCOPED_TRACE(c.at - index);
    ActionEvaluationRequest request;
    request.itemIndex = c.at;
    request.actionId = Item(c.at).itemId;
    request.restartCommand = c.command;
    if (c.askedAgain) {
      NotationHandle handle(Item(c.at));
      AN::Flags(handle.GetForChange()) |= ActionNotationFlag::kAnsweredOk;
      request.askAgain = true;
    } else {
      request.entry = &ActionList::Instance().FindActionEntryAt(c.at, request.actionId);
    }
    bool removeEntry = false;
    EXPECT_FALSE(ActionManager::EvaluateListedAction(request, removeEntry));
    UIDataList posted;
    TheAgentToUIQueue().TakeAll(posted);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(UIDataCast<UIActionData>(*posted.front()).actionKind, static_cast<std::uint32_t>(c.command));
    EXPECT_EQ(Code(c.at), 220);
    EXPECT_TRUE(ActionList::Instance().FindActionEntryAt(c.at, request.actionId).skip) << "passed over until the answer";
    EXPECT_FALSE(ActionManager::State().restartOnly);
  }
}

// A message without the action form ends at once with the badly-formed code, logged once.
TEST_F(ListedActions, ABadlyFormedActionEndsWith226) {
  Message twoParts = Action("");
  twoParts.body += "\r\n--rel1\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\nwait again";
  const std::uint32_t index = Load({twoParts});
  EXPECT_TRUE(Evaluate(index)) << "the ended action is the active one";
  ASSERT_EQ(RunningId(), Item(index).itemId);
  EXPECT_EQ(ActionManager::State().running->StatusCode(), 226);
  EXPECT_EQ(Lines("formed"), std::vector<std::string>{"Badly formed action."});
  EXPECT_EQ(Lines("syntax"), std::vector<std::string>{"Non-specific syntax error."});
}

// The content character set's bytes 0xFF do not transcode; everything else passes as it is.
bool RefusingFF(UText text, std::string& utf8, UText) {
  utf8 = text.ToStdString();
  return utf8.find('\xff') == std::string::npos;
}

TEST_F(ListedActions, AnActionWhoseTextDoesNotTranscodeIsSetAsideWith237) {
  const std::uint32_t index = Load({Action("", "wait caf\xff"), Action("", "wait cafe")});
  SetActionCallbacks(nullptr, nullptr, &RefusingFF);
  EXPECT_FALSE(Evaluate(index));
  EXPECT_TRUE(Evaluate(index + 1)) << "the other one decodes and is taken";
  ActionManager::StopActiveAction(false);
  SetActionCallbacks(nullptr, nullptr, nullptr);
  EXPECT_TRUE(Constrained(index));
  EXPECT_EQ(Code(index), 237);
  EXPECT_EQ(ActionList::Instance().FindActionEntryAt(index, Item(index).itemId).stepRecord.statusCode, 237);
  EXPECT_EQ(Lines("transcode"), std::vector<std::string>{"Action bytes did not transcode to UTF8."});
  EXPECT_NE(Code(index + 1), 237);
}

// The content file went away under the list: nothing is raised, the site's status log names the
// file and the action, and nothing runs.
// A content file gone from its name is not read: the action does not run and its evaluation
// says nothing of it (the background pass marks it damaged, tells it once and has it fetched
// again).
TEST_F(ListedActions, AContentFileGoneFromItsNameIsNotReadByTheActionEvaluation) {
  const std::uint32_t index = Load({Action("")});
  MessageFile& file = *Item(index).file;
  const std::string before = CoreTests::ReadFile(CoreTests::TodaysLogPath());
  fs::remove(file.location.NativePath());
  file.RealClose();
  EXPECT_NO_THROW(EXPECT_FALSE(Evaluate(index)));
  EXPECT_EQ(RunningId(), 0u);
  EXPECT_EQ(CoreTests::ReadFile(CoreTests::TodaysLogPath()).substr(before.size()).find(file.location.NativePath()),
            std::string::npos);
  EXPECT_EQ(Item(index).file, &file) << "its items stay listed";
}

// Actions whose files come through the relay: a fake relay on 127.0.0.1 answers the agent's
// download requests ("/DownloadRequest") with the files of the actions it holds, and serves each
// action's file as "file <id>". Each pass does what the service loop's action phase does: a
// finished download job is reaped, then the action is evaluated.
class ListedActionDownloads : public ListedActions {
 protected:
  void SetUp() override {
    ListedActions::SetUp();
    const std::string folder = CoreTests::Root() + "/relay_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    relay_ = std::make_unique<TestPeer::FakeRelay>(folder);
    ASSERT_TRUE(relay_->Ready());
    const std::string host = "127.0.0.1:" + std::to_string(relay_->HttpPort());
    ClientSettings::SetServerFromUrl(UText("http://" + host + "/"));
    ClientSettings::SetCurrentRelay(false, UText(host));
    RegisteredWithCurrentServers();
    ActionManager::State().uiDisabled = true;
  }
  void TearDown() override {
    UseSettings({});
    ClientSettings::SetLastRegistrationServerVersion(UText(""));
    ClientSettings::SetLastRelayVersion(UText(""));
    ClientSettings::SetCurrentRelay(false, UText());
    relay_.reset();
    ListedActions::TearDown();
  }

  // The test binary reads the settings of both roots.
  static void UseSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
    CoreTests::UseClientSettings(settings);
    client_settings_root::UseClientSettings(settings);
    RegisteredWithCurrentServers();
  }
  // Registered with a current server and relay, which fetch an action's files.
  static void RegisteredWithCurrentServers() {
    ClientSettings::SetLastRegistrationServerVersion(UText("11.0.5.203"));
    ClientSettings::SetLastRelayVersion(UText("11.0.5.203"));
  }

  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(relay_->HttpPort()) + "/" + name;
  }
  // The relay holds the one file of each of these actions.
  void Hold(const std::vector<std::uint64_t>& ids) {
    std::string lines = "1\\n";
    std::string routes;
    for (std::uint64_t id : ids) {
      lines += "aid=" + std::to_string(id) + ",index=1,sha1=null,state=Available\\n";
      routes += ", {\"prefix\": \"/qxmirror/downloads/" + std::to_string(id) + "/\", \"body\": \"file " +
                std::to_string(id) + "\"}";
    }
    relay_->SetScript("{\"routes\": [{\"path\": \"/DownloadRequest\", \"body\": \"" + lines + "\"}" + routes + "]}");
  }
  bool Pass(std::uint32_t index) {
    ActionManager::ReapFinishedDownload();
    return Evaluate(index);
  }
  // Passes until an action is taken (false after ten seconds).
  bool PassUntilTaken(std::uint32_t index) {
    for (int i = 0; i < 200; ++i) {
      if (Pass(index)) return true;
      ::usleep(50000);
    }
    return false;
  }
  // The files the relay served, by action id.
  std::vector<std::uint64_t> Served() const {
    std::vector<std::uint64_t> ids;
    const std::string prefix = "\"path\": \"/qxmirror/downloads/";
    for (const std::string& request : relay_->Requests())
      if (const std::size_t at = request.find(prefix); at != std::string::npos)
        ids.push_back(std::stoull(request.substr(at + prefix.size())));
    return ids;
  }
  // A fetched file is placed under its name in the action's "named" folder.
  std::string ActionFile(std::uint64_t id, const std::string& name) const {
    std::ifstream in(downloads_ / "lab" / std::to_string(id) / "named" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::unique_ptr<TestPeer::FakeRelay> relay_;
};

// The download decision goes with the job: the file comes from the relay that holds it, and the
// action is taken once the job is done.
TEST_F(ListedActionDownloads, AnActionsFileComesFromTheRelayThatHoldsItBeforeTheActionIsTaken) {
  const std::uint32_t index = Load({Action("", "download " + Url("a.bin") + "\r\nwait fetched")});
  const std::uint64_t id = Item(index).itemId;
  Hold({id});
  ASSERT_TRUE(PassUntilTaken(index));
  EXPECT_EQ(RunningId(), id);
  EXPECT_EQ(Served(), std::vector<std::uint64_t>{id});
  EXPECT_EQ(Lines("JobReady"), std::vector<std::string>{"JobReady - ok to start"});
  EXPECT_EQ(Lines("starting"), std::vector<std::string>{"starting action"});
}

// A version-7 group asks for every relevant member's files at once and waits with code 8, each
// waiting member listed once however often it looks; it starts its first member only when all
// are there. Without the stage only the member about to run fetches its files.
TEST_F(ListedActionDownloads, AVersion7GroupFetchesEveryMembersFilesBeforeItStarts) {
  for (const bool stage : {true, false}) {
    SCOPED_TRACE(stage ? "pre-cache stage" : "no pre-cache stage");
    UseSettings({{"_TVKClient_Download_PreCacheStageEnabled", stage ? "1" : "0"}});
    ActionManager::StopActiveAction(false);
    const std::uint32_t leader = Load(
        {Message{kVersion7, "", true}},
        {{Action("", "download " + Url("one.bin") + "\r\nwait first"),
          Action("x-relevant-when: false\r\n", "download " + Url("two.bin") + "\r\nwait second"),
          Action("", "download " + Url("three.bin") + "\r\nwait third")}});
    ASSERT_TRUE(Item(leader).flags & AN::ItemBits::Bit14);
    const std::uint64_t first = Item(leader + 1).itemId;
    const std::uint64_t third = Item(leader + 3).itemId;
    Hold({first, Item(leader + 2).itemId, third});
    const std::size_t servedBefore = Served().size();
    const ActionEntry& entry = ActionList::Instance().FindActionEntryAt(leader, Item(leader).itemId);
    if (stage) {
      for (int look = 0; look < 2; ++look) {
        EXPECT_FALSE(Evaluate(leader));
        EXPECT_TRUE(Constrained(leader));
        EXPECT_EQ(Code(leader), 8);
        EXPECT_EQ(entry.subActionsWaiting, (std::vector<std::uint64_t>{first, third}));
      }
    }
    ASSERT_TRUE(PassUntilTaken(leader));
    EXPECT_EQ(RunningId(), first);
    const std::vector<std::uint64_t> all = Served();
    // The jobs run side by side: the relay hears them in either order.
    std::vector<std::uint64_t> served(all.begin() + static_cast<std::ptrdiff_t>(servedBefore), all.end());
    std::sort(served.begin(), served.end());
    EXPECT_EQ(served, stage ? (std::vector<std::uint64_t>{first, third}) : std::vector<std::uint64_t>{first});
    EXPECT_EQ(ActionFile(third, "three.bin"), stage ? "file " + std::to_string(third) : "");
    // Once started, a group that runs again prepares its members' files again.
    EXPECT_TRUE(entry.subActionsWaiting.empty());
    EXPECT_FALSE(entry.subActionsPrepared);
  }
}

// Short of disk space for the stage, a member stops the group with the download step's code 231;
// a group that goes on while disk space is short drops the stage and fetches as it runs.
TEST_F(ListedActionDownloads, AMemberShortOfDiskStopsTheStageUnlessTheGroupGoesOnWithout) {
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn ? "goes on" : "stops");
    UseSettings({{"_TVKClient_Download_PreCacheStageDiskLimitMB", "0"},
                 {"_TVKClient_Download_PreCacheStageContinueWhenDiskLimited", goOn ? "1" : "0"}});
    ActionManager::StopActiveAction(false);
    const std::uint32_t leader =
        Load({Message{kVersion7, "", true}},
             {{Action("", "download " + Url("big.bin") + "\r\nwait first")}});
    Hold({Item(leader + 1).itemId});
    bool taken = false;
    for (int i = 0; i < 200 && !taken && !(Constrained(leader) && Code(leader) == 231); ++i) {
      taken = Pass(leader);
      ::usleep(50000);
    }
    if (goOn) {
      EXPECT_TRUE(taken);
      EXPECT_EQ(Lines("Bypassing"), std::vector<std::string>{"Bypassing JobDiskLimited due to pre-cache setting"});
    } else {
      EXPECT_FALSE(taken);
      EXPECT_EQ(Code(leader), 231);
      EXPECT_EQ(Lines("JobDiskLimited"), std::vector<std::string>{"JobDiskLimited - try again in 10 minutes"});
    }
    DebugLines().clear();
  }
}

}  // namespace
