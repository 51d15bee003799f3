// The sub-action walk over a group whose members answer from a table, the start lines and the
// one-time signature check.
#include "actions/action_group_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Lines 1..n; a line absent from `verdicts` is no valid sub-action.
struct TableGroup : SubActionSequence {
  bool NextValid(std::uint16_t position, std::uint16_t& found) override {
    auto it = verdicts.upper_bound(position);
    if (it == verdicts.end()) return false;
    found = it->first;
    return true;
  }
  SubActionVerdict Evaluate(std::uint16_t position) override {
    evaluated.push_back(position);
    return verdicts.at(position);
  }
  void MarkConstrained(std::uint16_t position) override { constrained.push_back(position); }

  std::map<std::uint16_t, SubActionVerdict> verdicts;
  std::vector<std::uint16_t> evaluated, constrained;
};

// Runs the group to its end as the work step would: take, complete (the member is then no
// longer relevant), walk again from the line after it.
std::vector<std::uint16_t> RunGroup(TableGroup& group) {
  std::vector<std::uint16_t> ran;
  std::uint16_t running = 0, line = 0;
  for (int guard = 0; guard < 10; ++guard) {
    const SubActionWalk walk = WalkSubActions(group, running, line);
    if (walk.outcome != SubActionWalk::Outcome::Take) break;
    ran.push_back(walk.position);
    group.verdicts[walk.position] = SubActionVerdict::NotRelevant;
    running = 1;
    line = static_cast<std::uint16_t>(walk.position + 1);
  }
  return ran;
}

TEST(SubActionWalk, ThreeMembersWithTheSecondNotRelevantRunTheFirstAndTheThird) {
  TableGroup group;
  group.verdicts = {{1, SubActionVerdict::MayRun}, {2, SubActionVerdict::NotRelevant}, {3, SubActionVerdict::MayRun}};
  EXPECT_EQ(RunGroup(group), (std::vector<std::uint16_t>{1, 3}));
  EXPECT_TRUE(group.constrained.empty());
  // The walk after the first never looked at it again.
  EXPECT_EQ(group.evaluated, (std::vector<std::uint16_t>{1, 2, 3}));
}

TEST(SubActionWalk, AMemberWithUnmetConstraintsIsPassedOverAndMarked) {
  TableGroup group;
  group.verdicts = {{1, SubActionVerdict::MayRun}, {2, SubActionVerdict::ConstraintsUnmet},
                    {3, SubActionVerdict::MayRun}};
  EXPECT_EQ(RunGroup(group), (std::vector<std::uint16_t>{1, 3}));
  EXPECT_EQ(group.constrained, std::vector<std::uint16_t>{2});
}

TEST(SubActionWalk, OutcomesOfAWalk) {
  const struct {
    const char* name;
    std::map<std::uint16_t, SubActionVerdict> verdicts;
    std::uint16_t running, line;
    SubActionWalk::Outcome outcome;
    std::uint16_t position;
  } cases[] = {
      {"a waiting member stops the walk", {{1, SubActionVerdict::NotRelevant}, {2, SubActionVerdict::RelevantNotNow},
                                           {3, SubActionVerdict::MayRun}}, 0, 0, SubActionWalk::Outcome::Wait, 2},
      {"a fresh group with a member held back waits",
       {{1, SubActionVerdict::ConstraintsUnmet}, {2, SubActionVerdict::NotRelevant}}, 0, 0,
       SubActionWalk::Outcome::HeldBack, 2},
      {"a running group passes a held member and finishes",
       {{1, SubActionVerdict::NotRelevant}, {2, SubActionVerdict::ConstraintsUnmet}}, 1, 2,
       SubActionWalk::Outcome::Finished, 2},
      {"nothing relevant finishes", {{1, SubActionVerdict::NotRelevant}}, 0, 0, SubActionWalk::Outcome::Finished, 1},
      {"an empty group finishes", {}, 0, 0, SubActionWalk::Outcome::Finished, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableGroup group;
    group.verdicts = c.verdicts;
    const SubActionWalk walk = WalkSubActions(group, c.running, c.line);
    EXPECT_EQ(walk.outcome, c.outcome);
    EXPECT_EQ(walk.position, c.position);
    EXPECT_EQ(walk.freshStart, c.running == 0);
  }
}

TEST(ActionStart, GroupsAnnounceTheGroupOnceThenEachSubAction) {
  EXPECT_EQ(ActionStartLines(false, false), std::vector<std::string>{"starting action"});
  EXPECT_EQ(ActionStartLines(true, true), (std::vector<std::string>{"starting group action", "starting sub action"}));
  EXPECT_EQ(ActionStartLines(true, false), std::vector<std::string>{"starting sub action"});
}

TEST(ActionSignature, OneVerificationServesDisplayAndExecution) {
  std::uint8_t verified = 0;
  int verifications = 0;
  std::vector<std::string> log;
  const auto good = [&] { ++verifications; return true; };
  const auto write = [&](const std::string& line) { log.push_back(line); };
  EXPECT_TRUE(VerifyActionSignatureOnce(verified, SignatureCheckPurpose::Display, good, write));
  EXPECT_TRUE(VerifyActionSignatureOnce(verified, SignatureCheckPurpose::Execution, good, write));
  EXPECT_EQ(verifications, 1);
  EXPECT_EQ(log, std::vector<std::string>{"Action signature verified for UI"});

  std::uint8_t tampered = 0;
  EXPECT_FALSE(VerifyActionSignatureOnce(tampered, SignatureCheckPurpose::Execution, [] { return false; }, write));
  EXPECT_EQ(tampered, 0);
  EXPECT_EQ(log.back(), "action failed signature verification for Execution");
  EXPECT_THROW(ThrowNonSpecificSyntaxError(), ActionSyntaxError);
}

}  // namespace
