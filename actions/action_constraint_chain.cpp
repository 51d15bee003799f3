#include "actions/action_constraint_chain.h"

#include "actions/action_constraints.h"
#include "agent/core/event_message_log.h"

namespace {

ConstraintChainResult Fails(ActionConstraintCode code, std::string clause) {
  ConstraintChainResult result;
  result.holds = false;
  result.code = code;
  result.failedClause = std::move(clause);
  return result;
}

}  // namespace

ConstraintChainResult RunConstraintChain(GuardReceiverBase& guard, ActionGroupHeaders& headers,
                                         const ConstraintChainFacts& facts) {
  std::string failed;
  if (!CheckActivationConstraint(guard, headers, failed)) return Fails(ActionConstraintCode::Activation, failed);
  if (!headers.activationConstraint.empty())
    EmitActionDebugMessage(static_cast<std::int64_t>(facts.actionId), UText("Activation Constraint is met"));
  if (!CheckTimeWindow(guard, headers, failed)) return Fails(ActionConstraintCode::DayAndTimeWindow, failed);
  if (!CheckStartTime(guard, headers, failed)) return Fails(ActionConstraintCode::StartEndTime, failed);

  if (facts.userPresenceFromSession) {
    std::uint32_t remoteConsoles = 0;
    bool hasUI1 = false;
    if (!IsUserRequirementMet(headers, CurrentUISessionState(), remoteConsoles, hasUI1, failed))
      return Fails(ActionConstraintCode::UserPresence, failed);
  } else if (!CheckUserPresence(guard, headers, failed)) {
    return Fails(ActionConstraintCode::UserPresence, failed);
  }

  if (facts.offerManagerEnabled && facts.isOffer) {
    // An offer the manager handles is taken once; only the retry flag lets it run again.
    if (!CheckNeverActive(guard) && !facts.retryFlag)
      return Fails(ActionConstraintCode::ReapplicationInterval, "active count of action = 0");
  } else {
    if (!CheckRetryLimit(guard, headers, failed)) return Fails(ActionConstraintCode::ReapplicationLimit, failed);
    if (!CheckReapplyDelay(guard, headers, failed)) return Fails(ActionConstraintCode::ReapplicationInterval, failed);
  }
  if (!CheckTryLimit(guard, headers, failed)) return Fails(ActionConstraintCode::StartsFromBeginning, failed);
  // Only an action whose lock field is present and not "1" is held by the action lock.
  if (!headers.lockingExempt.empty() && headers.lockingExempt != "1" && !CheckNotLocked(guard, failed))
    return Fails(ActionConstraintCode::ActionLock, failed);
  if (!CheckClientVersion(guard, headers, failed)) return Fails(ActionConstraintCode::ClientVersion, failed);
  return ConstraintChainResult();
}
