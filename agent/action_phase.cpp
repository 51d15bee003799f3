#include "agent/action_phase.h"

#include <cstdint>

#include "actions/action_history_db.h"
#include "actions/action_housekeeping.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/action_work_step.h"
#include "actions/computer_restart.h"
#include "actions/ssa_offer_manager.h"
#include "agent/agent_evaluation_context.h"
#include "agent/client_api_manager.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/option_groups.h"
#include "agent/reports/report_manager.h"
#include "platform/files/file_error.h"
#include "sites/client_cpu_budget.h"

namespace {

// The measurement log the loop's reports hear; the restart's report hears it too.
MeasureLogger* restartReportLog = nullptr;

}  // namespace

// The restart-only step's report before the shutdown command, and its questions about the action;
// what the evaluation does when an action is taken.
void InstallActionPhaseHooks() {
  InstallWorkStepRestartHooks();
  TakenActionHooks& taken = TheTakenActionHooks();
  taken.useFastWorkTiming = [] { EvaluationManager::Instance().SetNormalTiming(); };
  // Taken while the walk is on the action sites, the walk starts again at once; otherwise the
  // count puts it on them at the end of its cycle.
  taken.actionCounted = [] {
    EvaluationManager& evaluation = EvaluationManager::Instance();
    if (!evaluation.IsProcessingAction()) return;
    evaluation.UpdateProcessingAction(ActionManager::GetCounter() != 0 || HasActiveAction());
    evaluation.RestartFastActionOnly();
  };
  TheRestartHooks().requestImmediateReport = [] { ReportManager::Instance().RequestImmediateReport(); };
  TheRestartHooks().runReport = [](ServiceRunState&) {
    ReportManager::Instance().Run(restartReportLog, ReportConnection(), nullptr);
  };
}

void RunActionPhase(ServiceRunState& state, MeasureLogger* measureLog) {
  restartReportLog = measureLog;
  // Actions wait while a high-priority process runs.
  if (ClientSettings::GetSharedValues().highPriorityProcess) return;
  const std::uint64_t finished = ActionManager::ReapFinishedDownload();
  // A pass that finished a download leaves the item the compliance API asked for to the next.
  if (finished == 0) TheClientAPIManager().EvaluateSignalledItem();
  ClientCpuBudget::Check();
  const std::int64_t budget = static_cast<std::int64_t>(ClientSettings::GetWorkMilliseconds()) * 1000;
  ActionManager::DoWork(AgentEvaluationContext::Inspector(), finished, budget, state);
  TheSSAOfferManager().ProcessChanges();
  ClientCpuBudget::Check();
  TheSSAOfferManager().LoadPendingOfferScript();
  ClientCpuBudget::Check();
}

void ResumeActionsAtStartup() {
  const std::int64_t id = ClientSettings::GetLastActiveActionId();
  if (id != 0) ActionManager::ResumeActiveAction(true, static_cast<std::uint64_t>(id));
  // The sites loaded before this have listed the actions restored relevant, so the download
  // area's clean-up keeps their pre-cached downloads.
  ActionManager::CheckRestartResult();
  try {
    ActionManager::CleanDownloadFolder();
  } catch (const FileIOError& error) {
    LogMessage(UText(std::string("Download folder clean-up failed: ") + error.what()));
  }
  ActionHistory::OpenAndPurge();
}
