// The points at which the portable parts of the agent (site gathering and loading, content
// evaluation, the masthead replacement) let a platform add work. On this platform most hand
// their argument back; the site counter counts, the stop test asks the control manager, and
// the removal of an action goes to the action manager once it installs itself. The site
// database's progress and busy ticks are its own handlers over the CPU budget.
#pragma once

#include <cstdint>

void* OnSiteCreated(void* site, void* arg);
namespace PlatformNoOp {
void* SiteEvaluationStep(void* arg);
}  // namespace PlatformNoOp
void* MastheadReplacementHook(void* arg);
void* GatherStepHook(void* arg);
void* ReturnArgument(void* arg);
void* GatherCallbackPassThrough(void* arg);
void* ContentItemHook(void* item);
void* SiteLoadHook(void* arg);

// A plain counter, main thread only.
namespace SiteCounter {
void* Bump(void* arg);
std::uint32_t Value();
}  // namespace SiteCounter

// The control manager's stop flag, as a callback.
bool StopRequested();

// Removes the action with the id high × 2^32 + low from the action manager.
using RemoveActionFunction = void (*)(std::uint64_t id);
void InstallRemoveActionById(RemoveActionFunction remove);
void RemoveActionById(std::uint32_t high, std::uint32_t low);
