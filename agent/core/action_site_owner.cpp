#include "agent/core/action_site_owner.h"

#include "platform/threads/main_thread.h"

namespace {
Site* owner = nullptr;
}  // namespace

Site* ActionSiteOwner::Get() { return owner; }

void ActionSiteOwner::Set(Site* site) {
  AssertMainThread();
  owner = site;
}
