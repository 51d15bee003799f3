// The table of stored things and the one rule applied to each. Lines said before the agent's
// log is open are held for it, so that a start-up that sets something aside tells it in the log.
#include "platform/files/stored_inventory.h"

#include <unistd.h>

#include <cerrno>

#include <mutex>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/file_operations.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"

namespace {

using enum StoredKind;
using enum StoredPhase;
using enum StoredFailure;

// Single-instance lock (reason 26) and the early folders (reason 20) stop the agent; everything
// else has a writer that makes it anew.
constexpr StoredEntry kEntries[] = {
    {StoredRow::LockWrite, ".TVKClientRunning.write", LockFile, BeforeSettings, Stops, 26},
    {StoredRow::LockRead, ".TVKClientRunning.read", LockFile, BeforeSettings, Stops, 26},
    {StoredRow::SettingsFile, "tvkclient.config", RegularFile, BeforeSettings, GoesOn, 0},
    {StoredRow::DataFolder, "__TVKData", Folder, BeforeSettings, Stops, 20},
    {StoredRow::GlobalFolder, "__TVKData/__Global", Folder, BeforeSettings, Stops, 20},
    {StoredRow::LogsFolder, "__TVKData/__Global/Logs", Folder, BeforeSettings, Stops, 20},
    {StoredRow::RelayChainFolder, "__TVKData/__Global/RelayChain", Folder, BeforeSettings, Stops, 20},
    {StoredRow::UploadFolder, "__TVKData/__Global/Upload", Folder, AtStart, GoesOn, 0},
    {StoredRow::UICacheFolder, "__TVKData/__UICache", Folder, AtStart, GoesOn, 0},
    {StoredRow::SiteDatabase, "__TVKData/SiteData.db", Database, AtStart, GoesOn, 0},
    {StoredRow::ReportSequenceData, "ReportSequenceData", RegularFile, AtStart, GoesOn, 0},
    {StoredRow::ReportSequenceNext, "ReportSequenceNext", RegularFile, AtStart, GoesOn, 0},
    {StoredRow::CacheFolder, "__Cache", Folder, AtStart, GoesOn, 0},
    {StoredRow::CacheDownloadsFolder, "__Cache/Downloads", Folder, AtStart, GoesOn, 0},
    {StoredRow::CacheUtilitiesFolder, "__Cache/Utilities", Folder, AtStart, GoesOn, 0},
    {StoredRow::PeerCacheFolder, "__PeerCache", Folder, AtStart, GoesOn, 0},
    {StoredRow::DownloadArea, "__Download", Folder, AtStart, GoesOn, 0},
    {StoredRow::SiteFolder, "__TVKData/<site>", Folder, ByWriter, GoesOn, 0},
    {StoredRow::SiteLocalFolder, "__TVKData/<site>/__Local", Folder, ByWriter, GoesOn, 0},
    {StoredRow::SiteGetFolder, "__TVKData/<site>/__Local/Get", Folder, ByWriter, GoesOn, 0, false},
    {StoredRow::SiteMastheadFile, "__TVKData/<site>/__Local/Masthead", RegularFile, ByWriter, GoesOn, 0},
    {StoredRow::SiteContentFile, "__TVKData/<site>/<file>", ContentFile, ByWriter, GoesOn, 0},
};

struct Lines {
  std::mutex mutex;
  StoredInventory::LineWriter writer = nullptr;
  std::vector<std::string> held;
};

Lines& TheLines() {
  static Lines lines;
  return lines;
}

const StoredEntry* lastFailure = nullptr;

void Replace(std::string& text, const std::string& placeholder, const std::string& value) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

void WriteToStandardError(const std::string& line) {
  const std::string text = "TVKClient: " + line + "\n";
  WriteAllRetryingEintr(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

namespace StoredInventory {

std::span<const StoredEntry> Entries() { return kEntries; }

const StoredEntry& Entry(StoredRow row) {
  for (const StoredEntry& entry : Entries())
    if (entry.row == row) return entry;
  return kEntries[0];
}

FileLocation LocationOf(const StoredEntry& entry, const std::string& site, const std::string& file) {
  std::string path = entry.path;
  Replace(path, "<site>", site);
  Replace(path, "<file>", file);
  return FileLocation(StorageLocations::RequireStorageLocation().Text() + "/" + path);
}

FileLocation SetAsideUnusable(const FileLocation& location, StoredKind kind, unsigned folderMode, bool makeFolder) {
  if (kind == Folder && makeFolder) {
    FileRetryLog silent;
    return MakeFolderSettingAsideWhatIsThere(location, folderMode, silent);
  }
  FileStatus status;
  FileStatus::LStat(status, location);
  // Absent: the writer makes it. A link to the right kind, and a FIFO, socket or device where a
  // file belongs, are the reader's to judge (it refuses them without waiting on them); a lock
  // file takes nothing but itself.
  if (status.kind == FileStatus::Absent) return FileLocation();
  const bool refusedFile = status.ShowsRegularFile() && RefusedAccess(location, R_OK | W_OK);
  bool unusable = false;
  if (kind == Folder)
    unusable = !status.ShowsFolder() || RefusedAccess(location, R_OK | W_OK | X_OK);
  else if (kind == LockFile)
    unusable = status.kind != FileStatus::Plain || !S_ISREG(status.target.st_mode) || refusedFile;
  else
    unusable = status.kind == FileStatus::DanglingLink || status.ShowsFolder() || refusedFile;
  return unusable ? MoveAside(location) : FileLocation();
}

bool IsSetAsideName(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  return end >= 4 && name.compare(end - 4, 4, ".bak") == 0 && (end == name.size() || name[end] != '0');
}

std::string SetAsideText(const FileLocation& location, StoredKind kind, const FileLocation& aside) {
  if (kind == Folder) return FolderSetAsideText(location, aside);
  // Only a file this process was refused goes aside as a regular file.
  FileStatus status;
  FileStatus::LStat(status, aside);
  // A link to a regular file is one for any other file, none for a lock file.
  const bool regular = status.ShowsRegularFile() && (kind != StoredKind::LockFile || status.kind == FileStatus::Plain);
  const char* why = regular ? " could not be read or written" : " was no regular file";
  return location.NativePath() + why + ": moved aside to " + aside.NativePath() + ", and the file is made anew.";
}

bool Prepare(StoredRow row, const FileLocation& location, unsigned folderMode, FileLocation* movedTo) {
  const StoredEntry& entry = Entry(row);
  try {
    // A site's folders are made by its loader, which tells a missing folder from an empty one.
    const FileLocation aside = SetAsideUnusable(location, entry.kind, folderMode, entry.phase != ByWriter);
    if (!aside.IsEmpty()) Say(SetAsideText(location, entry.kind, aside));
    if (movedTo) *movedTo = aside;
    return true;
  } catch (const DebuggableException& failure) {
    const auto* fileFailure = dynamic_cast<const FileIOError*>(&failure);
    const int code = fileFailure ? fileFailure->Code() : 0;
    const std::string line = location.NativePath() + " cannot be used (" + failure.GetMessage().ToStdString() +
                             (entry.failure == Stops ? "): the agent stops." : "): it is left as it is.");
    if (entry.failure == Stops)
      SayStop(line);
    else
      Say(line);
    // The caller may ask what failed, as it would after a failing call.
    if (code != 0) errno = code;
    return false;
  }
}

bool Prepare(StoredRow row) { return Prepare(row, LocationOf(Entry(row))); }

bool PrepareAll(StoredPhase phase) {
  lastFailure = nullptr;
  for (const StoredEntry& entry : Entries()) {
    if (entry.phase != phase) continue;
    if (!Prepare(entry.row) && entry.failure == Stops) {
      lastFailure = &entry;
      return false;
    }
  }
  return true;
}

const StoredEntry* LastFailure() { return lastFailure; }

void InstallLineWriter(LineWriter writer) {
  std::vector<std::string> held;
  {
    Lines& lines = TheLines();
    std::lock_guard<std::mutex> guard(lines.mutex);
    lines.writer = writer;
    if (writer) held.swap(lines.held);
  }
  for (const std::string& line : held) writer(UText(line));
}

void Say(const std::string& line) {
  Lines& lines = TheLines();
  LineWriter writer = nullptr;
  {
    std::lock_guard<std::mutex> guard(lines.mutex);
    writer = lines.writer;
    if (!writer) lines.held.push_back(line);
  }
  if (writer) writer(UText(line));
}

void SayStop(const std::string& line) {
  Lines& lines = TheLines();
  LineWriter writer = nullptr;
  {
    std::lock_guard<std::mutex> guard(lines.mutex);
    writer = lines.writer;
  }
  if (writer)
    writer(UText(line));
  else
    WriteToStandardError(line);
}

}  // namespace StoredInventory
