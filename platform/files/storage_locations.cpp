// The configured and derived locations of the agent's folder tree. One mutex guards the
// process-wide slots so that two threads racing on a first use install one location.
#include "platform/files/storage_locations.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/file_operations.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_inventory.h"

namespace {

// Keeps the configured locations and those built on first use in one process-wide state, and adds
// folder creation, guarded removal and the naming of dated files. A setter must run before
// anything that needs its location, or the lookup throws. A location built on first use is kept
// for the rest of the process and handed out by reference, so a later setter call does not move
// it.
enum Slot {
  kClientData,
  kGlobal,
  kLogs,
  kRelayChain,
  kActionHistory,
  kPowerHistory,
  kUserSettings,
  kUISupport,
  kUICache,
  kUISession,
  kReference,
  kClientUIProgram,
  kScannerTools,
  kSlotCount
};

// `executable`, `storage` and `library` may be replaced at any time, so they are read under the
// mutex and copied out. A `cached` entry is filled once and then left alone, which is what lets
// references to it outlive the lock.
struct State {
  std::mutex mutex;
  std::unique_ptr<FileLocation> executable, storage, library;
  std::unique_ptr<FileLocation> cached[kSlotCount];
};

// Built on the first call, so even a static object's constructor elsewhere finds the state ready.
State& TheState() {
  static State state;
  return state;
}

// Returns a copy, since Set may destroy the held object as soon as the lock is gone. The member
// pointer picks both the slot and the exception thrown when it is unset.
FileLocation Required(std::unique_ptr<FileLocation> State::*slot) {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  const auto& held = state.*slot;
  if (held) return *held;
  if (slot == &State::storage) throw UnsetStorageLocation();
  if (slot == &State::library) throw UnsetLibLocation();
  throw UnsetExecutableLocation();
}

void Set(std::unique_ptr<FileLocation> State::*slot, const FileLocation& location) {
  State& state = TheState();
  // Copied before locking, so a failed copy leaves the old location in place and the mutex is held
  // only for the move.
  auto copy = std::make_unique<FileLocation>(location);
  std::lock_guard<std::mutex> guard(state.mutex);
  state.*slot = std::move(copy);
}

// The kept location of a slot, built by `make` from its base on first use.
template <typename Make>
const FileLocation& Cached(Slot slot, Make make) {
  State& state = TheState();
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.cached[slot]) return *state.cached[slot];
  }
  // `make` may lock the same mutex through Required, and the mutex is not recursive, so it must
  // not be held here. If `make` throws, the slot stays empty and the next call tries again.
  auto built = std::make_unique<FileLocation>(make());
  std::lock_guard<std::mutex> guard(state.mutex);
  // Another thread may have filled the slot meanwhile. Its location stays and this one is dropped,
  // because a caller may already hold a reference to the first.
  if (!state.cached[slot]) state.cached[slot] = std::move(built);
  return *state.cached[slot];
}

FileLocation Child(const FileLocation& base, const char* name) {
  return FileLocation(base, UText(FileName::FromText(UText(name)).text));
}

FileLocation ExecutableFolder() { return Required(&State::executable).Parent(); }

// Returns its own argument, so pass a location that outlives the use of the result, such as a
// cached one.
const FileLocation& Ensure(const FileLocation& folder) {
  if (!folder.Exists()) {
    FileRetryLog silent;
    ForceDirectoryExistence(folder, silent);
  }
  return folder;
}

// Unusable after the rule: its line is said already.
struct FolderUnusable {};

// The inventory's rule for a row's folder: what stands there of the wrong kind is moved aside,
// with its line, and the folder made.
const FileLocation& EnsureRow(StoredRow row, const FileLocation& folder) {
  // FolderUnusable is local to this file and has no base class, so callers elsewhere can catch it
  // only with catch (...).
  if (!StoredInventory::Prepare(row, folder)) throw FolderUnusable{};
  return Ensure(folder);
}

FileLocation WithExtension(const FileLocation& folder, const std::string& stem, const char* extension) {
  return FileLocation(folder, UText(stem + extension));
}

// The real path of an existing folder, or false.
bool Resolve(const FileLocation& folder, std::string& resolved) {
  // realpath may write up to PATH_MAX bytes here, so the buffer must not be made smaller.
  char buffer[PATH_MAX];
  if (!::realpath(folder.NativePath().c_str(), buffer)) return false;
  resolved = buffer;
  return true;
}

// Compares whole names between slashes: "a/../b" has a parent component, "a..b" has none.
bool HasParentComponent(UText key) {
  std::string_view path = key.View();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (path.substr(start, end - start) == "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

}  // namespace

namespace StorageLocations {

void SetExecutableLocation(const FileLocation& location) { Set(&State::executable, location); }
void SetStorageLocation(const FileLocation& location) { Set(&State::storage, location); }
void SetLibLocation(const FileLocation& location) { Set(&State::library, location); }

std::optional<FileLocation> ExecutableLocation() {
  State& state = TheState();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.executable) return std::nullopt;
  return *state.executable;
}

FileLocation RequireStorageLocation() { return Required(&State::storage); }
FileLocation RequireLibLocation() { return Required(&State::library); }

const FileLocation& ClientDataFolder() {
  return Cached(kClientData, [] { return StoredInventory::LocationOf(StoredRow::DataFolder); });
}
const FileLocation& GlobalFolder() {
  return Cached(kGlobal, [] { return StoredInventory::LocationOf(StoredRow::GlobalFolder); });
}
const FileLocation& LogsFolder() {
  return Cached(kLogs, [] { return StoredInventory::LocationOf(StoredRow::LogsFolder); });
}
const FileLocation& RelayChainFolder() {
  return Cached(kRelayChain, [] { return StoredInventory::LocationOf(StoredRow::RelayChainFolder); });
}
const FileLocation& UISupportFolder() {
  return Cached(kUISupport, [] { return StoredInventory::LocationOf(StoredRow::UISupportFolder); });
}
const FileLocation& UICacheFolder() {
  return Cached(kUICache, [] { return StoredInventory::LocationOf(StoredRow::UICacheFolder); });
}
const FileLocation& UISessionFolder() {
  return Cached(kUISession, [] { return StoredInventory::LocationOf(StoredRow::UISessionFolder); });
}
// Built from the library location, so it throws UnsetLibLocation until that is set; the first call
// that succeeds fixes the folder.
const FileLocation& ReferenceFolder() {
  return Cached(kReference, [] { return Child(RequireLibLocation(), "Reference"); });
}

const FileLocation& EnsureClientDataFolder() { return EnsureRow(StoredRow::DataFolder, ClientDataFolder()); }
const FileLocation& EnsureGlobalFolder() { return EnsureRow(StoredRow::GlobalFolder, GlobalFolder()); }
const FileLocation& EnsureLogsFolder() { return EnsureRow(StoredRow::LogsFolder, LogsFolder()); }
const FileLocation& EnsureRelayChainFolder() { return EnsureRow(StoredRow::RelayChainFolder, RelayChainFolder()); }

// Stops at the first folder that fails, so false can still leave the earlier ones made.
// FolderUnusable ends here too.
bool EnsureClientFolders() {
  try {
    EnsureClientDataFolder();
    EnsureGlobalFolder();
    EnsureLogsFolder();
    EnsureRelayChainFolder();
    return true;
  } catch (...) {
    return false;
  }
}

FileLocation RemoveIfInClientData(const FileLocation& location) { return RemoveIfInside(ClientDataFolder(), location); }

// Returns `location` whether or not anything was removed, so the result does not tell. The folder
// `data` itself counts as inside: passing it removes the whole folder. When a check fails or a
// path cannot be resolved, the entry is left alone.
FileLocation RemoveIfInside(const FileLocation& data, const FileLocation& location) {
  if (data.IsEmpty()) return location;
  // A ".." could lead back out of `data` although the path begins inside it, so such paths are
  // refused before the containment test.
  if (location.IsEmpty() || HasParentComponent(location.Key())) return location;
  try {
    if (!data.Contains(location)) return location;
  } catch (const FileIOError&) {
    return location;  // a relative path never lies inside the folder
  }
  if (!location.Exists()) return location;

  // The folders on the way may be links; what counts is where the entry really is. The
  // entry itself is not resolved: a link is removed as a link.
  std::string resolvedData;
  if (!Resolve(data, resolvedData)) return location;
  std::string resolved;
  // For the folder itself, its parent's real path plus its name would leave a link at the last
  // name unresolved, and the comparison below would then miss.
  if (data.Compare(location) == 0) {
    resolved = resolvedData;
  } else {
    if (!Resolve(location.Parent(), resolved)) return location;
    FileName name = location.Name();
    UText key = name.Key();
    // A parent of "/" already ends in the slash; a second one would give "//name" and spoil the
    // comparison.
    if (resolved != "/") resolved += '/';
    resolved.append(key.begin, key.Length());
  }
  // The character after the prefix must be a slash: for "/srv/data", "/srv/data/x" is inside and
  // "/srv/database" is not. When the folder is "/", the prefix is itself the slash, so the next
  // character is not tested.
  bool inside = resolved == resolvedData ||
                (resolved.size() > resolvedData.size() && resolved.compare(0, resolvedData.size(), resolvedData) == 0 &&
                 (resolvedData == "/" || resolved[resolvedData.size()] == '/'));
  if (!inside) return location;

  FileStatus status;
  FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Plain && status.ShowsFolder())
    DeleteRecursive(location);
  else
    FileSteps::MakeNonexistent(location);
  return location;
}

// "__old" is reserved; "__ok" and "__ok1" are not.
bool IsReservedFolderName(const FileLocation& location) {
  FileName name = location.Name();
  return name.StartsWith(UText("__"), true) && !name.StartsWith(UText("__ok"), true);
}

FileLocation ChildByName(const FileLocation& parent, const FileName& name) {
  return FileLocation::ChildNamed(parent, name.Key());
}

}  // namespace StorageLocations

const FileLocation& ActionHistoryDatabaseLocation() {
  return Cached(kActionHistory, [] { return StoredInventory::LocationOf(StoredRow::ActionHistoryDatabase); });
}
const FileLocation& PowerHistoryDatabaseLocation() {
  return Cached(kPowerHistory, [] { return StoredInventory::LocationOf(StoredRow::PowerHistoryDatabase); });
}
const FileLocation& UserSettingsDatabaseLocation() {
  return Cached(kUserSettings, [] { return StoredInventory::LocationOf(StoredRow::UserSettingsDatabase); });
}
const FileLocation& ClientUIProgramLocation() {
  return Cached(kClientUIProgram, [] { return Child(ExecutableFolder(), "XTVKClientUI"); });
}
const FileLocation& ScannerToolsLocation() {
  return Cached(kScannerTools, [] { return Child(Child(ExecutableFolder(), "tools"), "scanner"); });
}

namespace DateText {

// Zero padding keeps the fields at fixed places: 2024, 3, 5 gives "20240305", which
// ParseDatedLogFileName can split again.
std::string Compact(uint32_t year, unsigned month, unsigned day) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u", static_cast<unsigned>(year), month, day);
  return text;
}

}  // namespace DateText

FileLocation DatedLogFileLocation(uint32_t year, unsigned month, unsigned day) {
  return WithExtension(StorageLocations::LogsFolder(), DateText::Compact(year, month, day), ".log");
}

FileLocation DatedBkgLogFileLocation(uint32_t year, unsigned month, unsigned day) {
  return WithExtension(StorageLocations::LogsFolder(), DateText::Compact(year, month, day), ".bkg");
}

// Takes only the stem from `location`, not its folder: "/a/x.log" with the folder "/b" gives
// "/b/x.dat".
FileLocation SiblingDatFileLocation(const FileLocation& folder, const FileLocation& location) {
  return WithExtension(folder, location.Name().Stem(), ".dat");
}

FileLocation SiblingTmpFileLocation(const FileLocation& folder, const FileLocation& location) {
  return WithExtension(folder, location.Name().Stem(), ".tmp");
}

// Reads the stem as one number and splits it from the right: 20240305 gives 2024, 3 and 5. The
// extension is not looked at and the fields are not held to the calendar, so the stem "7" gives
// year 0, month 0, day 7. The outputs are written only on success.
bool ParseDatedLogFileName(const FileLocation& location, uint32_t& year, uint32_t& month, uint32_t& day) {
  std::string stem = location.Name().Stem();
  if (stem.empty()) return false;
  uint64_t value = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return false;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so value * 10 + digit cannot wrap around; a number too large for
    // 64 bits is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  year = static_cast<uint32_t>(value / 10000);
  month = static_cast<uint32_t>((value % 10000) / 100);
  day = static_cast<uint32_t>(value % 100);
  return true;
}

// "__metadata" is reserved as a folder name but not as a site file name.
bool IsReservedSiteFileName(const FileLocation& location) {
  return StorageLocations::IsReservedFolderName(location) &&
         FileName::Compare(location.Name(), FileName::FromText(UText("__metadata"))) != 0;
}

// Cuts after the first slash or backslash: "a/b/c" gives "b/c", "a/" gives an empty range and
// "abc" comes back whole. The result is made from pointers into the caller's bytes.
UText PathAfterFirstSeparator(UText path) {
  if (path.IsEmpty()) return UText();
  const char* end = path.end;
  // The range may count a terminating NUL, and one is left out of the result. The empty check
  // above is what makes `end - 1` readable.
  if (*(end - 1) == '\0') --end;
  for (const char* p = path.begin; p < end; ++p)
    if (*p == '/' || *p == '\\') return UText(p + 1, end);
  return UText(path.begin, end);
}
