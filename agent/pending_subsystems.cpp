#include "agent/pending_subsystems.h"


namespace Pending {


InspectorContext* ClientEvaluationContext() { return nullptr; }
void PrepareEvaluationContext(PowerHistory&, std::uint32_t, bool) {}
void CheckCommonFolderIdentityRecords() {}

void PrepareContentEvaluation() {}
void StopBackgroundEvaluation() {}
void ResetBackgroundEvaluation() {}

void SetUpClientAuthentication() {}
void ConfigurePeerSharing() {}
bool ReopenPersistentListener() { return true; }
void ConfigurePersistentConnection() {}
void StartUsageSummary() {}
void StartWorkers() {}
void ConfigurePausedWorkers() {}
void DeleteWorkers() {}
void ResumeLastActiveAction() {}
void CheckActionsAtStartup() {}
void StartUserInterfaceSession(ServiceRunState&) {}
void StartComplianceApi() {}

bool ActionRunning() { return false; }
void EnterQuietMode() {}
void LeaveQuietMode() {}
void RefreshUsageSummary() {}
void ResumeWorkers() {}
void RunArchives(ServiceRunState&) {}
void HandleComplianceRequests() {}
void RunFastQueries() {}
bool RelaySelectionWhenDue(ServiceRunState&) { return true; }
void PollRelayForCommands() {}
void RunActions() {}
void MarkPersistentConnectionReachable() {}
void PersistentConnectionHeartbeat(std::uint32_t) {}
void ProcessPowerHistory() {}

void StopActiveAction() {}
void DestroyBackgroundEvaluation() {}
void ReleaseContentItems() {}
void ReleaseSiteData() {}

}  // namespace Pending
