/*
 * Holds the one table of callbacks through which site gathering reaches the code above it, reports
 * its slots to a census, and deletes sites by way of the background evaluation when one exists.
 * The table starts out empty, so callers test a field before they call it.
 */
#include "sites/gather/gather_hooks.h"

#include "platform/slot_census.h"
#include "sites/content/background_evaluation.h"
#include "sites/site.h"

GatherHooks& TheGatherHooks() {
  // Built on the first call, so code that fills it during start-up does not depend on the order of
  // static initialisation.
  static GatherHooks hooks;
  return hooks;
}

void DeleteSiteSuspendingEvaluation(Site* site) {
  if (BackgroundEvaluation::Existing()) {
    BackgroundEvaluation::DeleteSite(site);
  } else {
    Site::Delete(site);
  }
}

// Each member of the table, by name, and whether it is filled.
void CensusOfGatherHooks(SlotCensus& census) {
  // A new member needs this number raised and its own line below.
  static_assert(HoldsOnly<GatherHooks, std::function<void()>>(11), "a new member of GatherHooks belongs in its census");
  const GatherHooks& hooks = TheGatherHooks();
  census.Member("GatherHooks", "runningAction", hooks.runningAction);
  census.Member("GatherHooks", "stopActiveAction", hooks.stopActiveAction);
  census.Member("GatherHooks", "runningActionOfSite", hooks.runningActionOfSite);
  census.Member("GatherHooks", "setActionResumeFlag", hooks.setActionResumeFlag);
  census.Member("GatherHooks", "resetActionIterator", hooks.resetActionIterator);
  census.Member("GatherHooks", "removeSiteFromHistory", hooks.removeSiteFromHistory);
  census.Member("GatherHooks", "notifyUISiteTags", hooks.notifyUISiteTags);
  census.Member("GatherHooks", "actionFileNotification", hooks.actionFileNotification);
  census.Member("GatherHooks", "updateActionSiteState", hooks.updateActionSiteState);
  census.Member("GatherHooks", "installOperatorSite", hooks.installOperatorSite);
  census.Member("GatherHooks", "installMailboxSite", hooks.installMailboxSite);
}
