#include "agent/pending_subsystems.h"

#include "agent/core/control_manager.h"

namespace Pending {

bool RunCommandLineAction(int, char**, int&) { return false; }

InspectorContext* ClientEvaluationContext() { return nullptr; }
void PrepareEvaluationContext(PowerHistory&, std::uint32_t, bool) {}
void CheckCommonFolderIdentityRecords() {}
bool RunSecureRegistration(UText) { return false; }

bool MastheadKeysCompatible(Site&, const FileLocation&) { return true; }
void ConfigureTunnels() {}
void PrepareContentEvaluation() {}
void ConfigureDownloadManager(const FileLocation&, const FileLocation&, const FileLocation&, const FileLocation&) {}
void UpdateOperatorAndCustomSites(const Masthead&, const FileLocation&) {}
void ApplyInspectorBlacklist(UText) {}
bool RunClientReset(ServiceRunState&) { return true; }

void RemoveStaleResultFiles() {}
void SetUpClientAuthentication() {}
void ConfigurePeerSharing() {}
bool ReopenPersistentListener() { return true; }
void ConfigurePersistentConnection() {}
bool FirstRelaySelectionAndRegistration(bool, ServiceRunState&) { return true; }
void StartUsageSummary() {}
void StartWorkers() {}
void ConfigurePausedWorkers() {}
void DeleteWorkers() {}
void ResumeLastActiveAction() {}
void CheckActionsAtStartup() {}
void StartUserInterfaceSession(ServiceRunState&) {}
void StartComplianceApi() {}

void RunServiceLoop(ServiceRunState&) {
  ControlManager& control = ControlManager::Instance();
  while (control.KeepRunning()) control.WaitForWork(1000, 250, 0);
}

void StopActiveAction() {}
void DestroyBackgroundEvaluation() {}
void ReleaseContentItems() {}
void ReleaseSiteData() {}

}  // namespace Pending
