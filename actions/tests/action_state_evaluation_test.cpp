// The stages of EvaluateActionState over a port that answers from fields (the content list,
// parser and downloads it stands for come with the action manager), the real constraint chain
// over the query tools' context, and the real restart request.
#include "actions/action_state_evaluation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "actions/action_manager_state.h"
#include "actions/computer_restart.h"
#include "agent/core/service_run_state.h"
#include "query/eval_context.h"

namespace {

struct Members : SubActionSequence {
  bool NextValid(std::uint16_t position, std::uint16_t& found) override {
    auto it = verdicts.upper_bound(position);
    if (it == verdicts.end()) return false;
    found = it->first;
    return true;
  }
  SubActionVerdict Evaluate(std::uint16_t position) override { return verdicts.at(position); }
  void MarkConstrained(std::uint16_t) override {}
  std::map<std::uint16_t, SubActionVerdict> verdicts;
};

struct Port : ActionEvaluationPort {
  bool TextFound() override { return textFound; }
  bool TargetSiteMissing() override { return targetMissing; }
  void RemovePendingDownloads() override { ++downloadsRemoved; }
  ActionRelevance EvaluateRelevance() override { return relevance; }
  std::uint32_t NotationFlags() override { return flags; }
  std::uint8_t NotationCode() override { return code; }
  bool NotationConstrained() override { return constrained; }
  void WriteNotation(std::uint8_t newCode, bool newConstrained) override {
    code = newCode;
    constrained = newConstrained;
    ++writes;
  }
  void SetEntryReason(std::uint8_t reason) override { entryReason = reason; }
  void RecordConstraintFailure(ActionConstraintCode failed, const std::string& clause) override {
    recorded.emplace_back(failed, clause);
  }
  bool ReadAction(ActionGroupHeaders& headers) override {
    ++reads;
    headers.activationConstraint = activation;
    headers.lockingExempt = lockField;
    return decodable;
  }
  // A user asked only about the restart of a group's own script finds its flag set.
  bool AwaitsUserAnswer() override {
    return awaitsAnswer || (awaitsRestartAnswer && (flags & ActionNotationFlag::kRestartCommandPending));
  }
  void PostActionRequest(std::int32_t command, bool forced) override {
    ++requests;
    requestCommand = command;
    requestForced = forced;
  }
  bool VerifySignature() override {
    ++verifications;
    return signatureGood;
  }
  std::uint8_t& SignatureVerifiedByte() override { return verifiedByte; }
  bool IsGroupLeader() override { return group; }
  SubActionSequence& SubActions() override { return members; }
  std::uint16_t RunningSubActions() override { return running; }
  std::uint16_t CurrentLine() override { return line; }
  bool ClientActionsLocked() override { return locked; }
  GuardReceiverBase& Guard() override { return guard; }
  ConstraintChainFacts ChainFacts() override { return facts; }
  bool PresentOfferAfterAllConstraints() override { return offerAfterConstraints; }
  void PostOffer() override { ++offersPosted; }
  bool RoomToRecordStart() override { return room; }
  // The taking steps announce the start as the manager's port does.
  void TakeAction(bool subAction, std::uint16_t takenLine) override {
    for (const std::string& start : ActionStartLines(subAction, subAction && running == 0)) Log(start);
    taken.push_back(subAction ? takenLine : 0);
    if (subAction) {
      running = 1;
      line = static_cast<std::uint16_t>(takenLine + 1);
      members.verdicts[takenLine] = SubActionVerdict::NotRelevant;
    }
  }
  void MarkStateChanged() override { ++changes; }
  ScriptRestartCommand GroupRestartCommand() override { return groupRestart; }
  void MarkPendingRestart(bool restart) override {
    flags |= ActionNotationFlag::kRestartCommandPending;
    flags = restart ? flags | ActionNotationFlag::kRestartNotShutdown : flags & ~ActionNotationFlag::kRestartNotShutdown;
  }
  void Log(const std::string& text) override { log.push_back(text); }

  bool textFound = true, targetMissing = false, decodable = true, awaitsAnswer = false, signatureGood = true;
  bool awaitsRestartAnswer = false;
  ScriptRestartCommand groupRestart;
  std::int32_t requestCommand = 0;
  bool requestForced = false;
  bool group = false, offerAfterConstraints = false, locked = false, room = true;
  std::string lockField;
  ActionRelevance relevance = ActionRelevance::Relevant;
  std::uint32_t flags = 0;
  std::uint8_t code = 0, entryReason = 0, verifiedByte = 0;
  bool constrained = false;
  std::string activation;
  int downloadsRemoved = 0, writes = 0, reads = 0, requests = 0, verifications = 0, offersPosted = 0, changes = 0;
  std::uint16_t running = 0, line = 0;
  Members members;
  EvalContext inspectors;
  GuardReceiver guard{&inspectors};
  ConstraintChainFacts facts;
  std::vector<std::uint16_t> taken;
  std::vector<std::string> log;
  std::vector<std::pair<ActionConstraintCode, std::string>> recorded;
};

ActionEvaluationInput Plain() {
  ActionEvaluationInput input;
  input.actionId = input.topActionId = 40;
  return input;
}

TEST(ActionStateEvaluation, AFailingConstraintIsWrittenOnceAndLiftedWhenItHolds) {
  Port port;
  port.activation = "false";
  EXPECT_FALSE(EvaluateActionState(port, Plain()).taken);
  EXPECT_EQ(port.code, 1);
  EXPECT_TRUE(port.constrained);
  EXPECT_EQ(port.entryReason, 1);
  EvaluateActionState(port, Plain());
  EXPECT_EQ(port.writes, 1);
  EXPECT_EQ(port.changes, 1);
  // Each failing pass hands the entry's waiting record the code and the clause that failed.
  ASSERT_EQ(port.recorded.size(), 2u);
  for (const auto& [failed, clause] : port.recorded) {
    EXPECT_EQ(failed, ActionConstraintCode::Activation);
    EXPECT_NE(clause.find("false"), std::string::npos) << clause;
  }
  port.activation = "true";
  const ActionEvaluationResult result = EvaluateActionState(port, Plain());
  EXPECT_EQ(port.recorded.size(), 2u);
  EXPECT_TRUE(result.taken);
  EXPECT_FALSE(port.constrained);
  EXPECT_EQ(port.log, (std::vector<std::string>{"Action signature verified for Execution", "starting action"}));
}

TEST(ActionStateEvaluation, EarlyStagesEndTheEvaluation) {
  const struct {
    const char* name;
    void (*set)(Port&);
    std::uint8_t code;
    bool constrained;
    bool read;
  } cases[] = {
      {"target site missing", [](Port& p) { p.targetMissing = true; }, 235, true, false},
      {"not relevant", [](Port& p) { p.relevance = ActionRelevance::NotRelevant; }, 0, false, false},
      {"waiting for a restart", [](Port& p) { p.flags = ActionNotationFlag::kWaitingForRestart; }, 211, true, false},
      {"waiting for a login", [](Port& p) { p.flags = ActionNotationFlag::kWaitingForLogin; }, 212, true, false},
      {"undecodable", [](Port& p) { p.decodable = false; }, 237, true, true},
      {"tampered", [](Port& p) { p.signatureGood = false; }, 222, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Port port;
    c.set(port);
    EXPECT_FALSE(EvaluateActionState(port, Plain()).taken);
    EXPECT_EQ(port.code, c.code);
    EXPECT_EQ(port.constrained, c.constrained);
    EXPECT_EQ(port.reads, c.read ? 1 : 0);
    EXPECT_TRUE(port.taken.empty());
  }
  Port badlyFormed;
  badlyFormed.textFound = false;
  EXPECT_THROW(EvaluateActionState(badlyFormed, Plain()), ActionSyntaxError);
  EXPECT_EQ(badlyFormed.log, std::vector<std::string>{"Badly formed action."});
}

TEST(ActionStateEvaluation, OneSignatureCheckServesTheRequestAndTheRun) {
  Port port;
  port.awaitsAnswer = true;
  EvaluateActionState(port, Plain());
  EXPECT_EQ(port.requests, 1);
  EXPECT_TRUE(port.taken.empty());
  port.awaitsAnswer = false;
  EXPECT_TRUE(EvaluateActionState(port, Plain()).taken);
  EXPECT_EQ(port.verifications, 1);
  EXPECT_EQ(port.log.front(), "Action signature verified for UI");
}

// An action whose start could not be recorded is held as it stands, its notation untouched,
// and taken once there is room.
TEST(ActionStateEvaluation, AnActionIsNotTakenWhileItsStartCannotBeRecorded) {
  Port port;
  port.room = false;
  EXPECT_FALSE(EvaluateActionState(port, Plain()).taken);
  EXPECT_FALSE(EvaluateActionState(port, Plain()).taken);
  EXPECT_TRUE(port.taken.empty());
  EXPECT_EQ(port.writes, 0);
  EXPECT_FALSE(port.constrained);
  port.room = true;
  EXPECT_TRUE(EvaluateActionState(port, Plain()).taken);
  EXPECT_EQ(port.taken.size(), 1u);
}

TEST(ActionStateEvaluation, AnOfferIsHeldWhileTheOfferManagerHandlesOffers) {
  for (const bool managed : {true, false}) {
    for (const bool after : {false, true}) {
      SCOPED_TRACE(std::string(managed ? "managed" : "posted") + (after ? ", after constraints" : ", before"));
      Port port;
      port.facts.isOffer = true;
      port.facts.offerManagerEnabled = managed;
      port.facts.retryFlag = true;
      port.offerAfterConstraints = after;
      EXPECT_FALSE(EvaluateActionState(port, Plain()).taken);
      EXPECT_EQ(port.offersPosted, managed ? 0 : 1);
      EXPECT_EQ(port.code, 0);
      EXPECT_TRUE(port.constrained);
    }
  }
}

// Accepted, an offer is not offered again: it is taken once its constraints hold.
TEST(ActionStateEvaluation, AnAcceptedOfferIsTakenAndNotOfferedAgain) {
  for (const bool after : {false, true}) {
    SCOPED_TRACE(after ? "after constraints" : "before");
    Port port;
    port.facts.isOffer = true;
    port.facts.offerAccepted = true;
    port.offerAfterConstraints = after;
    EXPECT_TRUE(EvaluateActionState(port, Plain()).taken);
    EXPECT_EQ(port.offersPosted, 0);
    EXPECT_EQ(port.taken.size(), 1u);
  }
}

TEST(ActionStateEvaluation, AGroupStartsThenRunsItsRelevantMembers) {
  Port port;
  port.group = true;
  port.members.verdicts = {{1, SubActionVerdict::MayRun}, {2, SubActionVerdict::NotRelevant},
                           {3, SubActionVerdict::MayRun}};
  ActionEvaluationInput input = Plain();
  for (int i = 0; i < 3; ++i) EvaluateActionState(port, input);
  EXPECT_EQ(port.taken, (std::vector<std::uint16_t>{1, 3}));
  EXPECT_EQ(port.log, (std::vector<std::string>{"Action signature verified for Execution", "starting group action",
                                                "starting sub action", "starting sub action",
                                                "ending group action (completed)"}));
  // A group that finds nothing to run at its start is dropped from the list.
  Port empty;
  empty.group = true;
  EXPECT_TRUE(EvaluateActionState(empty, input).removeEntry);
}

TEST(ActionStateEvaluation, ALockedClientHoldsAGroupBeforeItsNextMember) {
  // A group not started meets the chain's lock clause first (code 9); a running group skips the
  // chain and is held with 203 before its next member.
  const struct {
    const char* name;
    const char* lockField;
    std::uint16_t running, line;
    std::map<std::uint16_t, SubActionVerdict> members;
    std::uint8_t code;
    bool finished;
  } cases[] = {
      {"not started", "0", 0, 0, {{1, SubActionVerdict::MayRun}}, 9, false},
      {"a member after the running one", "0", 1, 2, {{1, SubActionVerdict::MayRun}, {2, SubActionVerdict::MayRun}},
       203, false},
      {"none after the running one", "0", 1, 2, {{1, SubActionVerdict::MayRun}}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Port port;
    port.group = true;
    port.locked = true;
    port.lockField = c.lockField;
    port.running = c.running;
    port.line = c.line;
    port.members.verdicts = c.members;
    EXPECT_FALSE(EvaluateActionState(port, Plain()).taken);
    EXPECT_EQ(port.code, c.code);
    EXPECT_EQ(port.log.size() == 1 && port.log[0] == "ending group action (completed)", c.finished);
  }
  // Exempt ("1") or unlocked: the member is taken.
  Port exempt;
  exempt.group = true;
  exempt.locked = true;
  exempt.lockField = "1";
  exempt.members.verdicts = {{1, SubActionVerdict::MayRun}};
  EXPECT_TRUE(EvaluateActionState(exempt, Plain()).taken);
}

// A group whose own script holds a restart or shutdown registers it as its last member is
// through, with the delay as its grace period; with a user to ask, the request goes to the
// user first and nothing is registered until the answer.
TEST(ActionStateEvaluation, AGroupsOwnRestartIsRegisteredAsItCompletes) {
  const struct {
    const char* name;
    ScriptRestartCommand restart;
    bool userAsked;
    std::uint32_t flags;  // of the notation after the completion
    bool restartOnly;
  } cases[] = {
      {"no command", {}, false, 0, false},
      {"restart", {true, RestartCommand::kRestart, 0, false}, false,
       ActionNotationFlag::kRestartCommandPending | ActionNotationFlag::kRestartNotShutdown, true},
      {"shutdown with a delay", {true, RestartCommand::kShutdown, 300, true}, false,
       ActionNotationFlag::kRestartCommandPending, true},
      {"restart asked of the user", {true, RestartCommand::kRestart, 120, true}, true,
       ActionNotationFlag::kRestartCommandPending | ActionNotationFlag::kRestartNotShutdown, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TheRestartRequest() = ComputerRestartRequest();
    Port port;
    port.group = true;
    port.groupRestart = c.restart;
    port.awaitsRestartAnswer = c.userAsked;
    port.members.verdicts = {{1, SubActionVerdict::MayRun}};
    ActionEvaluationInput input = Plain();
    EXPECT_TRUE(EvaluateActionState(port, input).taken);
    EXPECT_FALSE(EvaluateActionState(port, input).taken);
    EXPECT_EQ(port.log.back(), "ending group action (completed)");
    EXPECT_EQ(port.flags, c.flags);
    EXPECT_EQ(ActionManager::State().restartOnly, c.restartOnly);
    EXPECT_EQ(port.constrained, c.restart.found);
    EXPECT_EQ(port.code, c.restart.found ? 220 : 0);
    EXPECT_EQ(port.requests, c.userAsked ? 1 : 0);
    if (c.userAsked) {
      EXPECT_EQ(port.requestCommand, c.restart.commandId);
      EXPECT_TRUE(port.requestForced);
    }
    if (c.restartOnly) {
      EXPECT_EQ(TheRestartRequest().restartActionId, 40u);
      EXPECT_EQ(TheRestartRequest().restartCommand, c.restart.commandId);
      EXPECT_EQ(TheRestartRequest().restartForced, c.restart.hasDelay);
    }
    EXPECT_EQ(TheRestartRequest().restartDelayGiven, c.restart.hasDelay);
    EXPECT_EQ(TheRestartRequest().restartDelaySeconds, c.restart.delaySeconds);
    ActionManager::SetRestartOnly(false);
  }
  TheRestartRequest() = ComputerRestartRequest();
}

TEST(ActionStateEvaluation, ARestartOfACompletedActionIsRegistered) {
  Port port;
  ActionEvaluationInput input = Plain();
  input.restartCommand = RestartCommand::kRestart;
  input.forced = true;
  EXPECT_FALSE(EvaluateActionState(port, input).taken);
  EXPECT_EQ(port.code, 220);
  EXPECT_EQ(port.flags, ActionNotationFlag::kRestartCommandPending | ActionNotationFlag::kRestartNotShutdown);
  EXPECT_TRUE(ActionManager::State().restartOnly);
  EXPECT_EQ(TheRestartRequest().restartActionId, 40u);
  EXPECT_TRUE(TheRestartRequest().restartForced);
  ActionManager::SetRestartOnly(false);
  TheRestartRequest() = ComputerRestartRequest();
}

}  // namespace

namespace {

TEST(TakingAnAction, ThePassRecordKnowsTheRunningAction) {
  ServiceRunState record;
  NoteActionInPassRecord(record, 123);
  EXPECT_EQ(record.actionBusy, 1);
  EXPECT_EQ(record.actionIdKnown, 1);
  EXPECT_EQ(record.actionId, 123u);
  EXPECT_EQ(record.quietMode, 0);
}

}  // namespace
