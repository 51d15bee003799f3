#include "agent/pending_subsystems.h"

namespace Pending {


void SetUpClientAuthentication() {}
void ConfigurePeerSharing() {}

void ReleaseContentItems() {}
void ReleaseSiteData() {}

}  // namespace Pending
