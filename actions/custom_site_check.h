// The custom-site check: the custom sites the agent has loaded are brought in line with the
// subscriptions kept under the client settings key "CustomSites". A site no longer
// subscribed, or whose URL no longer derives from the action site's, is removed; a
// subscribed site that is not loaded is added. Main thread only.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

class SegmentedTextArray;
class Site;

// A loaded custom site's URL does not end in a custom-site tag.
struct BadCustomSiteTag : DebuggableException {};

// What the check needs of the agent: each change of the site list, and the evaluation
// restart that a change calls for.
class CustomSiteHost {
 public:
  virtual ~CustomSiteHost() = default;
  // Takes the site's items out of the action history's list, then deletes the site with the
  // background evaluation reset.
  virtual void RemoveSite(Site& site) = 0;
  // Registers and loads the custom site of `tag` described by the action site's masthead;
  // failures are the host's to report.
  virtual void AddCustomSite(const FileLocation& actionMasthead, UText tag) = 0;
  // The next evaluation pass evaluates content afresh.
  virtual void RequestEvaluationRestart() = 0;
};

// Appends the name of every setting under `keyPath` of the client settings store that holds
// a value, in the store's order. A deleted setting (only its date left) and a value stored
// on the key itself are not listed.
void CollectSettingKeys(UText keyPath, SegmentedTextArray& list);

// Raises BadVuzazuvedeURL without an action site; the failures of deriving the URL of a
// subscribed tag and of adding a site pass on.
void CheckCustomSites(CustomSiteHost& host);
