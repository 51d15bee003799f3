// The two places the package inspectors find IPS packages in: the computer's installed image
// (marked by "pkg5.image", its catalog in "state/known/") and a package repository named by
// path (marked by "pkg5.repository", one catalog folder per publisher). Making one checks only
// that the folder is what it claims to be and records where the catalog files lie; the
// configuration file and the catalog are read on their first request and then kept, so a
// change on disk is seen by a new object only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "inspectors/packages/ips_catalog.h"
#include "inspectors/packages/ips_image_info.h"
#include "platform/text_range.h"

class IpsImageBase {
 public:
  IpsImageBase(const IpsImageBase&) = delete;
  IpsImageBase& operator=(const IpsImageBase&) = delete;
  virtual ~IpsImageBase();

  // The root folder in the local 8-bit encoding, ending with "/".
  const std::string& Root() const { return root_; }
  bool IsRepository() const { return kind_ == IpsCatalogFolderKind::Publisher; }
  const std::vector<IpsPublisherCatalogFolder>& CatalogFolders() const { return catalogFolders_; }

  // The configuration file in the root, read on the first call. Its failures pass through
  // and leave nothing behind, so the next call reads again.
  const IpsImageInfo& Info();
  // The catalog of the catalog folders, loaded on the first call, with the same retry. Shared
  // so that package values keep the catalog their records point into.
  const std::shared_ptr<IpsCatalog>& Catalog();

 protected:
  IpsImageBase(IpsCatalogFolderKind kind, const char* markerName) : markerName_(markerName), kind_(kind) {}

  std::string root_;
  std::vector<IpsPublisherCatalogFolder> catalogFolders_;

 private:
  const char* markerName_;
  IpsCatalogFolderKind kind_;
  std::unique_ptr<IpsImageInfo> info_;
  std::shared_ptr<IpsCatalog> catalog_;
};

class IpsImage : public IpsImageBase {
 public:
  // `path` (local 8-bit) or, when it is empty, "/var/pkg" under the root in use. NoSuchObject
  // unless it is a folder holding a regular "pkg5.image"; InvalidStats when a status vanishes
  // between two looks.
  explicit IpsImage(UText path);
};

class IpsRepository : public IpsImageBase {
 public:
  // The root is `path` or its child folder "repo", whichever holds a regular
  // "pkg5.repository"; every publisher folder in the root's "publisher" folder that has a
  // "catalog" folder gives one catalog folder, in the folder walk's order. NoSuchObject for an
  // empty path, no root, no "publisher" folder or no catalog folder at all; FileItemError
  // for a publisher entry whose status cannot be read.
  explicit IpsRepository(UText path);
};
