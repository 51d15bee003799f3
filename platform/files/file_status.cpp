// Reading statuses, and setting modification times with and without retries.
#include "platform/files/file_status.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/file_error.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/retry.h"

int FileStatus::Load(FileStatus& status, const char* nativePath) { return LoadAt(status, AT_FDCWD, nativePath); }

int FileStatus::LoadAt(FileStatus& status, int folderDescriptor, const char* nativeName) {
  if (::fstatat64(folderDescriptor, nativeName, &status.link, AT_SYMLINK_NOFOLLOW) != 0) {
    int error = errno;
    std::memset(&status.link, 0, sizeof status.link);
    std::memset(&status.target, 0, sizeof status.target);
    status.kind = Absent;
    return error;
  }
  if (!S_ISLNK(status.link.st_mode)) {
    status.target = status.link;
    status.kind = Plain;
    return 0;
  }
  if (::fstatat64(folderDescriptor, nativeName, &status.target, 0) != 0) {
    int error = errno;
    std::memset(&status.target, 0, sizeof status.target);
    status.kind = DanglingLink;
    return error;
  }
  status.kind = Link;
  return 0;
}

int FileStatus::LStat(FileStatus& status, const FileLocation& location) {
  return Load(status, location.NativePath().c_str());
}

bool FileStatus::Equals(const FileStatus& a, const FileStatus& b) {
  if (a.kind == Absent || b.kind == Absent || a.kind != b.kind) return false;
  return std::memcmp(&a.target, &b.target, sizeof a.target) == 0 &&
         std::memcmp(&a.link, &b.link, sizeof a.link) == 0;
}

FileEntry::FileEntry(const FileLocation& where) : location(where) {
  RaiseIfUnreadable(FileStatus::LStat(status, location), false);
}

void FileEntry::RaiseIfUnreadable(int error, bool tolerateDangling) const {
  if (error == 0) return;
  if (tolerateDangling && status.kind == FileStatus::DanglingLink) return;
  RaiseFileError(location, error);
}

void FileEntry::SetModificationTime(int64_t time) {
  if (status.kind == FileStatus::Absent) throw InvalidStats(0);
  status.SetModificationTimeField(time);
  struct timeval times[2] = {};
  times[0].tv_sec = status.target.st_atime;
  times[1].tv_sec = status.target.st_mtime;
  if (::utimes(location.NativePath().c_str(), times) == 0) return;
  int error = errno;
  if (error == ENOENT) throw FileNotFoundError(location, error);
  if (error == EACCES) throw FilePermissionError(location, error);
  throw FileIOError(location, error);
}

void SetModificationTime(FileEntry& entry, int64_t time, FileRetryLog& log) {
  RunWithRetries(RetrySchedule::Short, UText("SetModificationTime"), entry.location, nullptr, log,
                 [&] { entry.SetModificationTime(time); });
}

namespace {

FileStatus StatusOrInvalid(const FileLocation& location) {
  FileStatus status;
  if (FileStatus::LStat(status, location) != 0 && status.kind == FileStatus::Absent) throw InvalidStats(0);
  return status;
}

}  // namespace

bool ShowsFolder(const FileLocation& location) {
  FileStatus status;
  FileStatus::LStat(status, location);
  return status.ShowsFolder();
}

bool RefusedAccess(const FileLocation& location, int mode) {
  return ::faccessat(AT_FDCWD, location.NativePath().c_str(), mode, AT_EACCESS) != 0 && errno == EACCES;
}

uint64_t FreeDiskBytes(const FileLocation& location) {
  struct statvfs64 info;
  if (::statvfs64(location.NativePath().c_str(), &info) != 0) RaiseFileError(location, errno);
  const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_frsize) * info.f_bavail;
  return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

bool FileLocation::IsDirectory() const { return StatusOrInvalid(*this).ShowsFolder(); }
bool FileLocation::IsRegularFile() const { return StatusOrInvalid(*this).ShowsRegularFile(); }

int64_t SeekFile(int descriptor, int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  return ::lseek64(descriptor, offset, whence);
}

bool ExistsWithoutFollowing(const FileLocation& location) {
  FileStatus status;
  FileStatus::LStat(status, location);
  return status.kind != FileStatus::Absent;
}
