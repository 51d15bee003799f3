// Set once by a static initialiser of the zone inspectors, read afterwards.
#include "inspectors/general/current_zone_uuid.h"

#include <atomic>

#include "relevance/engine/no_such_object.h"

namespace {
std::atomic<CurrentZoneUUIDFunction> installed{nullptr};
}  // namespace

void SetCurrentZoneUUIDFunction(CurrentZoneUUIDFunction function) { installed.store(function); }

uuid CurrentZoneUUID() {
  const CurrentZoneUUIDFunction function = installed.load();
  if (!function) throw NoSuchObject();
  return function();
}
