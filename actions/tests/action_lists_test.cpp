// The relevant-action list over a real content-item list of an action site, the availability
// check of an action's downloads over the pending-download list, the running action's
// notation and settings, and the action rows of the history database (read with sqlite3).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/action_download_check.h"
#include "actions/action_entry_list.h"
#include "actions/action_history_db.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "actions/downloads/download_item.h"
#include "actions/script/action_parameter_table.h"
#include "agent/core/client_state.h"
#include "actions/tests/action_site_items.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/tests/content_test_support.h"
#include "testsupport/peer.h"

namespace {

constexpr std::int64_t kMinute = 60000000;
constexpr std::int64_t kInterval = 10 * kMinute;

DownloadList Downloads(std::initializer_list<std::pair<const char*, bool>> items) {
  DownloadList list;
  for (const auto& [hash, active] : items)
    list.AddNumbered(UText("http://127.0.0.1/x"), UText("10"), UText(std::string("sha1:") + hash), UText("x"), active,
                     false);
  return list;
}

// Answers the availability questions as told and counts the direct decisions asked.
class ScriptedSources final : public DownloadAvailabilitySources {
 public:
  bool PeerSharingEnabled() override { return peerEnabled; }
  bool PeerCheckActionDownloads(std::uint64_t) override { return peerCheck; }
  bool PeerIsActionDownloadPending(std::uint64_t) override { return peerPending; }
  bool PeerIsActionDownloadNotState1(std::uint64_t) override { return notState1; }
  bool PeerPrepareActionDownload(std::uint64_t, const DownloadList&) override { return prepared; }
  std::uint32_t PeerActionDownloadState(std::uint64_t) override { return peerState; }
  bool DecideDirect(std::uint64_t, const DownloadList&, bool url, std::uint32_t& status) override {
    ++decisions;
    byUrl = url;
    status = decidedStatus;
    return available;
  }

  bool peerEnabled = true, peerCheck = false, peerPending = false, notState1 = false;
  bool prepared = true, available = false, byUrl = false;
  std::uint32_t peerState = 0, decidedStatus = 9;
  int decisions = 0;
};

class Availability : public ::testing::Test {
 protected:
  void SetUp() override { ActionEntryList::Instance().Clear(); }
  void TearDown() override { ActionEntryList::Instance().Clear(); }
  bool Check(const DownloadList& downloads, std::int64_t now) {
    return ActionManager::CheckActionDownloads(7, downloads, sources, now, kInterval);
  }
  const std::vector<PendingDownloadEntry>& Entries() { return ActionEntryList::Instance().Entries(); }
  ScriptedSources sources;
};

TEST_F(Availability, AnActionWithoutDownloadsGoesAtOnceAndLeavesNoEntry) {
  EXPECT_TRUE(Check(DownloadList(), 1000));
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(sources.decisions, 0);
}

TEST_F(Availability, AWaitingActionIsAskedAgainOnlyWhenItsWindowEnds) {
  const DownloadList downloads = Downloads({{"aa11", true}, {"bb22", true}});
  const std::int64_t t0 = 1000 * kMinute;
  EXPECT_FALSE(Check(downloads, t0));
  ASSERT_EQ(Entries().size(), 2u) << "one entry per download, none for the whole run";
  EXPECT_EQ(Entries()[0].status, 9u);
  EXPECT_EQ(Entries()[0].interval, kInterval);
  EXPECT_FALSE(sources.byUrl);
  // Both window edges are inside: nothing is asked, and the download step does not look.
  for (const std::int64_t now : {t0 + kInterval, t0 - kInterval, t0 + kMinute}) {
    EXPECT_TRUE(ActionEntryList::Instance().HoldsBack(7, now)) << now;
    EXPECT_FALSE(Check(downloads, now));
  }
  EXPECT_EQ(sources.decisions, 1);
  // Past the edge the decision is asked again and the action entered anew in front.
  EXPECT_FALSE(ActionEntryList::Instance().HoldsBack(7, t0 + kInterval + 1));
  EXPECT_FALSE(Check(downloads, t0 + kInterval + 1));
  EXPECT_EQ(sources.decisions, 2);
  ASSERT_EQ(Entries().size(), 4u);
  EXPECT_EQ(Entries()[0].added, t0 + kInterval + 1);
  // Once available, the action's entries go.
  sources.available = true;
  EXPECT_TRUE(Check(downloads, t0 + 3 * kInterval));
  EXPECT_EQ(ActionEntryList::Instance().StatusOf(7), 9u) << "a decision that frees the action keeps the old entries";
}

TEST_F(Availability, APingOrANetworkChangeOrPeerNewsAsksAgainInsideTheWindow) {
  const DownloadList downloads = Downloads({{"aa11", true}, {"cc33", false}});
  const std::int64_t t0 = 1000 * kMinute;
  EXPECT_FALSE(Check(downloads, t0));
  ASSERT_EQ(Entries().size(), 2u);
  EXPECT_TRUE(Entries()[0].wholeAction) << "the run ended at an inactive download";

  // "DownloadPing": marked for an immediate retry. A relay still without the files has the
  // action entered again with now, and the next pass inside that window asks nothing.
  ActionEntryList::Instance().MarkById(7, t0 + kMinute);
  EXPECT_EQ(Entries()[0].interval, 6 * kInterval);
  EXPECT_FALSE(ActionEntryList::Instance().HoldsBack(7, t0 + 2 * kMinute));
  EXPECT_FALSE(Check(downloads, t0 + 2 * kMinute));
  EXPECT_EQ(sources.decisions, 2);
  EXPECT_EQ(Entries()[0].added, t0 + 2 * kMinute) << "entered again with now";
  EXPECT_EQ(Entries()[0].interval, kInterval);
  EXPECT_TRUE(ActionEntryList::Instance().HoldsBack(7, t0 + 3 * kMinute));
  EXPECT_FALSE(Check(downloads, t0 + 3 * kMinute));
  EXPECT_EQ(sources.decisions, 2);

  // A network change: entered again with the entry's old time and interval.
  ActionEntryList::Instance().FlagAll();
  EXPECT_FALSE(ActionEntryList::Instance().HoldsBack(7, t0 + 3 * kMinute));
  const std::int64_t oldAdded = Entries()[0].added;
  sources.decidedStatus = 4;
  EXPECT_FALSE(Check(downloads, t0 + 3 * kMinute));
  EXPECT_EQ(sources.decisions, 3);
  EXPECT_EQ(Entries()[0].added, oldAdded);
  EXPECT_EQ(Entries()[0].status, 4u);
  EXPECT_FALSE(Entries()[0].recheck);

  // Peer sharing in state 2 drops the entries, then the relay decides.
  sources.peerCheck = true;
  sources.peerState = 2;
  sources.available = true;
  EXPECT_TRUE(Check(downloads, t0 + 4 * kMinute));
  EXPECT_FALSE(ActionEntryList::Instance().HasEntryFor(7));
}

TEST_F(Availability, PeerSharingDecidesWhileItHasTheAction) {
  const DownloadList downloads = Downloads({{"aa11", true}});
  std::uint32_t status = 5;
  sources.peerPending = true;
  sources.peerEnabled = false;
  EXPECT_FALSE(ActionManager::DecideDownloadAvailability(7, downloads, sources, status));
  sources.peerEnabled = true;
  sources.prepared = false;
  EXPECT_FALSE(ActionManager::DecideDownloadAvailability(7, downloads, sources, status));
  sources.prepared = true;
  sources.peerState = 1;
  EXPECT_TRUE(ActionManager::DecideDownloadAvailability(7, downloads, sources, status));
  EXPECT_EQ(sources.decisions, 0);
  // Without peer news the downloads' own URLs decide when the list starts inactive.
  sources.peerPending = false;
  EXPECT_FALSE(ActionManager::DecideDownloadAvailability(7, Downloads({{"aa11", false}}), sources, status));
  EXPECT_TRUE(sources.byUrl);
  EXPECT_EQ(status, 9u);
}

using ActionListTest = ActionSiteItemsTest;

TEST_F(ActionListTest, LooksUpListedActionsAndScansTheTableOnlyWhenAllowed) {
  ActionList& actions = ActionList::Instance();
  actions.Add(1, 10);
  actions.Add(2, 20);
  EXPECT_EQ(actions.FindActionEntry(20).itemIndex, 2u);
  EXPECT_EQ(actions.FindActionEntryAt(1, 10).actionId, 10u);
  EXPECT_THROW(actions.FindActionEntryAt(2, 10), RelevantActionNotFound);
  EXPECT_THROW(actions.FindActionEntry(21), RelevantActionNotFound);

  AdviceItem* item = nullptr;
  std::uint32_t index = 99;
  EXPECT_FALSE(actions.GetRelevantActionItem(21, false, 1, false, item, index));
  EXPECT_EQ(index, 99u) << "no result leaves the outputs";
  EXPECT_TRUE(actions.GetRelevantActionItem(21, false, 1, true, item, index));
  EXPECT_EQ(index, 3u);
  EXPECT_FALSE(actions.GetRelevantActionItem(999, false, 1, true, item, index));
  actions.FindActionEntry(10).skip = true;
  AdviceList::Instance().At(1).flags |= 0x8;
  EXPECT_TRUE(actions.GetRelevantActionItem(10, true, 3, false, item, index));
  EXPECT_EQ(actions.FindActionEntry(10).flagged, 3);
  EXPECT_FALSE(actions.FindActionEntry(10).skip);
  EXPECT_THROW(FindActionItemById(1), NoSuchAction) << "the file item is no action";

  // A site whose masthead does not allow actions lists nothing usable.
  site->Descriptor().Init(false, 0, UText(), UText(), false);
  EXPECT_THROW(actions.FindActionEntry(10), RelevantActionNotFound);
}

TEST_F(ActionListTest, GroupsAnswerForTheirSubActions) {
  ActionList& actions = ActionList::Instance();
  actions.Add(2, 20);
  EXPECT_TRUE(IsSubActionOf(2, 22));
  EXPECT_FALSE(IsSubActionOf(2, 10)) << "outside the group's range";
  EXPECT_FALSE(IsSubActionOf(1, 22)) << "not a group leader";
  EXPECT_TRUE(actions.IsRelevantActionOrSubAction(21));
  EXPECT_FALSE(actions.IsRelevantActionOrSubAction(10));
  EXPECT_TRUE(actions.IsActionOrGroupInList(22)) << "through its group leader";
  EXPECT_FALSE(actions.IsActionOrGroupInList(10));

  const ActionKey member = ActionIdAndGroupLeader(4);
  EXPECT_EQ(member.actionId, 22u);
  EXPECT_EQ(member.groupLeaderId, 20u);
  EXPECT_EQ(ActionIdAndGroupLeader(1).groupLeaderId, 0u);
}

TEST_F(ActionListTest, ACompanionWithinFourItemsHasItsGuardsReset) {
  AdviceList& list = AdviceList::Instance();
  list.At(5).relevanceStamp[0] = 77;
  ResetCompanionGuards(0, 10);
  EXPECT_EQ(list.At(5).relevanceStamp[0], 77u) << "five items on: beyond reach";
  ResetCompanionGuards(1, 10);
  EXPECT_EQ(list.At(5).relevanceStamp[0], 0u);
  EXPECT_TRUE(list.At(5).flags & 0x40);
}

TEST_F(ActionListTest, AnActionThatStopsBeingRelevantLeavesThePendingList) {
  ActionEntryList::Instance().AddAction(10, kInterval, Downloads({{"aa11", true}}), 5, 1000);
  ActionReportHooks::Install(nullptr);
  ActionManager::State().stateDirtyUnheard = false;
  ActionManager::RemoveFromPendingList(1, true);
  EXPECT_TRUE(ActionEntryList::Instance().HasEntryFor(10)) << "kept";
  EXPECT_TRUE(ActionManager::State().stateDirtyUnheard);
  ActionManager::RemoveFromPendingList(1, false);
  EXPECT_FALSE(ActionEntryList::Instance().HasEntryFor(10));
  ActionManager::State().stateDirtyUnheard = false;
}

TEST_F(ActionListTest, ARestartThatHappenedFreesTheActionsWaitingForIt) {
  namespace AN = ActionNotation;
  AdviceList& list = AdviceList::Instance();
  {
    NotationHandle handle(list.At(1));
    NotationRecord& record = handle.GetForChange();
    AN::Flags(record) = AN::StateBits::Constrained | AN::StateBits::PendingRestart | AN::StateBits::Bit12 |
                        AN::StateBits::Bit13 | AN::StateBits::Running;
    AN::ConstraintCode(record) = AN::kWaitingForRestart;
  }
  ClientSettings::SetAttemptedRestart(true);
  ActionManager::CheckRestartResult();
  EXPECT_FALSE(ClientSettings::GetAttemptedRestart());
  NotationHandle handle(list.At(1));
  EXPECT_EQ(AN::Flags(handle.Get()), AN::StateBits::Running);
  EXPECT_EQ(handle.Get().actionByte1, 0);
}

int budgetChecks = 0;
struct BudgetSpent : std::exception {};

// The walk over the table gives the CPU budget its turn before each action, and a budget that
// asks for the walk to end ends it before the next notation is touched.
TEST_F(ActionListTest, TheRestartCheckYieldsToTheCpuBudgetBeforeEachAction) {
  namespace AN = ActionNotation;
  AdviceList& list = AdviceList::Instance();
  std::uint32_t usable = 0;
  for (std::uint32_t i = 0; i < list.Count(); ++i) usable += IsUsableActionItem(i) ? 1 : 0;
  ASSERT_GT(usable, 1u);
  const auto markAll = [&] {
    for (std::uint32_t i = 0; i < list.Count(); ++i)
      Store(i, [](NotationRecord& record) { AN::Flags(record) = AN::StateBits::PendingRestart; });
  };
  markAll();
  budgetChecks = 0;
  ClientCpuBudget::Install([] { ++budgetChecks; });
  ClientSettings::SetAttemptedRestart(true);
  ActionManager::CheckRestartResult();
  EXPECT_EQ(budgetChecks, static_cast<int>(usable));

  markAll();
  ClientCpuBudget::Install([] { throw BudgetSpent(); });
  ClientSettings::SetAttemptedRestart(true);
  EXPECT_THROW(ActionManager::CheckRestartResult(), BudgetSpent);
  ClientCpuBudget::Install(nullptr);
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    if (!IsUsableActionItem(i)) continue;
    NotationHandle handle(list.At(i));
    EXPECT_EQ(AN::Flags(handle.Get()), AN::StateBits::PendingRestart) << "item " << i << " was not reached";
  }
}

TEST_F(ActionListTest, TheRunningActionKeepsItsNotationAndTheSettingsUpToDate) {
  namespace AN = ActionNotation;
  AdviceList& list = AdviceList::Instance();
  const std::string folder = SiteFolder();
  {
    ActiveActionSpec spec;
    spec.actionId = 10;
    spec.itemIndex = 1;
    spec.script = "#!/bin/sh\nexit 0\n";
    spec.scriptType = static_cast<std::int32_t>(ActionScriptType::OctetStream) + 0x7F;  // no type this agent runs
    spec.siteFolder = FileLocation(UText(folder));
    spec.storageFolder = FileLocation(UText(folder));
    ActiveAction action(std::move(spec));
    EXPECT_EQ(ClientSettings::GetLastActiveActionId(), 10);
    EXPECT_TRUE(ClientSettings::GetLastActiveActionFailedState());
    EXPECT_TRUE(list.At(1).flags & AN::ItemBits::Failed);
    EXPECT_TRUE(list.At(1).flags & AN::ItemBits::Bit18);
    NotationHandle handle(list.At(1));
    EXPECT_EQ(AN::Flags(handle.Get()) & (AN::StateBits::Running | AN::StateBits::Constrained), AN::StateBits::Running);
    EXPECT_EQ(AN::RunCount(handle.Get()), 1);
    EXPECT_EQ(AN::ActiveCount(handle.Get()), 1);
    EXPECT_NE(handle.Get().actionTimes[0], 0);
    action.Step();
    EXPECT_EQ(action.StatusCode(), kUnsupportedScriptStatus);
  }
  NotationHandle handle(list.At(1));
  EXPECT_EQ(handle.Get().actionByte1, kUnsupportedScriptStatus);
  EXPECT_TRUE(AN::Flags(handle.Get()) & AN::StateBits::Constrained) << "the status is valid";
  EXPECT_NE(handle.Get().actionTimes[1], 0);

  // The ended form: a second start within the same run, at the line given.
  {
    ActiveAction ended(EndedActionSpec{10, 1, 4, 230});
    EXPECT_EQ(ClientSettings::GetLastActiveActionFailureReason(), 230);
    EXPECT_EQ(AN::ActiveCount(handle.Get()), 2);
    EXPECT_EQ(AN::RunCount(handle.Get()), 1);
    EXPECT_EQ(AN::CurrentLine(handle.Get()), 4);
    ended.Step();
    EXPECT_TRUE(ended.Ended());
  }
  EXPECT_EQ(handle.Get().actionByte1, 230);
  EXPECT_EQ(AN::FinalLine(handle.Get()), 4);

  // A member of a group keeps its line and gets no status at the end.
  {
    ActiveAction member(EndedActionSpec{22, 4, 9, 231});
    EXPECT_EQ(member.CurrentLine(), 0) << "taken from the notation";
  }
  NotationHandle memberHandle(list.At(4));
  EXPECT_EQ(memberHandle.Get().actionByte1, 0);
}

TEST_F(ActionListTest, AStartCountsARunOnlyFromInactive) {
  namespace AN = ActionNotation;
  AdviceItem& item = AdviceList::Instance().At(1);
  NotationRecord record;
  AN::ConstraintCode(record) = 7;
  AN::Flags(record) = AN::StateBits::Constrained;
  ActionManager::MarkActionStarted(true, record, item, 4);
  EXPECT_EQ(AN::Flags(record), AN::StateBits::Running);
  EXPECT_EQ(AN::ConstraintCode(record), 0);
  EXPECT_EQ(AN::RunCount(record), 1);
  EXPECT_EQ(AN::ActiveCount(record), 1);
  EXPECT_EQ(AN::FinalLine(record), 0xFFFF);
  EXPECT_EQ(AN::CurrentLine(record), 5);
  EXPECT_TRUE(item.flags & AN::ItemBits::Failed);
  ActionManager::MarkActionStarted(true, record, item, 0);
  EXPECT_EQ(AN::RunCount(record), 1);
  EXPECT_EQ(AN::ActiveCount(record), 2);
  ActionManager::MarkActionStarted(false, record, item, 8);
  EXPECT_EQ(AN::ActiveCount(record), 2);
  EXPECT_EQ(AN::CurrentLine(record), 9);
}

TEST_F(ActionListTest, TheRunningActionIsKnownByItsSiteAndIndex) {
  std::uint32_t index = 0;
  EXPECT_FALSE(HasActiveAction());
  EXPECT_FALSE(GetActiveActionIndex(index));
  EXPECT_FALSE(GetActiveVuzazuVedeFlag());
  ActiveActionSpec spec;
  spec.actionId = 10;
  spec.itemIndex = 1;
  spec.site = site;
  spec.scriptType = 0;
  ActiveAction action(std::move(spec));
  ActionManager::State().running = &action;
  EXPECT_TRUE(HasActiveAction());
  EXPECT_TRUE(IsVuzazuVede(*site));
  EXPECT_TRUE(GetActiveVuzazuVedeFlag());
  EXPECT_TRUE(GetActiveActionIndex(index));
  EXPECT_EQ(index, 1u);
  ActionManager::State().running = nullptr;
}

TEST_F(ActionListTest, TheIssueDateAndTheSiteLock) {
  ActionParameterTable parameters;
  bool found = false;
  EXPECT_EQ(ActionRecord::IssueDate(parameters, found), 0);
  parameters.Add(UText("\"action issue date\"=\"Tue, 01 Dec 2026 10:00:00 +0000\""), false);
  EXPECT_EQ(ActionRecord::IssueDate(parameters, found), 1796119200ll * 1000000);
  EXPECT_TRUE(found);
  ActionParameterTable bad;
  bad.Add(UText("\"action issue date\"=\"yesterday\""), false);
  found = false;
  EXPECT_EQ(ActionRecord::IssueDate(bad, found), 0);
  EXPECT_FALSE(found);

  CoreTests::UseClientSettings({{"__LockState", "true"}});
  EXPECT_FALSE(IsActionLockedForSite(*site, 0)) << "the action site itself";
  site->Descriptor().Init(false, 0, UText(), UText(), false);
  EXPECT_TRUE(IsActionLockedForSite(*site, 0));
  ActionManager::State().exemptSites = {"lab"};
  EXPECT_FALSE(IsActionLockedForSite(*site, 0));
  ActionManager::State().exemptSites.clear();
}

class QuietLogger : public ActionHistoryLogger {
 public:
  void Log(const std::string&) override {}
};

TEST(ActionHistoryRows, AnActionRowNamesItsScriptTypeAndItsGroupFirst) {
  char name[] = "/tmp/tvk_action_rows_XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string path = std::string(name) + "/ActionHistory.db";
  QuietLogger logger;
  ActionHistoryDB::ResetIntegrityCheck();
  SharedActionHistory().reset(
      new ActionHistoryDB(ActionHistoryDB::Open(FileLocation::FromNativePath(path.c_str()), logger)));
  ActionHistory::ActionRow row;
  row.issuer = "admin";
  row.issuedTime = 5000000;
  row.name = "Patch";
  row.script = "#!/bin/sh\nexit 0\n";
  row.scriptTypeCode = 0x402A;
  row.writeGroupRow = true;
  row.groupId = 40;
  ActionHistory::RecordAction(41, row);
  SharedActionHistory().reset();
  EXPECT_EQ(TestPeer::Run("sqlite3 '" + path +
                          "' 'select ActionID,ActionName,length(Script),ScriptType from ACTION_HISTORY order by "
                          "ActionID'"),
            "40|Patch|0|\n41|Patch|17|x-Sh\n");
  std::filesystem::remove_all(name);
}

}  // namespace
