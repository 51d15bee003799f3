// The storage facet of the evaluation context: the host's folders, as providers the host
// fills in. A host without storage leaves a provider null, and the inspectors that need it
// then fail with InspectorStorageContextError.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"

struct InspectorStorageContextError : DebuggableException {};

class InspectorStorageContext {
 public:
  using FolderProvider = FileLocation (*)();
  using SiteFolderProvider = FileLocation (*)(UText siteName);
  using LocalFolderProvider = FileLocation (*)(const FileLocation& siteFolder);

  virtual ~InspectorStorageContext() = default;

  // The configured storage base; the agent's own executable; the host's global folder, which
  // holds "__Download"; the client-data folder.
  FolderProvider storageLocation = nullptr;
  FolderProvider clientExecutable = nullptr;
  FolderProvider globalFolder = nullptr;
  FolderProvider storageFolder = nullptr;
  // The storage folder of the site of that stored name.
  SiteFolderProvider siteFolder = nullptr;
  // The folder inside a site folder that holds the site's own files (its masthead).
  LocalFolderProvider siteLocalFolder = nullptr;
};
