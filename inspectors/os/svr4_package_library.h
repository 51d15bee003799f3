// Where the SVR4 package database lives: the one question the agent asks of the system's
// package library. The folder's pkginfo files are then read by the package inspectors
// themselves. The system's library here is the folder "/var/sadm/pkg" under the root in use;
// tests name a fixture folder instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class Svr4PackageLibrary {
 public:
  virtual ~Svr4PackageLibrary() = default;
  // The package database folder when the package `instance` is registered in it; none
  // otherwise.
  virtual std::optional<std::string> PackageFolderOf(std::string_view instance) const = 0;
};

// A package database kept in one folder: a package is registered there when the folder holds
// its "pkginfo" file.
class FolderPackageLibrary : public Svr4PackageLibrary {
 public:
  // The folder is mapped when asked, so that it follows the root in use; "/var/sadm/pkg" by
  // default.
  explicit FolderPackageLibrary(std::string folder = "/var/sadm/pkg");
  std::optional<std::string> PackageFolderOf(std::string_view instance) const override;

 private:
  std::string folder_;
};

// The system's package library.
const Svr4PackageLibrary& SystemPackageLibrary();
