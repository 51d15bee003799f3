#include "agent/start_up_census.h"

#include <string>

#include "actions/action_manager_state.h"
#include "actions/computer_restart.h"
#include "actions/content_action_evaluation.h"
#include "actions/dashboard_hooks.h"
#include "agent/agent_evaluation_context.h"
#include "agent/client_evaluation_context.h"
#include "agent/context/vantor_context.h"
#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/power_save.h"
#include "agent/core/self_imposed_restart.h"
#include "agent/peers/ombrel.h"
#include "agent/registration/listener_configuration.h"
#include "crypto/x509_store.h"
#include "agent/registration/registration_hooks.h"
#include "platform/failure_log.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/slot_census.h"
#include "query/eval_context.h"
#include "query/relevance_substitution.h"
#include "settings/setting_text_protection.h"
#include "settings/settings_roots.h"
#include "sites/content/advice_list.h"
#include "sites/gather/gather_hooks.h"
#include "sites/site_loading.h"
#include "text/charset/client_transcode.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

// The entries of the facets only the agent's context holds.
void CensusOfAgentFacets(VantorContext& context, SlotCensus& census) {
  static_assert(HoldsOnly<InspectorActionContext, void*>(3), "a new entry of InspectorActionContext belongs in its census");
  const InspectorActionContext& inspectorActionContext = context;
  census.Member("InspectorActionContext", "GetActiveAction", inspectorActionContext.GetActiveAction);
  census.Member("InspectorActionContext", "GetCurrentAction", inspectorActionContext.GetCurrentAction);
  census.Member("InspectorActionContext", "FindActionById", inspectorActionContext.FindActionById);
  static_assert(HoldsOnly<InspectorAnalysisContext, void*>(1), "a new entry of InspectorAnalysisContext belongs in its census");
  const InspectorAnalysisContext& inspectorAnalysisContext = context;
  census.Member("InspectorAnalysisContext", "GetCurrentAnalysisLastTime", inspectorAnalysisContext.GetCurrentAnalysisLastTime);
  static_assert(HoldsOnly<InspectorSystemContext, void*>(2), "a new entry of InspectorSystemContext belongs in its census");
  const InspectorSystemContext& inspectorSystemContext = context;
  census.Member("InspectorSystemContext", "GetLockControllerCode", inspectorSystemContext.GetLockControllerCode);
  census.Member("InspectorSystemContext", "ApparentServerTime", inspectorSystemContext.ApparentServerTime);
  static_assert(HoldsOnly<InspectorEvaluationManagerContext, void*>(6), "a new entry of InspectorEvaluationManagerContext belongs in its census");
  const InspectorEvaluationManagerContext& inspectorEvaluationManagerContext = context;
  census.Member("InspectorEvaluationManagerContext", "MaximumCycleDuration", inspectorEvaluationManagerContext.MaximumCycleDuration);
  census.Member("InspectorEvaluationManagerContext", "AverageCycleDuration", inspectorEvaluationManagerContext.AverageCycleDuration);
  census.Member("InspectorEvaluationManagerContext", "ActivityDurations", inspectorEvaluationManagerContext.ActivityDurations);
  census.Member("InspectorEvaluationManagerContext", "LastCommandTime", inspectorEvaluationManagerContext.LastCommandTime);
  census.Member("InspectorEvaluationManagerContext", "TraceItems", inspectorEvaluationManagerContext.TraceItems);
  census.Member("InspectorEvaluationManagerContext", "LastReportTime", inspectorEvaluationManagerContext.LastReportTime);
  static_assert(HoldsOnly<InspectorCharacterSetContext, void*>(4), "a new entry of InspectorCharacterSetContext belongs in its census");
  const InspectorCharacterSetContext& inspectorCharacterSetContext = context;
  census.Member("InspectorCharacterSetContext", "ReportCharacterSetName", inspectorCharacterSetContext.ReportCharacterSetName);
  census.Member("InspectorCharacterSetContext", "QvfCharacterSetName", inspectorCharacterSetContext.QvfCharacterSetName);
  census.Member("InspectorCharacterSetContext", "LocalCharacterSetName", inspectorCharacterSetContext.LocalCharacterSetName);
  census.Member("InspectorCharacterSetContext", "ListCharacterSetNames", inspectorCharacterSetContext.ListCharacterSetNames);
  static_assert(HoldsOnly<InspectorPluginBlackListContext, void*>(1), "a new entry of InspectorPluginBlackListContext belongs in its census");
  const InspectorPluginBlackListContext& inspectorPluginBlackListContext = context;
  census.Member("InspectorPluginBlackListContext", "ListBannedPrefetchPlugins", inspectorPluginBlackListContext.ListBannedPrefetchPlugins);
}

}  // namespace

void TakeAgentSlotCensus(SlotCensus& census) {
  // The hook tables, in the order start-up fills them.
  CensusOfUISessionHooks(census);
  CensusOfControlHooks(census);
  CensusOfGatherHooks(census);
  CensusOfContentChangeHooks(census);
  CensusOfSettingSideEffectHooks(census);
  CensusOfRegistrationHooks(census);
  CensusOfListenerHooks(census);
  CensusOfOmbrelHooks(census);
  CensusOfPowerSaveHooks(census);
  CensusOfRestartHooks(census);
  CensusOfTakenActionHooks(census);
  CensusOfRestartActionHooks(census);
  CensusOfDashboardHooks(census);

  // The objects installed for the whole process.
  ClientTranscode::CensusOfServices(census);
  census.Add("FailureLog.writer", FailureLog::Installed());
  census.Add("ClientFileRetryLog.lineWriter", ClientFileRetryLog::InstalledLineWriter() != nullptr);
  census.Add("SettingTextProtection.installed", SettingTextProtection::Installed() != nullptr);
  census.Add("AdviceListHooks.installed", AdviceListHooks::IsInstalled());
  census.Add("SiteLoader.guardContext", SiteLoader::GuardContext() != nullptr);
  census.Add("IssuerMatching.checkIssued", IssuerMatching::CheckIssued() != nullptr);
  census.Add("IssuerMatching.compare", IssuerMatching::Compare() != nullptr);
  census.Add("RelevanceSubstitution.verboseWriter", RelevanceSubstitution::VerboseWriterInstalled());
  census.Add("ClientEvaluationContext.installed", ClientEvaluationContext::Instance() != nullptr);
  census.Add("ActionCommandContext.installed", InstalledActionCommandContext() != nullptr);
  census.Add("ActionReportHooks.installed", ActionReportHooks::Installed() != nullptr);

  // The agent's evaluation context, and the facets it shares with the query tools.
  VantorContext* context = TheVantorContext();
  census.Add("VantorContext.made", context != nullptr);
  if (!context) return;
  CensusOfEvalContextFacets(*context, census);
  CensusOfAgentFacets(*context, census);
}

void LogSlotCensusIfAsked() {
  if (!ClientSettingBool(UText("_TVKClient_Debug_SlotCensus"), false)) return;
  SlotCensus census;
  TakeAgentSlotCensus(census);
  std::size_t empty = 0;
  for (const SlotCensus::Slot& slot : census.Slots()) {
    LogMessage(UText("Slot census: " + slot.name + (slot.filled ? " filled" : " empty")));
    if (!slot.filled) ++empty;
  }
  for (const std::string& seam : census.Seams()) LogMessage(UText("Slot census: " + seam + " is a test seam"));
  LogMessage(UText("Slot census: " + std::to_string(census.Slots().size()) + " slots, " + std::to_string(empty) +
                   " empty"));
}
