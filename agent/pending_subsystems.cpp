#include "agent/pending_subsystems.h"


namespace Pending {


InspectorContext* ClientEvaluationContext() { return nullptr; }
void PrepareEvaluationContext(PowerHistory&, std::uint32_t, bool) {}
void CheckCommonFolderIdentityRecords() {}

bool MastheadKeysCompatible(Site&, const FileLocation&) { return true; }
void ConfigureTunnels() {}
void PrepareContentEvaluation() {}
void ConfigureDownloadManager(const FileLocation&, const FileLocation&, const FileLocation&, const FileLocation&) {}
void UpdateCustomSites(const Masthead&, const FileLocation&) {}
void ApplyInspectorBlacklist(UText) {}
void StopBackgroundEvaluation() {}
void ResetBackgroundEvaluation() {}
void ResetControlRelayState() {}
void ResetRelaySelectionTiming() {}
void ResetDownloads() {}
void DiscardClientCertificate() {}

void SetUpClientAuthentication() {}
void ConfigurePeerSharing() {}
bool ReopenPersistentListener() { return true; }
void ConfigurePersistentConnection() {}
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
void ResumeWorkers() {}
void RunArchives(ServiceRunState&) {}
void HandleComplianceRequests() {}
void MarkPersistentConnectionReachable() {}
void PersistentConnectionHeartbeat(std::uint32_t) {}
void ProcessPowerHistory() {}

void StopActiveAction() {}
void DestroyBackgroundEvaluation() {}
void ReleaseContentItems() {}
void ReleaseSiteData() {}

}  // namespace Pending
