#include "agent/action_phase.h"

#include <cstdint>

#include "actions/action_work_step.h"
#include "agent/core/option_groups.h"
#include "agent/pending_subsystems.h"
#include "sites/client_cpu_budget.h"

void RunActionPhase(ServiceRunState& state) {
  ClientCpuBudget::Check();
  const std::int64_t budget = static_cast<std::int64_t>(ClientSettings::GetWorkMilliseconds()) * 1000;
  ActionManager::DoWork(Pending::ClientEvaluationContext(), 0, budget, state);
  ClientCpuBudget::Check();
}
