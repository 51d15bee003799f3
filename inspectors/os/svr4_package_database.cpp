// Reading the SVR4 package database folder: one pkginfo file per package folder, the six keys
// the inspectors offer as fields, and the patch list; and the process-wide snapshot with its
// change check.
#include "inspectors/os/svr4_package_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>

#include "inspectors/os/svr4_package_library.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_error.h"
#include "platform/files/file_location.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/no_such_object.h"

namespace {

// The package whose registration tells where the database is: the agent's own.
constexpr std::string_view kAgentPackage = "TVKagent";
// A long scan lets the evaluation's interrupter in after this many folder entries.
constexpr std::size_t kEntriesPerInterruptCheck = 32;

std::atomic<PkgDb*> replacedDatabase{nullptr};

std::string PkginfoPath(const std::string& folder, std::string_view instance) {
  return folder + "/" + std::string(instance) + "/pkginfo";
}

// The bytes of a regular file of at most kMaxPkginfoBytes; none when it is anything else or
// cannot be read whole. Opening without blocking keeps a FIFO in its place from stalling the
// scan.
std::optional<std::string> ReadPkginfoFile(const std::string& path) {
  UnixPlatform::FileReadingPath file;
  try {
    ComputerFiles::Open(FileLocation::FromNativePath(path.c_str()), file);
  } catch (const FileIOError&) {
    return std::nullopt;
  }
  const int fd = file.descriptor;
  std::optional<std::string> contents;
  struct stat64 status;
  if (::fstat64(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uint64_t>(status.st_size) <= kMaxPkginfoBytes) {
    // One byte more than the file holds tells a file that grew since its status was read;
    // it may grow up to the limit, and one byte past it shows that it went over.
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t used = 0;
    bool failed = false;
    for (;;) {
      if (used == bytes.size()) {
        if (bytes.size() > kMaxPkginfoBytes) break;
        bytes.resize(kMaxPkginfoBytes + 1);
      }
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
    if (!failed && used <= kMaxPkginfoBytes) {
      bytes.resize(used);
      contents = std::move(bytes);
    }
  }
  return contents;
}

// Calls `use` with each line of a pkginfo file until it answers false. A line ends at its
// first NUL, as the C library's line reader sees it, and loses its trailing '\n', '\r' and
// ' ' characters (only these).
template <typename Use>
void ForEachLine(std::string_view bytes, Use&& use) {
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    line = line.substr(0, line.find('\0'));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!use(line)) return;
  }
}

// The ids of a "PATCHLIST=" value: after its leading spaces, the pieces between single
// spaces (two in a row give an empty id), ascending; none when only spaces are left.
std::vector<std::string> PatchList(std::string_view value) {
  std::vector<std::string> ids;
  const std::size_t start = value.find_first_not_of(' ');
  if (start == std::string_view::npos) return ids;
  value.remove_prefix(start);
  for (;;) {
    const std::size_t space = value.find(' ');
    ids.emplace_back(value.substr(0, space));
    if (space == std::string_view::npos) break;
    value.remove_prefix(space + 1);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

struct FieldKey {
  std::string_view prefix;
  std::optional<std::string> PkgInfoRecord::*field;
};
constexpr FieldKey kFieldKeys[] = {
    {"NAME=", &PkgInfoRecord::name},       {"ARCH=", &PkgInfoRecord::arch},
    {"VERSION=", &PkgInfoRecord::version}, {"VENDOR=", &PkgInfoRecord::vendor},
    {"CATEGORY=", &PkgInfoRecord::category},
};
constexpr std::string_view kPatchListKey = "PATCHLIST=";

// The record of one folder entry; none when its pkginfo file cannot be read or holds none of
// the keys. A later line of a key replaces an earlier one.
std::optional<PkgInfoRecord> ReadPackage(const std::string& folder, const char* instance) {
  std::optional<std::string> bytes = ReadPkginfoFile(PkginfoPath(folder, instance));
  if (!bytes) return std::nullopt;
  PkgInfoRecord record;
  record.instance = instance;
  bool found = false;
  ForEachLine(*bytes, [&](std::string_view line) {
    for (const FieldKey& key : kFieldKeys) {
      if (line.starts_with(key.prefix)) {
        record.*key.field = std::string(line.substr(key.prefix.size()));
        found = true;
        return true;
      }
    }
    if (line.starts_with(kPatchListKey)) {
      std::vector<std::string> ids = PatchList(line.substr(kPatchListKey.size()));
      if (!ids.empty()) {
        record.patches = std::move(ids);
        found = true;
      }
    }
    return true;
  });
  if (!found) return std::nullopt;
  return record;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

const PkgInfoRecord& PackageSnapshot::PkgInfoNamed(UText instance) const {
  const std::string_view wanted(instance.begin, instance.Length());
  for (const PkgInfoRecord& package : packages) {
    if (package.instance == wanted) return package;
  }
  throw NoSuchObject();
}

std::string PackageSnapshot::ReadParam(const PkgInfoRecord& package, UText key) const {
  std::optional<std::string> bytes = ReadPkginfoFile(PkginfoPath(folder, package.instance));
  if (!bytes) throw NoSuchObject();
  const std::string prefix = key.ToStdString() + "=";
  std::optional<std::string> value;
  ForEachLine(*bytes, [&](std::string_view line) {
    if (!line.starts_with(prefix)) return true;
    value.emplace(line.substr(prefix.size()));
    return false;
  });
  if (!value) throw NoSuchObject();
  return std::move(*value);
}

PkgDb::PkgDb(const Svr4PackageLibrary& library) : library_(library) {}

PackageSnapshotPtr PkgDb::RefreshSnapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!checkNeeded_) return snapshot_;
  // Until the folder is found the library is asked again at every check.
  if (!folder_) folder_ = library_.PackageFolderOf(kAgentPackage);
  struct stat64 status;
  if (!folder_ || ::stat64(folder_->c_str(), &status) != 0) throw NoSuchObject();
  // The full change time: a package added in the same second as the last read is seen too.
  if (!SameTime(status.st_ctim, readChangeTime_)) {
    readChangeTime_ = status.st_ctim;
    readPending_ = true;
  } else if (!readPending_) {
    // Every use checks the folder again until it changes.
    return snapshot_;
  }
  snapshot_ = ReadSnapshot(*folder_, status.st_ctim);
  readPending_ = false;
  checkNeeded_ = false;
  return snapshot_;
}

void PkgDb::MarkCheckNeeded() {
  std::lock_guard<std::mutex> lock(mutex_);
  checkNeeded_ = true;
}

PackageSnapshotPtr PkgDb::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_;
}

PackageSnapshotPtr PkgDb::ReadSnapshot(const std::string& folder, const struct timespec& changeTime) const {
  std::vector<std::string> names;
  try {
    names = ComputerFiles::ListNames(FileLocation::FromNativePath(folder.c_str()));
  } catch (const FileIOError& failure) {
    // A folder that cannot be opened holds no database; one that fails part way is an error.
    struct stat64 status;
    if (::stat64(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        ::access(folder.c_str(), R_OK | X_OK) != 0)
      throw NoSuchObject();
    throw FileIOError(FileLocation::FromBytes(UText(folder)), failure.Code());
  }
  auto snapshot = std::make_shared<PackageSnapshot>();
  snapshot->folder = folder;
  snapshot->changeTime = changeTime;
  std::size_t seen = 0;
  for (const std::string& name : names) {
    ++seen;
    if (name[0] != '.') {
      if (std::optional<PkgInfoRecord> record = ReadPackage(folder, name.c_str())) {
        snapshot->packages.push_back(std::move(*record));
      }
    }
    if (seen % kEntriesPerInterruptCheck == 0) InspectorInterrupter::Check();
  }
  std::vector<std::string>& ids = snapshot->patchIds;
  for (const PkgInfoRecord& package : snapshot->packages) ids.insert(ids.end(), package.patches.begin(), package.patches.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return snapshot;
}

PkgDb& PkgDb::Inspected() {
  if (PkgDb* replaced = replacedDatabase.load()) return *replaced;
  static PkgDb system(SystemPackageLibrary());
  return system;
}

ScopedInspectedPackageDatabase::ScopedInspectedPackageDatabase(PkgDb& database)
    : saved_(replacedDatabase.exchange(&database)) {}
ScopedInspectedPackageDatabase::~ScopedInspectedPackageDatabase() { replacedDatabase.store(saved_); }
