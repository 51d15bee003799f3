#include "agent/action_phase.h"

#include <cstdint>

#include "actions/action_work_step.h"
#include "actions/computer_restart.h"
#include "agent/core/option_groups.h"
#include "agent/agent_evaluation_context.h"
#include "agent/reports/report_manager.h"
#include "sites/client_cpu_budget.h"

namespace {

// The restart-only step's report before the shutdown command, and its questions about the action.
void InstallRestartHooksOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InstallWorkStepRestartHooks();
  TheRestartHooks().requestImmediateReport = [] { ReportManager::Instance().RequestImmediateReport(); };
  TheRestartHooks().runReport = [](ServiceRunState&) {
    ReportManager::Instance().Run(nullptr, ReportConnection(), nullptr);
  };
}

}  // namespace

void RunActionPhase(ServiceRunState& state) {
  InstallRestartHooksOnce();
  ClientCpuBudget::Check();
  const std::int64_t budget = static_cast<std::int64_t>(ClientSettings::GetWorkMilliseconds()) * 1000;
  ActionManager::DoWork(AgentEvaluationContext::Inspector(), 0, budget, state);
  ClientCpuBudget::Check();
}
