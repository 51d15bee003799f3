#include "agent/agent_evaluation_context.h"

#include <memory>

#include "actions/action_list_hooks.h"
#include "actions/action_state_records.h"
#include "actions/script/prefetch_plugin.h"
#include "actions/setting_notices.h"
#include "agent/app_usage_recording.h"
#include "agent/client_evaluation_context.h"
#include "agent/context/vantor_context.h"
#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/evaluation_manager.h"
#include "agent/registration/registration_hooks.h"
#include "agent/reports/property_evaluation.h"
#include "agent/service_loop_routines.h"
#include "crypto/client/host_identity_list.h"
#include "crypto/client/identity_files.h"
#include "inspectors/agent/console_user.h"
#include "platform/files/storage_locations.h"
#include "platform/threads/main_thread.h"
#include "query/relevance_substitution.h"
#include "relevance/datetime/date_time.h"
#include "relevance/engine/guard_lexemes.h"
#include "sites/site_loading.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000;
// How long the tracker waits after a sleep before it takes activity for a wake.
constexpr std::int64_t kWakeDetectionGap = 120 * kSecond;

std::unique_ptr<VantorContext> agentContext;
PowerHistory* preparedTracker = nullptr;
PowerHistory* initializedTracker = nullptr;
// What the evaluation manager handed, kept until the context exists.
PowerHistory* handedTracker = nullptr;

class ManagerContextPort : public EvaluationContextPort {
 public:
  void SetPowerHistoryStore(PowerHistory* store) override {
    handedTracker = store;
    if (agentContext && store) agentContext->Attach(*store);
  }
  TimingInspectorInterrupterPort* InspectorTimingPort() override {
    return agentContext ? &agentContext->TimingPort() : nullptr;
  }
};

// The content list's relevance is evaluated in the agent's context; the rest of what the list
// tells goes to the action manager.
class AgentListHooks : public ActionManagerListHooks {
 public:
  InspectorContext* EvaluationContext() override { return AgentEvaluationContext::Inspector(); }
};

// Never destroyed: the content list may still tell its hooks while the process ends.
AgentListHooks& ListHooks() {
  static AgentListHooks* const hooks = new AgentListHooks;
  return *hooks;
}

// The entries of the facets whose answers live above the context's own layer: the actions,
// the banned prefetch plug-ins, the lock controller and the analysis whose properties the
// report evaluates.
void FillAgentFacets(VantorContext& context) {
  InstallAgentActionFacet();
  FillPluginBlackListContext(context);
  context.GetLockControllerCode = [](InspectorSystemContext&, std::int32_t& code) {
    int controller = 0;
    if (!SettingScopeCallback(&controller)) return false;
    code = controller;
    return true;
  };
  context.GetCurrentAnalysisLastTime = [](InspectorAnalysisContext&, std::int64_t& lastTime) {
    return PropertyEvaluation::CurrentAnalysisLastTime(lastTime);
  };
  context.CurrentAnalysis = [](InspectorTarnelContext&, TarnelRecord& item) {
    return PropertyEvaluation::CurrentPropertyItem(&item);
  };
}

bool EvaluateInAgentContext(UText expression, std::string& result) {
  result.clear();
  AutoUString<UTF8> answers;
  if (!RelevanceSubstitution::EvaluateRelevanceAsString(expression, answers, *AgentEvaluationContext::Inspector()))
    return false;
  result = answers.AsUText().ToStdString();
  return true;
}

}  // namespace

namespace AgentEvaluationContext {

ClientEvaluationContext& Take() {
  AssertMainThread();
  if (!agentContext) {
    agentContext = std::make_unique<VantorContext>();
    FillAgentFacets(*agentContext);
    if (handedTracker) agentContext->Attach(*handedTracker);
    AdviceListHooks::Install(&ListHooks());
    TheRegistrationHooks().evaluateAsText = EvaluateInAgentContext;
    // A loaded site's masthead relevance is evaluated against this computer.
    SiteLoader::SetGuardContext(&agentContext->Inspector());
  }
  return ClientEvaluationContext::Install(*agentContext);
}

InspectorContext* Inspector() { return agentContext ? &agentContext->Inspector() : nullptr; }

void Prepare(PowerHistory& store, std::uint32_t completionDialogTimeoutSeconds, bool suppressCompletionDialog) {
  AssertMainThread();
  Take();
  agentContext->Attach(store);
  preparedTracker = &store;
  ClientEvaluationContextHolder& holder = TheClientEvaluationContext();
  holder.SetPowerHistoryLogger(&store);
  holder.SetCompletionDialogTimeout(completionDialogTimeoutSeconds);
  holder.SetSuppressCompletionDialog(suppressCompletionDialog);
  // A subscription, an unsubscription or an administrator change is evaluated in this run.
  SettingSideEffectHooks::Instance().requestEvaluationRestart = [] {
    EvaluationManager::NoteCycleDisturbed();
    EvaluationManager::Instance().ReevaluateAll();
  };
  // A changed usage setting takes effect at once, as at the end of a cycle.
  SettingSideEffectHooks::Instance().appUsage = [] {
    InitializeAppUsageSummary();
    UpdateAppUsageRecording();
  };
}

void Destroy() {
  AssertMainThread();
  ClientEvaluationContextHolder& holder = TheClientEvaluationContext();
  holder.SetPowerHistoryLogger(nullptr);
  ClientEvaluationContext::Uninstall();
  if (&AdviceListHooks::Instance() == &ListHooks()) AdviceListHooks::Install(nullptr);
  if (TheRegistrationHooks().evaluateAsText == EvaluateInAgentContext) TheRegistrationHooks().evaluateAsText = nullptr;
  if (agentContext && SiteLoader::GuardContext() == &agentContext->Inspector()) SiteLoader::SetGuardContext(nullptr);
  agentContext.reset();
  preparedTracker = nullptr;
  handedTracker = nullptr;
}

EvaluationContextPort& ManagerPort() {
  static ManagerContextPort port;
  return port;
}

}  // namespace AgentEvaluationContext

void CheckCommonFolderIdentityRecords(ClientEvaluationContext& context) {
  const std::string folder = GuardStringConstant(IdentityFiles::CommonFolder().NativePath());
  const std::string expression = "not exists vistrel service and exists folder " + folder +
                                 " and exists file whose (other write of it) of folder " + folder;
  AutoUString<UTF8> answer;
  if (!RelevanceSubstitution::EvaluateRelevanceAsString(UText(expression), answer, context.Inspector())) return;
  if (answer.AsUText().ToStdString() != "True") return;
  RestrictIdentityFileModes();
  RestrictHostFileModes();
}

PowerHistory::Sources AgentPowerHistorySources() {
  PowerHistory::Sources sources;
  sources.wallClock = [] { return WallClockMicroseconds(); };
  sources.apparentTime = [] { return ClockShiftTracker::Instance().ApparentServerTime(); };
  // The console user's session is the one the user-interface channel names by its process.
  sources.consoleSessions = [] {
    std::vector<std::int32_t> sessions;
    if (const ConsoleLogin login = ReadConsoleUserCache(); login.pid >= 0) sessions.push_back(login.pid);
    return sessions;
  };
  sources.log = [](const std::string& line) { LogMessage(UText(line)); };
  return sources;
}

PowerHistory* AgentPowerHistory() { return preparedTracker; }

void RunPowerHistoryStep(PowerHistory& store) {
  if (initializedTracker != &store) {
    initializedTracker = &store;
    using namespace ClientSettings;
    store.Initialize(static_cast<std::int64_t>(GetPowerHistoryTrackingWindowDays()) * 86400 * kSecond,
                     static_cast<std::int64_t>(GetPowerHistoryMonitorPollPeriodSeconds()) * kSecond,
                     static_cast<std::int64_t>(GetPowerHistoryForcedCleanupPeriodMinutes()) * 60 * kSecond,
                     kWakeDetectionGap, static_cast<std::int64_t>(GetPowerHistoryIdleThresholdSeconds()) * kSecond,
                     GetPowerHistoryMaximumNumberOfEvents(), GetPowerHistoryEnablePowerHistory(),
                     PowerHistoryDatabaseLocation());
  }
  store.ProcessEvents();
}

void FlushPowerHistory(PowerHistory& store) {
  store.PostPowerEvent3();
  store.ProcessEvents();
}
