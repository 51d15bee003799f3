// EvaluateActionState: each time the work step reaches a relevant action it decides the action's
// state, in stages (set-up, target site, relevance, held actions, reading, showing, pending
// restart, groups, constraints, offers, taking, end), and keeps it in the action's notation as a
// constraint code with the constrained flag. What the stages need of the content list, the action
// parser, the downloads and the UI session comes through ActionEvaluationPort, which the action
// manager implements over them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "actions/action_constraint_chain.h"
#include "actions/action_group_walk.h"
#include "actions/action_lifecycle.h"
#include "settings/guard_receiver.h"
#include "sites/content/evaluation_trace.h"

enum class ActionRelevance { NotRelevanceResult, NotRelevant, Relevant };

class ActionEvaluationPort {
 public:
  virtual ~ActionEvaluationPort() = default;

  // Stage 1: the action's text is in its content item.
  virtual bool TextFound() = 0;
  // Stage 2: its site asks for a target site, and the site named is missing, not loaded or has
  // its actions disabled.
  virtual bool TargetSiteMissing() = 0;
  virtual void RemovePendingDownloads() = 0;
  // Stage 3 (not run while a restart command is handled).
  virtual ActionRelevance EvaluateRelevance() = 0;
  // After stage 3: the judgement just made says the single action, not running, has had its
  // runs, as the work step would find on its next pass.
  virtual bool HasHadItsRuns() { return false; }
  // The notation: its flag word, constraint code and constrained flag.
  virtual std::uint32_t NotationFlags() = 0;
  virtual std::uint8_t NotationCode() = 0;
  virtual bool NotationConstrained() = 0;
  virtual void WriteNotation(std::uint8_t code, bool constrained) = 0;
  virtual void SetEntryReason(std::uint8_t code) = 0;
  // The constraint that held the action back and its clause, for the entry's waiting record.
  virtual void RecordConstraintFailure(ActionConstraintCode code, const std::string& clause) = 0;
  // Stage 5: false when the text does not transcode (the action is set aside with 237).
  virtual bool ReadAction(ActionGroupHeaders& headers) = 0;
  // A start of the single action that its notation does not know but the action history holds
  // (the site made anew after stored damage, a site database that took no write): the state
  // the history holds is taken into the notation and true returned, and the action is judged
  // again from it on a later pass instead of being run again.
  virtual bool TakeStateFromHistory() { return false; }
  // Stage 7: a UI client is connected or ready and the action needs the user's answer, which
  // has not come yet; the request is posted and the entry skipped until the answer. Asked
  // while a restart (28) or shutdown (29) command is handled, the request is that command's,
  // `forced` when the command gave a delay; 0 otherwise.
  virtual bool AwaitsUserAnswer() = 0;
  virtual void PostActionRequest(std::int32_t restartCommand, bool forced) = 0;
  virtual bool VerifySignature() = 0;
  // A failed check: the state is reported as changed, the companion's guards are reset and the
  // counter after the current line is cleared.
  virtual void SignatureFailed() {}
  virtual std::uint8_t& SignatureVerifiedByte() = 0;
  // Stage 8: the pending restart (0x2000 set) or shutdown (clear) marked with 0x1000 on the
  // notation of the action or of its group leader, its run-at time cleared, and the evaluation
  // guards of the top action's companion item reset.
  virtual void MarkPendingRestart(bool restart) = 0;
  // Stages 9 and 10: a multi-action group and its members.
  virtual bool IsGroupLeader() = 0;
  virtual SubActionSequence& SubActions() = 0;
  virtual std::uint16_t RunningSubActions() = 0;
  virtual std::uint16_t CurrentLine() = 0;
  // The client's actions are locked (the lock state against the apparent server time).
  virtual bool ClientActionsLocked() = 0;
  // Stages 12 and 13.
  virtual GuardReceiverBase& Guard() = 0;
  virtual ConstraintChainFacts ChainFacts() = 0;
  virtual bool PresentOfferAfterAllConstraints() = 0;
  virtual void PostOffer() = 0;
  // Stage 14: creates the active action.
  virtual void TakeAction(bool subActionChosen, std::uint16_t line) = 0;
  // Stage 15.
  virtual void MarkStateChanged() = 0;
  // The take left an action active: it is counted and the evaluation turns to it.
  virtual void CountTakenAction() {}
  // A sub-action the walk stopped at waits for its downloads (the group then waits with code 8).
  virtual bool SubActionDownloadsPending() { return false; }
  // A group that fetches its members' files before it starts (the pre-cache stage): true once they
  // are there, or when the stage does not apply; false with the code the group waits with.
  virtual bool PrepareSubActionDownloads(std::uint8_t&) { return true; }
  // A single action's downloads are in place (the download step ran for it).
  virtual bool DownloadsAvailable() { return true; }
  // False (after saying why) while the agent could not record the action's start: an action
  // that ran must be known to have run after any stop, so it waits for room instead.
  virtual bool RoomToRecordStart() { return true; }
  // A group whose members are through: its running-sub-action count and schedule are cleared, its
  // message withdrawn and its pending downloads dropped.
  virtual void CompleteGroup() {}
  // The restart or shutdown command of a group's own script; none by default.
  virtual ScriptRestartCommand GroupRestartCommand() { return {}; }
  virtual void Log(const std::string& line) = 0;
  // The evaluation trace of a stage, named as the profiler and the EvalLog show it; none by default.
  virtual std::unique_ptr<EvaluationTrace> Trace(const char*) { return nullptr; }
};

struct ActionEvaluationInput {
  std::uint64_t actionId = 0;
  std::uint64_t topActionId = 0;
  // 0, or the restart (28) or shutdown (29) command a completed action asked for.
  std::int32_t restartCommand = 0;
  bool forced = false;
};

struct ActionEvaluationResult {
  // An action was taken (the active action exists).
  bool taken = false;
  // The entry is to be removed from the relevant-action list.
  bool removeEntry = false;
  bool constrained = false;
  ActionConstraintCode code = ActionConstraintCode::OfferAwaitingAcceptance;
};

ActionEvaluationResult EvaluateActionState(ActionEvaluationPort& port, const ActionEvaluationInput& input);

struct ServiceRunState;
// Taking an action, step 11 (main thread): the pass record's two busy bytes set and the action's id
// stored, under the record's lock, since the loop's other threads read it.
void NoteActionInPassRecord(ServiceRunState& record, std::uint64_t actionId);
