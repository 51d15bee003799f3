#include "sites/gather/gather_hooks.h"

#include "sites/content/background_evaluation.h"
#include "sites/site.h"

GatherHooks& TheGatherHooks() {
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
