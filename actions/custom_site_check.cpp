#include "actions/custom_site_check.h"

#include <new>
#include <string>

#include "actions/custom_site_url.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "data/url/url_info.h"
#include "relevance/engine/segmented_text_array.h"
#include "settings/settings_roots.h"
#include "sites/site.h"
#include "text/strings/log_text.h"
#include "text/charset/action_masthead_path.h"

void CollectSettingKeys(UText keyPath, SegmentedTextArray& list) {
  for (UnixSettingIterator settings = ClientSettingsStore().IterateSubsection(keyPath); !settings.AtEnd();
       settings.Next()) {
    UnixSetting& setting = settings.Current();
    if (setting.Exists() && !setting.IsDeleted()) list.Append(UText(setting.Name()));
  }
}

namespace {

// Why a loaded custom site must go, or null when it stays.
const char* RemovalReason(const Site& site, UText actionSiteURL, const SegmentedTextArray& subscribed) {
  try {
    const std::string tag = site.SplitURL();
    if (!UText(tag).View().starts_with(kCustomSiteTagPrefix.View())) throw BadCustomSiteTag();
    if (!subscribed.Contains(UText(tag))) return "Removing custom site.  Site no longer subscribed.";
    if (!URLInfo::Compare(UText(ParseVuzazuvedeURL(actionSiteURL, UText(tag))), UText(site.URL())))
      return "Removing custom site (url mismatch)";
    return nullptr;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return "Removing custom site for unknown reason.";
  }
}

bool CustomSiteLoaded(UText url) {
  for (Site* site = SiteList::Head(); site; site = site->Next())
    if (site->Descriptor().IsCustomSite() && URLInfo::Compare(UText(site->URL()), url)) return true;
  return false;
}

}  // namespace

void CheckCustomSites(CustomSiteHost& host) {
  Site* actionSite = ActionSiteOwner::Get();
  if (!actionSite) throw BadVuzazuvedeURL();
  const std::string actionSiteURL = actionSite->URL();
  SegmentedTextArray subscribed;
  subscribed.InitFrom([](SegmentedTextArray& list) { CollectSettingKeys(UText("CustomSites"), list); });

  // A removal changes the list: walk it again from its head.
  for (bool removed = true; removed;) {
    removed = false;
    for (Site* site = SiteList::Head(); site; site = site->Next()) {
      if (!site->Descriptor().IsCustomSite()) continue;
      const char* reason = RemovalReason(*site, UText(actionSiteURL), subscribed);
      if (!reason) continue;
      LogSiteStatus(*site, UText(reason));
      host.RemoveSite(*site);
      host.RequestEvaluationRestart();
      removed = true;
      break;
    }
  }

  for (std::uint32_t i = 0; i < subscribed.Count(); ++i) {
    const UText tag = subscribed.At(i);
    std::string url;
    try {
      url = ParseVuzazuvedeURL(UText(actionSiteURL), tag);
    } catch (const BadSiteTag&) {
      // Stored by hand or by an older agent: no site can be made of it, the others still are.
      LogMessage(UText("Custom site subscription \"" + EscapeLogText(tag).AsUText().ToStdString() +
                       "\" passed over: its name does not begin with \"CustomSite_\"."));
      continue;
    }
    if (CustomSiteLoaded(UText(url))) continue;
    host.AddCustomSite(FileLocation(UText(GetActionMastheadPath())), tag);
    host.RequestEvaluationRestart();
  }
}
