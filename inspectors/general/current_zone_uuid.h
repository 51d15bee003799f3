// The UUID of the zone the agent runs in, for the inspectors below the zone code (the client
// inspector): the zone inspectors install the function that finds it.
#pragma once

#include "inspectors/general/uuid.h"

using CurrentZoneUUIDFunction = uuid (*)();

void SetCurrentZoneUUIDFunction(CurrentZoneUUIDFunction function);
// NoSuchObject when the zone has no UUID, or no function is installed.
uuid CurrentZoneUUID();
