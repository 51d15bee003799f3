// The allowed-sites restriction: a file "AllowedSites.json", next to the agent's program or in
// its storage folder, lists the subscribed sites that count as allowed on this computer. The
// file is read afresh at every use; without it every site is allowed.
#pragma once

#include <string>
#include <vector>

#include "platform/text_range.h"

class AllowedSites {
 public:
  // The file next to the program, else the one in the storage folder, else no restriction.
  // A malformed file raises its JSON error.
  static AllowedSites Load();
  // Load().Allows(url, customSite).
  static bool IsAllowed(UText siteUrl, bool customSite);

  // A restriction is in force.
  bool Enabled() const { return !entries_.empty(); }
  // No restriction: every site; "ALL" listed: every site but custom sites; otherwise the sites
  // whose URL equals an entry as a URL ("NONE" equals none).
  bool Allows(UText siteUrl, bool customSite) const;

 private:
  // Kept unless an entry equal to it as a URL is already there.
  void Add(UText entry);

  std::vector<std::string> entries_;
  bool all_ = false;
};
