#include "agent/context/evaluation_manager_facet.h"

#include <vector>

#include "agent/core/evaluation_manager.h"
#include "sites/content/evaluation_trace.h"

namespace {

static_assert(EvaluationManager::kActivities == kEvaluationActivityCount);

const std::int64_t* ActivityDurations() {
  // One copy for the evaluation that reads it; the manager's totals move on meanwhile.
  static std::int64_t totals[kEvaluationActivityCount];
  const EvaluationManager& manager = EvaluationManager::Instance();
  for (std::uint32_t code = 0; code < EvaluationManager::kActivities; ++code) totals[code] = manager.ActivityTotal(code);
  return totals;
}

// The entries point into the profiler's table, which stays as it is while relevance is
// evaluated on the main thread.
const EvaluationTraceEntry* TraceItems(std::uint32_t& count) {
  static std::vector<EvaluationTraceEntry> entries;
  const UsageProfiler& profiler = TheUsageProfiler();
  if (!profiler.IsOn()) return nullptr;
  entries.clear();
  for (const UsageProfiler::Slot& slot : profiler.Table()) entries.push_back({slot.duration, UText(slot.line)});
  count = static_cast<std::uint32_t>(entries.size());
  return entries.data();
}

}  // namespace

void FillEvaluationManagerFacet(InspectorEvaluationManagerContext& facet) {
  facet.MaximumCycleDuration = [] { return EvaluationManager::Instance().LongestCycle(); };
  facet.AverageCycleDuration = [] { return EvaluationManager::Instance().AverageCycle(); };
  facet.ActivityDurations = ActivityDurations;
  facet.LastCommandTime = [] { return EvaluationManager::Instance().LatestApparentServerTime(); };
  facet.TraceItems = TraceItems;
  facet.LastReportTime = [] { return EvaluationManager::Instance().SecondPersistedTime(); };
}
