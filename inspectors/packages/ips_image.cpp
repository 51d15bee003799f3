// Finding an IPS image or repository on disk, and reading its configuration and catalog on
// first request. Statuses are read without following a final link and then completed with the
// target's, so a link to a folder counts as a folder and a link to nothing as neither.
#include "inspectors/packages/ips_image.h"

#include "platform/files/file_error.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/system_paths.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/local_conversions.h"

namespace {

constexpr const char* kImageMarker = "pkg5.image";
constexpr const char* kRepositoryMarker = "pkg5.repository";

// Something must be there (a link to nothing counts) before its kind is asked.
bool IsThereFolder(const FileLocation& location) { return location.Exists() && location.IsDirectory(); }
bool IsThereRegularFile(const FileLocation& location) { return location.Exists() && location.IsRegularFile(); }

FileLocation LocationOf(UText localPath) { return FileLocation(ConvertLocal8BitToUTF8(localPath).AsUText()); }

}  // namespace

IpsImageBase::~IpsImageBase() = default;

const IpsImageInfo& IpsImageBase::Info() {
  if (!info_) info_ = std::make_unique<IpsImageInfo>(root_ + markerName_);
  return *info_;
}

const std::shared_ptr<IpsCatalog>& IpsImageBase::Catalog() {
  if (!catalog_) catalog_ = std::make_shared<IpsCatalog>(catalogFolders_, kind_);
  return catalog_;
}

IpsImage::IpsImage(UText path) : IpsImageBase(IpsCatalogFolderKind::KnownState, kImageMarker) {
  const std::string installed = SystemPaths::Map("/var/pkg");
  const FileLocation location = LocationOf(path.IsEmpty() ? UText(installed) : path);
  if (!IsThereFolder(location) || !IsThereRegularFile(FileLocation(location, UText(kImageMarker)))) {
    throw NoSuchObject();
  }
  root_ = location.NativePath() + "/";
  catalogFolders_.push_back({IpsCatalogFolderKind::KnownState, root_ + "state/known/"});
}

IpsRepository::IpsRepository(UText path) : IpsImageBase(IpsCatalogFolderKind::Publisher, kRepositoryMarker) {
  if (path.IsEmpty()) throw NoSuchObject();
  FileLocation location = LocationOf(path);
  // The path itself, or its child "repo"; a path that is no folder is looked at twice.
  for (int look = 0; look < 2 && root_.empty(); ++look) {
    if (!IsThereFolder(location)) continue;
    if (IsThereRegularFile(FileLocation(location, UText(kRepositoryMarker)))) {
      root_ = location.NativePath();
    } else {
      location = FileLocation(location, UText("repo"));
    }
  }
  if (root_.empty()) throw NoSuchObject();

  const FileLocation publishers(location, UText("publisher"));
  if (!IsThereFolder(publishers)) throw NoSuchObject();
  root_ += "/";

  // A publisher folder without a "catalog" folder holds no packages of this repository and is
  // passed over like a plain file.
  // A publisher name that is not text fails the evaluation, as it always did.
  UnixPlatform::FileLoop walk;
  ComputerFiles::StartListing(publishers, walk, UText("*"), UnixPlatform::FileLoop::Undecodable::Raise);
  for (; walk.HasCurrent(); walk.Advance()) {
    const FileEntry& entry = walk.Current();
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    if (!entry.status.ShowsFolder()) continue;
    const FileLocation catalog(entry.location, UText("catalog"));
    if (!IsThereFolder(catalog)) continue;
    catalogFolders_.push_back({IpsCatalogFolderKind::Publisher, catalog.NativePath() + "/"});
  }
  if (catalogFolders_.empty()) throw NoSuchObject();
}
