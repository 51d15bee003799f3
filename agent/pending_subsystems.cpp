#include "agent/pending_subsystems.h"

namespace Pending {


void SetUpClientAuthentication() {}
void ConfigurePeerSharing() {}
void StartWorkers() {}
void ConfigurePausedWorkers() {}
void DeleteWorkers() {}
void EnterQuietMode() {}
void LeaveQuietMode() {}
void ResumeWorkers() {}
void RunArchives(ServiceRunState&) {}

void ReleaseContentItems() {}
void ReleaseSiteData() {}

}  // namespace Pending
