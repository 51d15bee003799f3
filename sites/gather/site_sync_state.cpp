#include "sites/gather/site_sync_state.h"

#include "sites/client_directories.h"
#include "sites/content/content_services.h"
#include "sites/site.h"

SiteSyncState::SiteSyncState(Site& gathered, AdviceList* items, DigestAlgorithmList settings)
    : site(gathered),
      list(items),
      hashSettings(std::move(settings)),
      storedListFile(ClientDirectories::FileListLocation(gathered.LocalFolder())),
      newListFile(ClientDirectories::FileLNewPath(gathered.LocalFolder())),
      stagingFolder(gathered.GetFolder()) {}

bool IsOmitted(SiteSyncState& state, const std::string& name) {
  if (!state.site.Descriptor().IsActionSite()) return false;
  auto* services = dynamic_cast<OmittedFileServices*>(&SiteContentServices::Instance());
  return services && services->ListOf(state.site).Contains(UText(name));
}

