// The calls of the agent's start-up, shutdown and service loop into parts of the agent that
// are not built yet. Each gives the neutral answer the caller relies on while its part is
// missing (nothing done, nothing found, no failure), and goes once that part lands.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

class FileLocation;
class Site;
struct Masthead;

namespace Pending {

// The client certificate step: no certificate to load.
void SetUpClientAuthentication();
// Peer sharing, its group and the persistent connection: off.
void ConfigurePeerSharing();

}  // namespace Pending
