#include "agent/pending_subsystems.h"

namespace Pending {


void SetUpClientAuthentication() {}
void ConfigurePeerSharing() {}


}  // namespace Pending
