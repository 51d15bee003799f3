// FileStatus: what exists at a path, read without following a final symbolic link and then
// completed with the target's status; FileEntry: a status with the location it describes.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/files/file_location.h"

class FileRetryLog;

struct FileStatus {
  enum Kind : int32_t { Plain = 0, Link = 1, DanglingLink = 2, Absent = 3 };

  int32_t kind = Absent;
  struct stat64 target = {};
  struct stat64 link = {};

  // Reads the status of a native path; answers errno (0 on success).
  static int Load(FileStatus& status, const char* nativePath);
  // The same for a name relative to an open folder (AT_FDCWD: the working folder).
  static int LoadAt(FileStatus& status, int folderDescriptor, const char* nativeName);
  static int LStat(FileStatus& status, const FileLocation& location);
  static bool Equals(const FileStatus& a, const FileStatus& b);

  bool IsReadable() const { return kind == Plain || kind == Link; }
  bool ShowsFolder() const { return IsReadable() && S_ISDIR(target.st_mode); }
  bool ShowsRegularFile() const { return IsReadable() && S_ISREG(target.st_mode); }
  bool IsSymbolicLink() const { return kind == Link || kind == DanglingLink; }

  // Microseconds since 1970 of the target's whole seconds.
  int64_t ModificationTime() const { return static_cast<int64_t>(target.st_mtime) * 1000000; }
  int64_t AccessTime() const { return static_cast<int64_t>(target.st_atime) * 1000000; }
  void SetModificationTimeField(int64_t time) { target.st_mtime = static_cast<time_t>(time / 1000000); }
};

struct FileEntry {
  FileStatus status;
  FileLocation location;

  FileEntry() = default;
  // Reads the status; raises the mapped file error when it cannot be read.
  explicit FileEntry(const FileLocation& where);

  // Raises the mapped error for `error` unless it is 0, or the entry is a dangling link and
  // dangling links are tolerated.
  void RaiseIfUnreadable(int error, bool tolerateDangling) const;
  // Sets the modification time (whole seconds; the access time keeps its whole seconds).
  void SetModificationTime(int64_t time);
};

// Whether anything is at the location, a dangling link included; never raises.
bool ExistsWithoutFollowing(const FileLocation& location);
// Whether a folder is at the location (a link to one included); never raises.
bool ShowsFolder(const FileLocation& location);
// Whether this process is refused `mode` (R_OK, W_OK, X_OK or'ed) on what is at the location for
// lack of permission (EACCES, checked with its effective ids); an immutable file (EPERM) or a
// read-only file system (EROFS) is no refusal of this kind. Never raises.
bool RefusedAccess(const FileLocation& location, int mode);
// The bytes an unprivileged writer may still add to the file system holding the location
// (statvfs: available blocks times fragment size); the mapped file error when it cannot be read.
uint64_t FreeDiskBytes(const FileLocation& location);

// The same with up to eight attempts, 16 ms apart and doubling.
void SetModificationTime(FileEntry& entry, int64_t time, FileRetryLog& log);

enum class SeekOrigin { Start, Current, End };
// The resulting position, or -1 with errno set.
int64_t SeekFile(int descriptor, int64_t offset, SeekOrigin origin);
