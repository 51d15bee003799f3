// The state of one gather of one site: the site, the content-item list that applying the new
// files re-reads changed content files into, the digests the client accepts for site files,
// and the site's file-list and staging locations. Made by the gather driver for each call.
#pragma once

#include <string>
#include <vector>

#include "crypto/signing_digest_settings.h"
#include "platform/files/file_location.h"
#include "xml/mime/file_digests.h"

class AdviceList;
class Site;

struct SiteSyncState {
  SiteSyncState(Site& site, AdviceList* list, DigestAlgorithmList hashSettings);

  Site& site;
  AdviceList* list;
  DigestAlgorithmList hashSettings;
  FileLocation storedListFile;  // "__Local/FileList"
  FileLocation newListFile;     // "__Local/FileLNew"
  FileLocation stagingFolder;   // "__Local/Get"
  std::string localAddressURL;
};

// Whether the action site's content services list the file as one it leaves out of the site.
bool IsOmitted(SiteSyncState& state, const std::string& name);

