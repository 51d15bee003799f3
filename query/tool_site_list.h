// The query tools' site facet: the stored site headers of the site-data list as the inspectors'
// site records. The records are copies, made again whenever the list has changed since.
#pragma once

#include <cstdint>
#include <deque>

#include "inspectors/agent/site_context.h"

class ToolSiteList {
 public:
  // The first record of the list in its order; none for an empty list.
  const SiteRecord* First();
  // The record of the site whose action runs, or none.
  const SiteRecord* Current();
  // The site-data list's change count.
  static std::uint32_t Version();

  // Fills the site entries of a facet whose host keeps this list.
  template <typename Host>
  static void Install(InspectorSiteContext& facet) {
    facet.FirstSite = [](InspectorSiteContext& self) { return static_cast<Host&>(self).ToolSites().First(); };
    facet.CurrentSite = [](InspectorSiteContext& self) { return static_cast<Host&>(self).ToolSites().Current(); };
    facet.SiteListVersion = [](InspectorSiteContext&) { return Version(); };
    facet.DecodeSiteName = [](InspectorSiteContext&, UText stored) { return DecodedSiteName(stored); };
  }

 private:
  void Refresh();

  // A deque keeps the records in place while they are linked.
  std::deque<SiteRecord> records_;
  bool built_ = false;
  std::uint32_t builtFrom_ = 0;
};
