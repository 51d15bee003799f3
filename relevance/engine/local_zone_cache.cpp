// A cache that holds nothing: each expiry pass makes the C library reload its time-zone data,
// so that a zone change on the computer reaches the time types.
#include "relevance/datetime/date_time.h"
#include "relevance/engine/registration.h"

namespace {

void PrimeZone(const std::int64_t*, void*) { PrimeLocalTimeZone(); }

struct LocalZoneCache {
  CacheBlock block;
  LocalZoneCache() { RegisterCache(&block, sizeof block, PrimeZone, nullptr); }
  ~LocalZoneCache() { UnregisterCache(&block); }
};

const LocalZoneCache localZoneCache;

}  // namespace
