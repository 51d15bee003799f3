// The platform hooks of this platform.
#include "agent/core/platform_hooks.h"

#include "agent/core/control_manager.h"

namespace {
std::uint32_t siteCounter = 0;
// Null until the action manager installs itself; until then RemoveActionById drops its request
// silently.
RemoveActionFunction removeAction = nullptr;
}  // namespace

void* OnSiteCreated(void* site, void*) { return site; }
void* PlatformNoOp::SiteEvaluationStep(void* arg) { return arg; }
void* MastheadReplacementHook(void* arg) { return arg; }
void* GatherStepHook(void* arg) { return arg; }
void* ReturnArgument(void* arg) { return arg; }
void* GatherCallbackPassThrough(void* arg) { return arg; }
void* ContentItemHook(void* item) { return item; }
void* SiteLoadHook(void* arg) { return arg; }

// Being unsigned, the count wraps from 4294967295 to 0.
void* SiteCounter::Bump(void* arg) {
  ++siteCounter;
  return arg;
}
std::uint32_t SiteCounter::Value() { return siteCounter; }

bool StopRequested() { return ControlManager::Instance().IsStopping(); }

void InstallRemoveActionById(RemoveActionFunction remove) { removeAction = remove; }

void RemoveActionById(std::uint32_t high, std::uint32_t low) {
  // `high` is widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and
  // low 5 give the id 4294967301.
  if (removeAction) removeAction((std::uint64_t{high} << 32) | low);
}
