#include "agent/registration/registration_hooks.h"

#include "agent/core/client_state.h"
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
