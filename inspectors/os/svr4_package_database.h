// The SVR4 package database as the inspectors see it: one process-wide snapshot of the
// pkginfo files of every installed package, read again only when the package folder's
// status-change time moves. A snapshot never changes once made: values point into the one
// they came from and keep it alive, and a rebuild makes a new one beside it. Texts are kept
// as the files hold them, in the local 8-bit encoding.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_range.h"

class Svr4PackageLibrary;

// Larger pkginfo files are left out of the database.
inline constexpr std::size_t kMaxPkginfoBytes = 102400;

struct PkgInfoRecord {
  std::string instance;  // the package's folder name
  std::optional<std::string> name;
  std::optional<std::string> arch;
  std::optional<std::string> version;
  std::optional<std::string> vendor;
  std::optional<std::string> category;
  // The ids of the "PATCHLIST=" line, ascending by bytes; empty when the file lists none.
  std::vector<std::string> patches;
};

struct PackageSnapshot {
  std::string folder;
  struct timespec changeTime = {};  // the folder's, when it was read
  std::vector<PkgInfoRecord> packages;  // in folder-listing order
  std::vector<std::string> patchIds;    // the distinct ids of every package's list, ascending

  // The first package whose instance name is `instance`, byte for byte; NoSuchObject when
  // none is.
  const PkgInfoRecord& PkgInfoNamed(UText instance) const;
  // The value of the first line of the package's pkginfo file that begins with `key` and
  // "=", read from the file anew; NoSuchObject when the file is missing, unreadable or too
  // large, or has no such line.
  std::string ReadParam(const PkgInfoRecord& package, UText key) const;
};

using PackageSnapshotPtr = std::shared_ptr<const PackageSnapshot>;

class PkgDb {
 public:
  explicit PkgDb(const Svr4PackageLibrary& library);
  PkgDb(const PkgDb&) = delete;
  PkgDb& operator=(const PkgDb&) = delete;

  // The snapshot, brought up to date when a check is due: the folder is found through the
  // library until it is known, and read again when its status-change time moved since the
  // last complete read. NoSuchObject when no folder is known or it cannot be read; a read
  // that fails half way raises its failure, keeps the snapshot it would have replaced and
  // is tried again at the next use.
  PackageSnapshotPtr RefreshSnapshot();
  // The cache expiry: the next RefreshSnapshot looks at the folder again.
  void MarkCheckNeeded();
  // The snapshot now in place, without any check; null before the first complete read.
  PackageSnapshotPtr Current() const;

  // The database the inspectors read: the system's, unless a scope below put another one in
  // place.
  static PkgDb& Inspected();

 private:
  // Reads every package of the folder into a new snapshot.
  PackageSnapshotPtr ReadSnapshot(const std::string& folder, const struct timespec& changeTime) const;

  const Svr4PackageLibrary& library_;
  mutable std::mutex mutex_;
  std::optional<std::string> folder_;
  struct timespec readChangeTime_ = {};
  PackageSnapshotPtr snapshot_;
  bool checkNeeded_ = true;
  bool readPending_ = true;
};

class ScopedInspectedPackageDatabase {
 public:
  explicit ScopedInspectedPackageDatabase(PkgDb& database);
  ~ScopedInspectedPackageDatabase();
  ScopedInspectedPackageDatabase(const ScopedInspectedPackageDatabase&) = delete;
  ScopedInspectedPackageDatabase& operator=(const ScopedInspectedPackageDatabase&) = delete;

 private:
  PkgDb* saved_;
};
