// The process-wide list of inspector caches and the expiry pass that tells each to drop what
// is stale. The list is guarded by its own recursive mutex, held for the whole pass.
#pragma once

#include <cstdint>

#include "relevance/engine/registration.h"

class InspectorContext;

// Runs the expiry pass with `context` current: a zero flag passes the current time, any
// other the largest time (every time-limited entry is then stale).
void ExpireInspectorCaches(InspectorContext* context, int flag);
