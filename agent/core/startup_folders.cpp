#include "agent/core/startup_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "agent/core/client_log.h"
#include "agent/core/event_message_log.h"
#include "data/system/agent_names.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "settings/client_folders.h"
#include "settings/location_suffix.h"
#include "settings/lock_file.h"
#include "sites/client_directories.h"
#include "text/charset/action_masthead_path.h"

namespace {

LockFile& SingleInstanceLock() {
  static LockFile lock(kSingleInstanceLockRows);
  return lock;
}

template <std::size_t N>
void WriteToStandardError(const char (&text)[N]) {
  WriteAllRetryingEintr(STDERR_FILENO, text, N - 1);
}

bool IsPermissionFailure(int error) { return error == EACCES || error == EPERM; }

// Opens for reading and for writing: only a permission failure says no.
bool CanOpenExisting(const FileLocation& location) {
  const std::string path = location.NativePath();
  for (const int mode : {R_OK, W_OK})
    if (::access(path.c_str(), mode) != 0 && IsPermissionFailure(errno)) return false;
  return true;
}

bool CanCreate(const FileLocation& location) {
  return ::access(location.Parent().NativePath().c_str(), W_OK | X_OK) == 0 || !IsPermissionFailure(errno);
}

// What was found at a lock path and moved aside, as a line names it.
std::string WhatWasMoved(const FileLocation& aside) {
  struct stat64 status;
  if (::lstat64(aside.NativePath().c_str(), &status) != 0) return "something else";
  if (S_ISLNK(status.st_mode)) return "a symbolic link";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
  if (S_ISDIR(status.st_mode)) return "a folder";
  return "a file the agent may not read or write";
}

std::string MovedAsideText(const FileLocation& path, const FileLocation& aside) {
  return "Lock file " + path.NativePath() + " was replaced by " + WhatWasMoved(aside) +
         " while the agent ran: moved it aside to " + aside.NativePath();
}

}  // namespace

void SetStartupFolders() {
  StorageLocations::SetStorageLocation(DefaultStorageLocation());
  StorageLocations::SetLibLocation(DefaultLibLocation());
}

std::string StorageFolderProblem(const std::string& folderName, bool toWrite) {
  const std::string folder = LockFile::StorageFolderLocation().NativePath();
  struct stat64 status;
  if (::stat64(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    const std::string missing = folderName + " " + folder + " is missing";
    const std::string& masthead = GetActionMastheadPath();
    if (::lstat64(masthead.c_str(), &status) != 0 && errno == ENOENT)
      return missing + ", and so is the deployment's masthead " + masthead + " (an installation puts them in place)";
    return missing + " (an installation makes it)";
  }
  if (toWrite && ::access(folder.c_str(), W_OK) != 0) return folderName + " " + folder + " cannot be written by this user";
  return std::string();
}

bool CheckStorageFolderInstalled() {
  const std::string problem = StorageFolderProblem("its data folder", true);
  if (problem.empty()) return true;
  const std::string line = "TVKClient cannot start: " + problem + ".\n";
  WriteAllRetryingEintr(STDERR_FILENO, line.data(), line.size());
  return false;
}

FileLocation SingleInstanceLockLocation() {
  return FileLocation(LockFile::StorageFolderLocation(), UText(".TVKClientRunning"));
}

bool TakeSingleInstanceLock() {
  const FileLocation location = SingleInstanceLockLocation();
  // A folder or a dangling link where a lock file belongs is set aside first; what cannot be
  // set aside has its line on standard error, and the caller stops.
  if (!StoredInventory::Prepare(StoredRow::LockWrite, LocationWithSuffix(location, ".write")) ||
      !StoredInventory::Prepare(StoredRow::LockRead, LocationWithSuffix(location, ".read"))) {
    WriteToStandardError("Unable to acquire TVKClientRunning lock.\n");
    return false;
  }
  try {
    if (LockFile::IsWriteLockHeld(location, kSingleInstanceLockRows)) {
      WriteToStandardError("TVKClient is already running.\n");
      return false;
    }
    SingleInstanceLock().LockLocation(location, LockFile::kNoLimit);
  } catch (const DebuggableException& failure) {
    WriteToStandardError("Unable to acquire TVKClientRunning lock.\n");
    StoredInventory::SayStop("The single-instance lock " + LocationWithSuffix(location, ".write").NativePath() +
                             " cannot be taken (" + failure.GetMessage().ToStdString() + "): the agent stops.");
    return false;
  } catch (...) {
    WriteToStandardError("Unable to acquire TVKClientRunning lock.\n");
    return false;
  }
  return true;
}

void ReleaseSingleInstanceLock() { SingleInstanceLock().Release(); }

bool KeepSingleInstanceLock() {
  LockFile& lock = SingleInstanceLock();
  const LockFile::PathCheck check = lock.HoldAtPath();
  // A file that cannot be locked again is named once, not at every pass.
  static int reportedError = 0;
  const std::string path = LocationWithSuffix(lock.Location(), ".write").NativePath();
  if (check.state != LockFile::PathState::Failed) reportedError = 0;
  switch (check.state) {
    case LockFile::PathState::Retaken:
      if (!check.readAside.IsEmpty())
        LogMessage(UText(MovedAsideText(LocationWithSuffix(lock.Location(), ".read"), check.readAside) +
                         " and made a new file there"));
      if (!check.aside.IsEmpty())
        LogMessage(UText(MovedAsideText(LocationWithSuffix(lock.Location(), ".write"), check.aside) +
                         " and locked a new file there"));
      else
        LogMessage(UText("Lock file " + path + " was removed or replaced while the agent ran: locked it again"));
      return true;
    case LockFile::PathState::HeldByOther:
      LogMessage(UText("Lock file " + path + " was replaced and is locked by process " + std::to_string(check.holder) +
                       ": another TVKClient runs on this storage folder, this one stops"));
      return false;
    case LockFile::PathState::Failed:
      if (check.error != reportedError)
        LogMessage(UText("Lock file " + path +
                         " was removed or replaced while the agent ran and cannot be locked again (" +
                         FormatSystemError(check.error) + "): the agent keeps the lock it holds"));
      reportedError = check.error;
      return true;
    default:
      return true;
  }
}

bool CanWriteFile(const FileLocation& location) {
  if (location.IsEmpty()) return true;
  struct stat64 status;
  if (::stat64(location.NativePath().c_str(), &status) != 0) {
    if (errno == EACCES) return false;
    if (errno == ENOENT) return CanCreate(location);
    return true;
  }
  return CanOpenExisting(location);
}

bool CheckStorageWritable() {
  const FileLocation& data = StorageLocations::ClientDataFolder();
  struct stat64 status;
  if (::stat64(data.NativePath().c_str(), &status) != 0) {
    if (errno == EACCES) return false;
    if (errno != ENOENT) return true;
    if (!StorageLocations::EnsureClientFolders() && errno == EACCES) return false;
  }
  bool writable = true;
  StoredDoor::Walk(StoredRow::DataFolder, data, [&](const FileEntry& entry, const std::string&) {
    if (!writable || !entry.status.ShowsFolder() || entry.location.Name().StartsWith(UText("__"), false)) return;
    // What the stored-things rule set aside is no site; a site folder or its "__Local" this
    // process is refused goes aside by that rule, and the site is made anew without it.
    if (StoredInventory::IsSetAsideName(entry.location.Name().text)) return;
    const FileLocation local = ClientDirectories::PathInLocalDir(entry.location);
    // One that takes no write at all stays as it is: the site's load tells it with its path.
    if (PinnedFolderError(entry.location) != 0 || PinnedFolderError(local) != 0) return;
    FileLocation aside;
    if (StoredInventory::Prepare(StoredRow::SiteFolder, entry.location, 0777, &aside) && !aside.IsEmpty()) return;
    if (StoredInventory::Prepare(StoredRow::SiteLocalFolder, local, 0777, &aside) && !aside.IsEmpty()) return;
    const FileLocation siteData = ChildLocation(local, AgentNames::SiteDataFolder);
    if (!CanWriteFile(siteData)) {
      EmitDebugMessageFormatted(UText("Directory is not writable: "), siteData);
      writable = false;
    }
  });
  return writable;
}

bool CheckAccessPrivileges() {
  const bool writable = CheckStorageWritable();
  if (!writable) EmzoZurevaMessage(UText("Vantor needs a minimal set of access privileges to operate."), 1);
  return writable;
}

int PinnedFolderError(const FileLocation& folder) {
  if (!ShowsFolder(folder) || ::access(folder.NativePath().c_str(), W_OK) == 0) return 0;
  return errno == EPERM || errno == EROFS ? errno : 0;
}

void TellOperator(const std::string& line) {
  const std::string text = "TVKClient: " + line + "\n";
  WriteAllRetryingEintr(STDERR_FILENO, text.data(), text.size());
  LogMessage(UText(line));
}

bool TellUnwritableToOperator(const FileLocation& location, int error, const std::string& instead) {
  if (!StoredDoor::TellUnwritable(location, error, instead)) return false;
  const std::string text =
      "TVKClient: " + location.NativePath() + " cannot be written (" + std::strerror(error) + "): " + instead + ".\n";
  WriteAllRetryingEintr(STDERR_FILENO, text.data(), text.size());
  return true;
}
