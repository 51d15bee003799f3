#include "agent/pending_subsystems.h"

#include "actions/action_history_db.h"
#include "actions/action_housekeeping.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "platform/files/file_error.h"
#include "sites/content/background_evaluation.h"


namespace Pending {


// The background evaluation's controller is made with the sites: from then on the service
// loop's relevance step walks the gathered content.
void PrepareContentEvaluation() { BackgroundEvaluation::Instance(); }
void StopBackgroundEvaluation() {
  if (BackgroundEvaluation* background = BackgroundEvaluation::Existing()) background->Stop();
}
void ResetBackgroundEvaluation() {
  if (BackgroundEvaluation* background = BackgroundEvaluation::Existing()) background->Reset();
}

bool ReopenPersistentListener() { return true; }
void ConfigurePersistentConnection() {}
void StartWorkers() {}
void ConfigurePausedWorkers() {}
void DeleteWorkers() {}
// The action that was running when the agent stopped is ended once.
void ResumeLastActiveAction() {
  const std::int64_t id = ClientSettings::GetLastActiveActionId();
  if (id != 0) ActionManager::ResumeActiveAction(true, static_cast<std::uint64_t>(id));
}
// The sites loaded before this have listed the actions restored relevant, so the download
// area's clean-up keeps their pre-cached downloads.
void CheckActionsAtStartup() {
  ActionManager::CheckRestartResult();
  try {
    ActionManager::CleanDownloadFolder();
  } catch (const FileIOError& error) {
    LogMessage(UText(std::string("Download folder clean-up failed: ") + error.what()));
  }
  CheckActionHistoryAtStartup();
}

bool ActionRunning() { return HasActiveAction(); }
void EnterQuietMode() {}
void LeaveQuietMode() {}
void ResumeWorkers() {}
void RunArchives(ServiceRunState&) {}
void MarkPersistentConnectionReachable() {}
void PersistentConnectionHeartbeat(std::uint32_t) {}

void StopActiveAction() { ActionManager::StopActiveAction(true); }
// The controller goes with the sites it walks, before the content services it installed.
void DestroyBackgroundEvaluation() { BackgroundEvaluation::Shutdown(); }
void ReleaseContentItems() {}
void ReleaseSiteData() {}

}  // namespace Pending
