// The records the action inspectors read, filled over a real content-item list of an action
// site with stored notations: a plain action, a group with two sub-actions and a companion.
#include <gtest/gtest.h>

#include <algorithm>

#include "actions/action_entry_list.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_state_records.h"
#include "actions/tests/action_site_items.h"
#include "agent/context/vantor_context.h"

namespace {

constexpr std::uint16_t kActionKind = 0x10;

class ActionStateRecordTest : public ActionSiteItemsTest {
 protected:
  void SetUp() override {
    ActionSiteItemsTest::SetUp();
    ActionManager::State().mainDialogEnabled = false;
  }
  // The sub-actions are actions by their content.
  void StoredRecord(std::uint32_t index, NotationRecord& record) override {
    if (index == 3 || index == 4) record.actionState = kActionKind;
  }
  ActionSnapshot Fill(std::uint32_t index) {
    ActionSnapshot record;
    NotationHandle handle(AdviceList::Instance().At(index));
    FillActionStateRecord(record, handle.Get(), index);
    return record;
  }
  InspectorActionContext facet;
};

TEST_F(ActionStateRecordTest, AnOfferThatWaitsIsASystemConstraint) {
  const struct {
    bool accepted;
    bool dialog;
    std::uint8_t code;
  } cases[] = {{false, false, 230}, {false, true, 229}, {true, false, 0}};
  for (const auto& c : cases) {
    Store(1, [&](NotationRecord& r) {
      r.actionState = ActionNotation::StateBits::Constrained | (c.accepted ? 0x100 : 0);
      r.flags |= 0x08 | 0x2000;
    });
    ActionManager::State().mainDialogEnabled = c.dialog;
    const ActionSnapshot record = Fill(1);
    EXPECT_EQ(record.constraintCode, c.code) << c.accepted << c.dialog;
    EXPECT_EQ(record.constrained, 1);
    EXPECT_EQ(record.offer, 1);
    EXPECT_EQ(record.contentItem.relevant, 1) << "pending";
    EXPECT_EQ(record.offerAccepted, c.accepted ? 1 : 0);
  }
}

TEST_F(ActionStateRecordTest, APlainActionCopiesItsNotation) {
  Store(1, [](NotationRecord& r) {
    r.actionState = ActionNotation::StateBits::PendingRestart | ActionNotation::StateBits::ExitCodeValid;
    r.actionByte1 = 17;
    r.actionCounters[0] = 3;
    r.actionCounters[1] = 2;
    r.actionCounters[2] = 5;
    r.actionCounters[3] = 4;
    r.actionWords2[0] = 0xFFFFFFFEu;
    r.actionTimes[0] = 111;
    r.actionTimes[1] = 222;
  });
  const ActionSnapshot record = Fill(1);
  EXPECT_EQ(record.contentItem.id, 10u);
  EXPECT_EQ(record.contentItem.siteName, "lab");
  EXPECT_EQ(record.groupLeader, 0);
  EXPECT_EQ(record.constrained, 0);
  EXPECT_EQ(record.constraintCode, 17) << "read by the inspectors only while constrained";
  EXPECT_EQ(record.pendingRestart, 1);
  EXPECT_EQ(record.firstActiveCount, 3);
  EXPECT_EQ(record.activeCount, 2);
  EXPECT_EQ(record.activeLineNumber, 5);
  EXPECT_EQ(record.lastActiveLineNumber, 4);
  EXPECT_EQ(record.exitCode, -2);
  EXPECT_EQ(record.hasExitCode, 1);
  EXPECT_EQ(record.activeStartTime, 111);
  EXPECT_EQ(record.lastActiveTime, 222);
  EXPECT_EQ(record.activeSubActionId, 0u);
  EXPECT_EQ(record.activeSubActionOrdinal, -1);
  EXPECT_EQ(record.waitingForDownload, 0);
}

// Pending and complete times are when the action became relevant and when it stopped being so,
// not the distribution time its download step drew.
TEST_F(ActionStateRecordTest, TheTimesAreWhenTheActionBecameAndStoppedBeingRelevant) {
  Store(1, [](NotationRecord& r) {
    r.relevantSince = 1'000'000;
    r.hiddenSince = 5'000'000;
    ActionNotation::ScheduledStartTime(r) = 9'000'000;
  });
  const ActionSnapshot record = Fill(1);
  EXPECT_EQ(record.pendingTime, 1'000'000);
  EXPECT_EQ(record.completeTime, 5'000'000);
}

TEST_F(ActionStateRecordTest, AGroupAnswersThroughTheSubActionAtItsLine) {
  EXPECT_EQ(MessageItemTable::NextValid(2, 0), 3u);
  EXPECT_EQ(MessageItemTable::NextValid(2, 1), 4u);
  EXPECT_EQ(MessageItemTable::NextValid(2, 2), AdviceList::Instance().Count());
  EXPECT_EQ(MessageItemTable::NextValid(1, 0), AdviceList::Instance().Count()) << "no group";

  Store(2, [](NotationRecord& r) {
    r.actionCounters[2] = 2;
    r.changeTime = 10;
  });
  Store(4, [](NotationRecord& r) {
    r.actionState |= ActionNotation::StateBits::PendingLogin;
    r.actionCounters[2] = 7;
    r.changeTime = 90;
  });
  AdviceList::Instance().At(4).flags |= 0x100;
  ActionSnapshot record = Fill(2);
  EXPECT_EQ(record.groupLeader, 1) << "the inspectors give no active line number for it";
  EXPECT_EQ(record.activeSubActionId, 22u);
  EXPECT_EQ(record.activeSubActionOrdinal, 1);
  EXPECT_EQ(record.activeLineNumber, 7) << "the sub-action's line";
  EXPECT_EQ(record.pendingLogin, 1) << "from a sub-action";
  std::int64_t latest = 0;
  for (std::uint32_t index : {2u, 3u, 4u}) {
    NotationHandle handle(AdviceList::Instance().At(index));
    latest = std::max(latest, handle.Get().changeTime);
  }
  EXPECT_EQ(record.lastChangeTime, latest) << "the latest of the group";
  EXPECT_EQ(record.active, 0);

  // A group that ran, with no sub-action at its line: it reads as constrained at its end.
  AdviceList::Instance().At(4).flags &= ~0x100u;
  Store(2, [](NotationRecord& r) {
    r.actionCounters[1] = 3;
    r.actionCounters[2] = 9;
    r.actionCounters[3] = 2;
  });
  record = Fill(2);
  EXPECT_EQ(record.activeLineNumber, 2) << "the number of sub-actions";
  EXPECT_EQ(record.activeSubActionId, 20u);
  EXPECT_EQ(record.active, 1);
  EXPECT_EQ(record.constrained, 1);
  EXPECT_EQ(record.constraintCode, 0);
  EXPECT_EQ(record.activeCount, 2) << "one run less";
}

bool keepGoing = true;
int asked = 0;
bool MayContinue() {
  ++asked;
  return keepGoing;
}

TEST_F(ActionStateRecordTest, TheFacetFindsUsableActionsById) {
  FillActionFacet(facet);
  ActionSnapshot record;
  EXPECT_FALSE(facet.GetActiveAction(facet, record)) << "no action runs";
  EXPECT_TRUE(facet.FindActionById(facet, 0, 10, record, &MayContinue));
  EXPECT_EQ(record.contentItem.position, 1u);
  EXPECT_EQ(record.active, 0);
  EXPECT_TRUE(facet.FindActionById(facet, 0, 10, record, &MayContinue)) << "the remembered item";
  EXPECT_FALSE(facet.FindActionById(facet, 0, 999, record, &MayContinue)) << "an unknown id after one walk";
  EXPECT_TRUE(facet.FindActionById(facet, 0, 21, record, &MayContinue)) << "a sub-action is an action too";
  EXPECT_EQ(record.contentItem.position, 3u);
  ActionSnapshot none;
  EXPECT_FALSE(facet.GetCurrentAction(facet, none)) << "no evaluation position";
}

// A search told that its slice is spent restarts the timing and goes on: an action far down
// the list is found, never made unknown.
TEST_F(ActionStateRecordTest, ASpentSliceDoesNotMakeAnActionUnknown) {
  for (std::uint32_t index = 6; index < 40; ++index)
    AppendActionSiteItem(*file, index, 50 + index, 51 + index, 0, false, false, 100 + index);
  for (std::uint32_t i = 6; i < AdviceList::Instance().Count(); ++i) Store(i, [](NotationRecord&) {});
  FillActionFacet(facet);
  keepGoing = false;
  asked = 0;
  ActionSnapshot record;
  EXPECT_TRUE(facet.FindActionById(facet, 0, 22, record, &MayContinue));
  EXPECT_EQ(record.contentItem.position, 4u);
  EXPECT_GT(asked, 0);
  keepGoing = true;
}

TEST_F(ActionStateRecordTest, TheAgentContextAnswersThroughTheInstalledLookUps) {
  InstallAgentActionFacet();
  {
    VantorContext agent;
    auto* actions = dynamic_cast<InspectorActionContext*>(&agent.Inspector());
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->GetActiveAction, &ActiveActionStateCallback);
    EXPECT_EQ(actions->GetCurrentAction, &CurrentActionStateCallback);
    ActionSnapshot record;
    ASSERT_TRUE(actions->FindActionById(*actions, 0, 10, record, &MayContinue));
    EXPECT_EQ(record.contentItem.position, 1u);
  }
  VantorContext::InstallActionFacetFiller(nullptr);
  VantorContext bare;
  EXPECT_EQ(bare.GetActiveAction, nullptr) << "no look-ups without the action code";
}

}  // namespace
