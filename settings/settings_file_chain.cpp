// The configuration-file table of the chain, the loading of each file (with the agent's
// file created from its template), and the change tests over the remembered times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/file_operations.h"
#include "platform/system_paths.h"
#include "settings/settings_file.h"

namespace {

struct RowSpec {
  const char* path;
  int sourceCode;  // 99: watched only, never read
};

// Row 1 is the agent's own file; rows 7 and 8 are watched only and share one time.
constexpr RowSpec kRowSpecs[SettingsFileChain::kRows] = {
    {"/var/opt/TVKClient/tvkclient.config", 0},
    {"/var/opt/TVKRelay/tvkrelay.config", 1},
    {"/var/opt/TVKPontrel/tvkpontrel.config", 4},
    {"/var/opt/TVKServer/tvkserver.config", 2},
    {"/var/opt/TVKVistrelServer/tvkvistrel.config", 3},
    {"/var/opt/TVKConsrel/tvkconsrelservice.config", 3},
    {"/var/opt/Hadrel/lorvane.config", 99},
    {"/var/opt/Hadrel/lorvanetest.config", 99},
    {"/var/opt/TVKDelvrel/tvkdelvrel.config", 5},
};

// Modification time to the microsecond, so that two changes within one second both count.
std::int64_t ModificationTime(const struct stat& status) {
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000 + status.st_mtim.tv_nsec / 1000;
}

}  // namespace

SettingsFileChain::SettingsFileChain(std::string root) {
  for (int i = 0; i < kRows; ++i) {
    rows_[i].path = FileLocation(root + kRowSpecs[i].path);
    rows_[i].sourceCode = kRowSpecs[i].sourceCode;
    rows_[i].time = &times_[i == 7 ? 6 : i];
  }
}

SettingsFileChain& SettingsFileChain::Process() {
  static SettingsFileChain chain(SystemPaths::Root());
  return chain;
}

bool SettingsFileChain::LoadFile(Row& row, bool create) {
  const std::string native = row.path.NativePath();
  struct stat status {};
  if (create && ::stat(native.c_str(), &status) != 0) {
    const FileLocation templatePath(row.path.Text() + ".default");
    const std::string templateNative = templatePath.NativePath();
    if (::stat(templateNative.c_str(), &status) != 0) {
      std::fprintf(stderr, "No default config file found: %s\n", templateNative.c_str());
    } else {
      try {
        FileSteps::Copy(templatePath, row.path);
      } catch (...) {
        std::fprintf(stderr, "Error copying default config file\n");
      }
    }
  }
  // The status comes from the descriptor that is read, so time and contents belong together.
  // A file that cannot be opened may still be there (no read right): only a missing one
  // needs no second look.
  const int descriptor = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  const bool missing = descriptor < 0 && (errno == ENOENT || errno == ENOTDIR);
  const bool present =
      descriptor >= 0 ? ::fstat(descriptor, &status) == 0 : !missing && ::stat(native.c_str(), &status) == 0;
  if (!present) {
    if (descriptor >= 0) ::close(descriptor);
    if (row.dictionary || row.time->load() != 0) ++generation_;
    row.time->store(0);
    row.inode.store(0);
    row.size.store(-1);
    row.dictionary.reset();
    if (create) {
      std::perror(("Could not find config file '" + native + "'").c_str());
      return false;
    }
    return true;
  }
  const std::int64_t time = ModificationTime(status);
  if (time != row.time->load() || status.st_ino != row.inode.load() || status.st_size != row.size.load()) {
    ++generation_;
    row.time->store(time);
    row.inode.store(status.st_ino);
    row.size.store(status.st_size);
    // A file that cannot be opened has no dictionary until it changes.
    row.dictionary.reset(descriptor >= 0 ? IniDictionary::LoadFromDescriptor(descriptor) : nullptr);
  }
  // The mode is widened on the file that was read and checked, never on whatever the path
  // names by now. Only the owner (or root) can widen it; anyone else reads the file as it is.
  if (create && descriptor >= 0 && (status.st_mode & 0444) != 0444 &&
      (::geteuid() == 0 || status.st_uid == ::geteuid()))
    ::fchmod(descriptor, (status.st_mode & 07777) | 0444);
  if (descriptor >= 0) ::close(descriptor);
  return true;
}

void SettingsFileChain::EnsureLoaded() {
  if (loaded_.load()) return;
  ReentrantMutexGuard guard(mutex_);
  if (loaded_.load()) return;
  loaded_.store(true);
  // Only a file read anew (or gone) moves the count: a reload that finds every file as it was
  // leaves what reads found standing.
  const bool create = role_ == SettingsFileRole::Agent && !firstFileFlag_;
  if (!LoadFile(rows_[0], create)) return;
  LoadFile(rows_[1], false);
  LoadFile(rows_[2], false);
  if (!rows_[1].dictionary) LoadFile(rows_[3], false);
  LoadFile(rows_[4], false);
  LoadFile(rows_[5], false);
  LoadFile(rows_[8], false);
}

std::int32_t SettingsFileChain::IgnoredLines(int row) {
  EnsureLoaded();
  ReentrantMutexGuard guard(mutex_);
  const IniDictionaryPtr& dictionary = rows_[row - 1].dictionary;
  return dictionary ? dictionary->ignoredLines : 0;
}

void SettingsFileChain::RefreshForRead() {
  // Before the first load (or with a reload pending) the files are read whole anyway.
  if (role_ == SettingsFileRole::QueryTool && loaded_.load() && !SettingsReadScope::AlreadyChecked(this))
    ReloadIfChanged();
  EnsureLoaded();
}

namespace {
thread_local int readScopeDepth = 0;
thread_local const SettingsFileChain* readScopeChecked = nullptr;
}  // namespace

SettingsReadScope::SettingsReadScope() { ++readScopeDepth; }

SettingsReadScope::~SettingsReadScope() {
  if (--readScopeDepth == 0) readScopeChecked = nullptr;
}

bool SettingsReadScope::AlreadyChecked(const SettingsFileChain* chain) {
  if (readScopeDepth == 0) return false;
  if (readScopeChecked == chain) return true;
  readScopeChecked = chain;
  return false;
}

bool SettingsFileChain::FileChanged(int row) {
  if (row < 1 || row > kRows) return false;
  const Row& entry = rows_[row - 1];
  struct stat status {};
  if (::stat(entry.path.NativePath().c_str(), &status) != 0) return entry.time->load() > 0;
  const std::int64_t time = ModificationTime(status);
  const std::int64_t remembered = entry.time->load();
  // A time that went back is no change; the same time on another file (a replacement within
  // one tick of the clock) is.
  return remembered < time ||
         (remembered == time && (status.st_ino != entry.inode.load() || status.st_size != entry.size.load()));
}

bool SettingsFileChain::AnyChanged() {
  for (int row = 1; row <= kRows; ++row)
    if (FileChanged(row)) return true;
  return false;
}

bool SettingsFileChain::IsReadRow(int row) const {
  if (row == 7 || row == 8) return false;
  return row != 4 || !rows_[1].dictionary;
}

void SettingsFileChain::ReloadIfChanged() {
  // Under the mutex: an update under way keeps the dictionary it changes until it is saved.
  ReentrantMutexGuard guard(mutex_);
  bool changed = false;
  for (int row = 1; row <= kRows; ++row) {
    if (!FileChanged(row)) continue;
    changed = true;
    // A file read into the chain changed: reads may find something else from now on. The
    // watched-only files count as changed whenever they exist and change nothing read.
    if (IsReadRow(row)) {
      ++generation_;
      break;
    }
  }
  if (changed) loaded_.store(false);
}

void SettingsFileChain::ReloadOwnFileIfChanged() {
  if (role_ != SettingsFileRole::Agent) return;
  // A reload asked for since the caller's own look is done now, the mutex being held.
  EnsureLoaded();
  if (FileChanged(1)) LoadFile(rows_[0], !firstFileFlag_);
}

std::int64_t SettingsFileChain::LatestModificationTime() const {
  std::int64_t latest = 0;
  for (const auto& time : times_) latest = std::max(latest, time.load());
  return latest;
}
