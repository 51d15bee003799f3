#include "actions/action_state_evaluation.h"

#include "actions/computer_restart.h"
#include "agent/core/service_run_state.h"
#include "platform/threads/main_thread.h"

namespace {

// The notation's code and flag as the stages change them; written back once, when they changed.
class NotationState {
 public:
  explicit NotationState(ActionEvaluationPort& port)
      : port_(port), startCode_(port.NotationCode()), startConstrained_(port.NotationConstrained()),
        code_(startCode_), constrained_(startConstrained_) {}

  void Constrain(ActionConstraintCode code) {
    code_ = static_cast<std::uint8_t>(code);
    constrained_ = true;
  }
  // Waiting codes also go to the entry's step record, so that the work step holds the action back.
  void Wait(ActionConstraintCode code) {
    Constrain(code);
    port_.SetEntryReason(code_);
  }
  void Clear() {
    code_ = 0;
    constrained_ = false;
  }

  ActionEvaluationResult Finish(ActionEvaluationResult result) {
    if (code_ != startCode_ || constrained_ != startConstrained_) {
      port_.WriteNotation(code_, constrained_);
      port_.MarkStateChanged();
    }
    result.code = static_cast<ActionConstraintCode>(code_);
    result.constrained = constrained_;
    return result;
  }

 private:
  ActionEvaluationPort& port_;
  const std::uint8_t startCode_;
  const bool startConstrained_;
  std::uint8_t code_;
  bool constrained_;
};

}  // namespace

ActionEvaluationResult EvaluateActionState(ActionEvaluationPort& port, const ActionEvaluationInput& input) {
  ActionEvaluationResult result;
  NotationState notation(port);
  const auto log = [&port](const std::string& line) { port.Log(line); };
  const auto verify = [&port] { return port.VerifySignature(); };

  // 1. - 3. The caller ends a badly formed action with its final code.
  if (!port.TextFound()) {
    port.Log("Badly formed action.");
    ThrowNonSpecificSyntaxError();
  }
  if (port.TargetSiteMissing()) {
    notation.Constrain(ActionConstraintCode::TargetSiteMissing);
    port.RemovePendingDownloads();
    return notation.Finish(result);
  }
  const bool handlingRestart =
      input.restartCommand == RestartCommand::kRestart || input.restartCommand == RestartCommand::kShutdown;
  if (!handlingRestart) {
    switch (port.EvaluateRelevance()) {
      case ActionRelevance::NotRelevanceResult:
        port.RemovePendingDownloads();
        return notation.Finish(result);
      case ActionRelevance::NotRelevant:
        return notation.Finish(result);
      case ActionRelevance::Relevant:
        break;
    }
    // The work step passes over an action that has had its runs by the flags it last had; an
    // action that ended as its content file could not be read was not judged then, and is
    // judged first here, once the file is in place again. Its runs are through all the same.
    if (!port.IsGroupLeader() && port.HasHadItsRuns()) {
      result.removeEntry = true;
      return notation.Finish(result);
    }
  }

  // 4. - 5.
  const std::uint32_t flags = port.NotationFlags();
  if (flags & ActionNotationFlag::kWaitingForRestart) {
    notation.Wait(ActionConstraintCode::WaitingForRestart);
    return notation.Finish(result);
  }
  if (flags & ActionNotationFlag::kWaitingForLogin) {
    notation.Wait(ActionConstraintCode::WaitingForLogin);
    return notation.Finish(result);
  }
  ActionGroupHeaders headers;
  if (!port.ReadAction(headers)) {
    notation.Constrain(ActionConstraintCode::Undecodable);
    return notation.Finish(result);
  }
  if (!port.IsGroupLeader() && port.TakeStateFromHistory()) return result;

  // 7. - 8. A request shown to the user waits for the answer; a restart asked of a completed
  // action is registered at once unless the user is asked first.
  bool requestPosted = false;
  if (port.AwaitsUserAnswer()) {
    if (!VerifyActionSignatureOnce(port.SignatureVerifiedByte(), SignatureCheckPurpose::Display, verify, log)) {
      notation.Constrain(ActionConstraintCode::SignatureFailed);
      port.SignatureFailed();
      port.RemovePendingDownloads();
      return notation.Finish(result);
    }
    port.PostActionRequest(handlingRestart ? input.restartCommand : 0, handlingRestart && input.forced);
    requestPosted = true;
  }
  if (handlingRestart) {
    if (requestPosted) {
      RecordRestartMarker();
    } else {
      RegisterCompletedActionRestart(input.restartCommand, input.topActionId, input.forced);
      port.MarkPendingRestart(input.restartCommand == RestartCommand::kRestart);
    }
    notation.Constrain(ActionConstraintCode::RestartPending);
    return notation.Finish(result);
  }
  if (requestPosted) return notation.Finish(result);

  // A fresh group may first fetch its members' files, before its constraints are judged.
  if (port.IsGroupLeader() && port.RunningSubActions() == 0) {
    std::uint8_t code = 0;
    if (!port.PrepareSubActionDownloads(code)) {
      const auto waiting = static_cast<ActionConstraintCode>(code);
      if (waiting == ActionConstraintCode::SubActionDownloads)
        notation.Wait(waiting);
      else
        notation.Constrain(waiting);
      return notation.Finish(result);
    }
  }

  // 12. - 13. An offer may be presented before its constraints; one the offer manager handles is
  // never posted here.
  const ConstraintChainFacts facts = port.ChainFacts();
  // An accepted offer waits for no further answer: it goes on as any other action.
  const bool offer = facts.isOffer && !facts.offerAccepted;
  if (offer && !port.PresentOfferAfterAllConstraints()) {
    if (!facts.offerManagerEnabled) port.PostOffer();
    notation.Constrain(ActionConstraintCode::OfferAwaitingAcceptance);
    return notation.Finish(result);
  }
  const bool groupRunning = port.IsGroupLeader() && port.RunningSubActions() != 0;
  if (!groupRunning) {
    const std::unique_ptr<EvaluationTrace> trace =
        port.Trace(port.IsGroupLeader() ? "Evaluate Multi Action Constraints" : "Evaluate Single Action Constraints");
    const ConstraintChainResult chain = RunConstraintChain(port.Guard(), headers, facts);
    if (!chain.holds) {
      notation.Wait(chain.code);
      port.RecordConstraintFailure(chain.code, chain.failedClause);
      return notation.Finish(result);
    }
  }
  if (offer) {
    if (!facts.offerManagerEnabled) port.PostOffer();
    notation.Constrain(ActionConstraintCode::OfferAwaitingAcceptance);
    return notation.Finish(result);
  }
  // A single action under a lock field other than "1" waits while its site's actions are locked,
  // and until its downloads are in place (the download step keeps its own codes).
  if (!port.IsGroupLeader()) {
    if (!headers.lockingExempt.empty() && headers.lockingExempt != "1" && port.ClientActionsLocked()) {
      notation.Wait(ActionConstraintCode::HeldByActionLock);
      return notation.Finish(result);
    }
    if (!port.DownloadsAvailable()) return notation.Finish(result);
  }

  // 9. - 10. A group takes its next member, waits for one, or has finished.
  bool subActionChosen = false;
  std::uint16_t line = 0;
  if (port.IsGroupLeader()) {
    // A group whose own script asks for a restart or shutdown registers it as it completes, as a
    // member's is as the member ends: evaluated again with the command, which stage 8 takes.
    const auto completed = [&] {
      if (!IsLastingFailureCode(port.NotationCode())) notation.Clear();
      port.CompleteGroup();
      port.Log("ending group action (completed)");
      result = notation.Finish(result);
      const ScriptRestartCommand restart = port.GroupRestartCommand();
      if (!restart.found) return result;
      port.MarkPendingRestart(restart.commandId == RestartCommand::kRestart);
      ComputerRestartRequest& request = TheRestartRequest();
      request.restartDelayGiven = restart.hasDelay;
      request.restartDelaySeconds = restart.hasDelay ? restart.delaySeconds : 0;
      RecordRestartMarker();
      ActionEvaluationInput again = input;
      again.restartCommand = restart.commandId;
      again.forced = restart.hasDelay;
      return EvaluateActionState(port, again);
    };
    // A locked client holds a group whose lock field is not "1" before its next member; a group
    // with no member left after the running one has finished.
    if (!headers.lockingExempt.empty() && headers.lockingExempt != "1" && port.ClientActionsLocked()) {
      std::uint16_t next = 0;
      const std::uint16_t line = port.CurrentLine();
      if (port.RunningSubActions() != 0 &&
          !port.SubActions().NextValid(static_cast<std::uint16_t>(line == 0 ? 0 : line - 1), next))
        return completed();
      notation.Wait(ActionConstraintCode::HeldByActionLock);
      return notation.Finish(result);
    }
    const SubActionWalk walk = WalkSubActions(port.SubActions(), port.RunningSubActions(), port.CurrentLine());
    switch (walk.outcome) {
      case SubActionWalk::Outcome::Finished:
        if (walk.freshStart) {
          result.removeEntry = true;
          return notation.Finish(result);
        }
        return completed();
      case SubActionWalk::Outcome::HeldBack:
        notation.Wait(ActionConstraintCode::Activation);
        return notation.Finish(result);
      case SubActionWalk::Outcome::Wait:
        if (port.SubActionDownloadsPending()) notation.Wait(ActionConstraintCode::SubActionDownloads);
        return notation.Finish(result);
      case SubActionWalk::Outcome::Take:
        subActionChosen = true;
        line = walk.position;
        break;
    }
  }

  if (!port.RoomToRecordStart()) return notation.Finish(result);

  // 14. - 15.
  if (!VerifyActionSignatureOnce(port.SignatureVerifiedByte(), SignatureCheckPurpose::Execution, verify, log)) {
    notation.Constrain(ActionConstraintCode::SignatureFailed);
    port.SignatureFailed();
    return notation.Finish(result);
  }
  notation.Clear();
  port.TakeAction(subActionChosen, line);
  result.taken = true;
  result = notation.Finish(result);
  port.CountTakenAction();
  return result;
}

void NoteActionInPassRecord(ServiceRunState& record, std::uint64_t actionId) {
  AssertMainThread();
  const ReentrantMutexGuard guard(record.lock);
  record.actionBusy = 1;
  record.actionIdKnown = 1;
  record.actionId = actionId;
}
