// The two cache-key callbacks through which every result that depends on the local time zone
// is keyed: the zone's current value itself, or the mark of the global dependency
// "TimeZoneDependency", whose revalidation folds in the zone's current value.
#pragma once

#include "relevance/engine/cache_key.h"

// Adds the current local time zone value (8 bytes) to the key.
void LocalTimeZoneKey(CacheKey& key);
// Marks the global dependency "TimeZoneDependency" in the key.
void TimeZoneDependencyKey(CacheKey& key);
