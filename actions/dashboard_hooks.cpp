// The dashboard hooks and their neutral answers while the UI session has set none.
#include "actions/dashboard_hooks.h"

#include "platform/slot_census.h"

DashboardHooks& TheDashboardHooks() {
  static DashboardHooks hooks;
  return hooks;
}

void EvaluateDashboardPages(UText href, UText tabId, std::uint32_t clientId) {
  if (TheDashboardHooks().evaluateDashboardPages) TheDashboardHooks().evaluateDashboardPages(href, tabId, clientId);
}

std::string PreprocessDashboardRelevance(UText text) {
  if (TheDashboardHooks().preprocessDashboardRelevance) return TheDashboardHooks().preprocessDashboardRelevance(text);
  return text.ToStdString();
}

// Each member of the table, by name, and whether it is filled.
void CensusOfDashboardHooks(SlotCensus& census) {
  static_assert(HoldsOnly<DashboardHooks, void*>(2), "a new member of DashboardHooks belongs in its census");
  const DashboardHooks& hooks = TheDashboardHooks();
  census.Member("DashboardHooks", "evaluateDashboardPages", hooks.evaluateDashboardPages);
  census.Member("DashboardHooks", "preprocessDashboardRelevance", hooks.preprocessDashboardRelevance);
}
