// What the dependency and summary parts of an IPS catalog attach to each package version:
// its dependencies with the settings of its "set" actions and its renamed and obsolete
// marks, or the settings of its "set" actions with its summary and description. Entries are
// shared between the catalog record that holds them and the iterations that read them.
#pragma once

#include <string>
#include <vector>

#include "data/sharing/sharing_ptr.h"
#include "inspectors/packages/ips_fmri.h"
#include "inspectors/packages/ips_setting_pieces.h"

// One "depend" action: its first "fmri" and first "type" values, as written. The FMRI object
// stays empty (no text, not valid); the package inspectors parse the text when they need it.
struct IpsFmriEntry {
  std::string FmriText;
  ips_fmri<true> Fmri;
  std::string Type;
};

struct IpsDependencyCatalogEntry {
  std::vector<IpsFmriEntry> Dependencies;
  std::vector<IpsSettingPieces> Settings;
  bool Obsolete = false;
  bool Renamed = false;
};
using IpsDependencyCatalogEntryPtr = SharingPtr<IpsDependencyCatalogEntry>;

struct IpsSummaryCatalogEntry {
  std::vector<IpsSettingPieces> Settings;
  std::string Summary;
  std::string Description;
};
using IpsSummaryCatalogEntryPtr = SharingPtr<IpsSummaryCatalogEntry>;
