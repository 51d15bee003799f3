// The action state text byte for byte, and the receiver protocol around it.
#include <gtest/gtest.h>

#include <string>

#include "inspectors/agent/action_snapshot.h"

namespace {

struct Collector : DataReceiver {
  std::string text;
  int begins = 0;
  int ends = 0;
  void Begin() override { ++begins; }
  void Receive(UText bytes) override { text.append(bytes.begin, bytes.end); }
  void End() override { ++ends; }
};

std::string StateText(const ActionSnapshot& action) {
  Collector collector;
  WriteActionStateText(collector, action);
  EXPECT_EQ(collector.begins, 1);
  EXPECT_EQ(collector.ends, 1);
  return collector.text;
}

ActionSnapshot Pending(std::uint64_t id) {
  ActionSnapshot action;
  action.contentItem.relevant = 1;
  action.contentItem.id = id;
  return action;
}

TEST(ActionStateText, PendingActionThatNeverRan) {
  ActionSnapshot action = Pending(42);
  action.pendingTime = 90'999'000;  // whole seconds only
  EXPECT_EQ(StateText(action),
            ":pending=1:id=42:pt=90:constrained=0:fac=0:ac=0:al=0:lal=0:wfd=0:act=0:s=Not Executed:pr=0:pl=0:");
}

TEST(ActionStateText, ConstrainedByDownloadFailureWithExitCode) {
  ActionSnapshot action = Pending(43);
  action.constrained = 1;
  action.constraintCode = 214;
  action.firstActiveCount = 1;
  action.activeCount = 1;
  action.activeLineNumber = 3;
  action.lastActiveLineNumber = 3;
  action.exitCode = -1;
  action.hasExitCode = 1;
  EXPECT_EQ(StateText(action),
            ":pending=1:id=43:constrained=1:constraint=0:sysconstraint=14:df=1:fac=1:ac=1:al=3:lal=3:wfd=0:act=0:"
            "s=Waiting:pr=0:pl=0:ec=-1:");
}

TEST(ActionStateText, ConstraintFields) {
  const struct {
    std::uint8_t constrained;
    std::uint8_t code;
    const char* fields;
  } cases[] = {
      {0, 215, ":constrained=0:fac="},
      {1, 200, ":constrained=1:constraint=200:fac="},
      {1, 201, ":constrained=1:constraint=0:sysconstraint=1:fac="},
      {1, 215, ":constrained=1:constraint=0:sysconstraint=15:df=2:fac="},
      {1, 216, ":constrained=1:constraint=0:sysconstraint=16:fac="},
  };
  for (const auto& c : cases) {
    ActionSnapshot action = Pending(1);
    action.constrained = c.constrained;
    action.constraintCode = c.code;
    EXPECT_NE(StateText(action).find(c.fields), std::string::npos) << StateText(action);
  }
}

TEST(ActionStateText, TimesLargeIdsGroupLeadersAndExitCodes) {
  ActionSnapshot action;
  action.contentItem.id = std::uint64_t{1} << 40;
  action.completeTime = 5'000'000;
  action.activeStartTime = 6'000'000;
  action.lastActiveTime = 7'000'000;
  action.lastChangeTime = 8'000'000;
  action.firstActiveCount = 2;
  action.groupLeader = 1;
  action.groupFailed = 1;
  action.activeSubActionId = (std::uint64_t{1} << 32) + 5;
  action.hasExitCode = 1;
  EXPECT_EQ(StateText(action),
            ":pending=0:id=1099511627776:ct=5:constrained=0:fac=2:ac=0:al=0:ast=6:lal=0:lat=7:lct=8:wfd=0:act=0:"
            "s=Failed:pr=0:pl=0:aid=5:ec=0:");

  action.activeSubActionOrdinal = 2;
  EXPECT_NE(StateText(action).find(":aid=5:sao=2:ec=0:"), std::string::npos);
  action.groupLeader = 0;
  action.hasExitCode = 0;
  EXPECT_EQ(StateText(action).find(":aid="), std::string::npos);
  EXPECT_EQ(StateText(action).find(":sao="), std::string::npos);
  EXPECT_EQ(StateText(action).find(":ec="), std::string::npos);
}

TEST(ActionStatusText, EveryBranch) {
  const struct {
    std::uint8_t active, pending, constrained;
    std::uint16_t firstActive;
    std::uint8_t leader, failed;
    const char* status;
  } cases[] = {
      {1, 1, 1, 0, 0, 0, "Running"},      {0, 1, 1, 0, 0, 0, "Waiting"},  {0, 1, 0, 0, 0, 0, "Not Executed"},
      {0, 1, 0, 1, 0, 0, "Failed"},       {0, 1, 0, 1, 1, 0, "Executed"}, {0, 1, 0, 1, 1, 1, "Failed"},
      {0, 0, 0, 0, 0, 0, "Not Relevant"}, {0, 0, 0, 1, 0, 1, "Executed"}, {0, 0, 0, 1, 1, 1, "Failed"},
  };
  for (const auto& c : cases) {
    ActionSnapshot action;
    action.active = c.active;
    action.contentItem.relevant = c.pending;
    action.constrained = c.constrained;
    action.firstActiveCount = c.firstActive;
    action.groupLeader = c.leader;
    action.groupFailed = c.failed;
    EXPECT_EQ(ActionStatusText(action).ToStdString(), c.status);
  }
}

}  // namespace
