#include "agent/registration/registration_hooks.h"

#include "agent/core/client_state.h"
#include "platform/slot_census.h"
#include "query/eval_context.h"
#include "query/relevance_substitution.h"

RegistrationHooks& TheRegistrationHooks() {
  static RegistrationHooks hooks;
  return hooks;
}

bool EvaluateClientRelevanceAsText(UText expression, std::string& result) {
  result.clear();
  if (TheRegistrationHooks().evaluateAsText) return TheRegistrationHooks().evaluateAsText(expression, result);
  return EvaluateInQueryContext(expression, result);
}

bool EvaluateInQueryContext(UText expression, std::string& result) {
  result.clear();
  EvalContext context;
  AutoUString<UTF8> answers;
  if (!RelevanceSubstitution::EvaluateRelevanceAsString(expression, answers, context)) return false;
  result = answers.AsUText().ToStdString();
  return true;
}

void RequestFullReport() {
  if (TheRegistrationHooks().requestFullReport)
    TheRegistrationHooks().requestFullReport();
  else
    ClientSettings::SetFullReportNeeded(true);
}

// Each member of the table, by name, and whether it is filled.
void CensusOfRegistrationHooks(SlotCensus& census) {
  static_assert(HoldsOnly<RegistrationHooks, void*>(11), "a new member of RegistrationHooks belongs in its census");
  const RegistrationHooks& hooks = TheRegistrationHooks();
  census.Member("RegistrationHooks", "evaluateAsText", hooks.evaluateAsText);
  census.Member("RegistrationHooks", "requestFullReport", hooks.requestFullReport);
  census.Member("RegistrationHooks", "resendReportsFrom", hooks.resendReportsFrom);
  census.Member("RegistrationHooks", "clearActionStateWords", hooks.clearActionStateWords);
  census.Member("RegistrationHooks", "automaticKeyExchange", hooks.automaticKeyExchange);
  census.Member("RegistrationHooks", "createMailboxSite", hooks.createMailboxSite);
  census.Member("RegistrationHooks", "hasPontrelService", hooks.hasPontrelService);
  census.Seam("RegistrationHooks", "noteRelayAuthority");
  census.Member("RegistrationHooks", "resetReportPostTimer", hooks.resetReportPostTimer);
  census.Member("RegistrationHooks", "relaySelected", hooks.relaySelected);
  census.Member("RegistrationHooks", "interfaceSelection", hooks.interfaceSelection);
}
