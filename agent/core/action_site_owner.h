// The action site that owns the agent's evaluation context: the site under whose heading the
// action status lines appear. Kept here until the evaluation context holds it itself.
#pragma once

class Site;

namespace ActionSiteOwner {
// Null when there is none (before the action site is loaded, or after it is gone).
Site* Get();
void Set(Site* site);
}  // namespace ActionSiteOwner
