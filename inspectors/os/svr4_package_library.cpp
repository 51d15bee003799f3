// The package library over a database folder, as the system keeps it in /var/sadm/pkg.
#include "inspectors/os/svr4_package_library.h"

#include <sys/stat.h>

#include "platform/system_paths.h"

// Looks a package up by checking the disk for its pkginfo file under the mapped folder; nothing is
// cached, so each call looks again.
FolderPackageLibrary::FolderPackageLibrary(std::string folder) : folder_(std::move(folder)) {}

std::optional<std::string> FolderPackageLibrary::PackageFolderOf(std::string_view instance) const {
  std::string folder = SystemPaths::Map(folder_);
  const std::string pkginfo = folder + "/" + std::string(instance) + "/pkginfo";
  struct stat64 status;
  // An empty name would otherwise probe "folder//pkginfo", directly inside the database folder.
  if (instance.empty() || ::stat64(pkginfo.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return folder;
}

const Svr4PackageLibrary& SystemPackageLibrary() {
  static const FolderPackageLibrary library;
  return library;
}
