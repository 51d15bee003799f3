// The dashboard hooks and their neutral answers while the UI session has set none.
#include "actions/dashboard_hooks.h"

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
