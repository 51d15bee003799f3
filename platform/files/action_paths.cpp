// The face for named paths over the file layer's named operations.
#include "platform/files/action_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/file_operations.h"
#include "platform/files/file_paths.h"
#include "platform/files/lower_level.h"
#include "platform/files/process_umask.h"

namespace ActionPaths {

void CreateFile(const FileLocation& location, unsigned mode, FileRetryLog& log) { ::CreateFile(location, mode, log); }
void CreateDirectory(const FileLocation& location, unsigned mode, FileRetryLog& log) {
  ::CreateDirectory(location, mode, log);
}
void DeleteFile(const FileLocation& location, FileRetryLog& log) { ::DeleteFile(location, log); }
void DeleteDirectory(const FileLocation& location, FileRetryLog& log) { ::DeleteDirectory(location, log); }
void MoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  ::MoveFile(source, destination, log);
}
void CopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  ::CopyFile(source, destination, log);
}
void ForceDirectoryExistence(const FileLocation& location, FileRetryLog& log) { ::ForceDirectoryExistence(location, log); }
void ForceNonexistence(const FileLocation& location, FileRetryLog& log) { ::ForceNonexistence(location, log); }
void ForceMoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  ::ForceMoveFile(source, destination, log);
}
void ForceCopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  ::ForceCopyFile(source, destination, log);
}
void DeleteContents(const FileLocation& folder, FileRetryLog& log) { ::DeleteContents(folder, log); }
void DeleteRecursive(const FileLocation& folder, FileRetryLog& log) { ::DeleteRecursive(folder, log); }
void CreateDirectoryRecursive(const FileLocation& location) { ::CreateDirectoryRecursive(location); }

void OpenForReading(const FileLocation& location, UnixPlatform::FileReadingPath& path) { FileLayerAccess::OpenRegular(path, location); }

void OpenForWriting(const FileLocation& location, UnixPlatform::FileWritingPath& path,
                    UnixPlatform::FileWritingPath::Mode mode) {
  FileLayerAccess::OpenWriting(path, location, mode);
}

void StartListing(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern,
                  UnixPlatform::FileLoop::Undecodable undecodable) {
  FileLayerAccess::Start(loop, folder, pattern, undecodable);
}

// ---- Added for the sites.

int OpenDescriptor(const FileLocation& location, int flags, unsigned mode) {
  const int fd = Open64RetryingEintr(location.NativePath().c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                     mode & ~ProcessUmask::Get());
  if (fd < 0) return -1;
  struct stat64 status {};
  if (::fstat64(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    CloseRetryingEintr(fd);
    errno = EINVAL;
    return -1;
  }
  // Reads and writes of a regular file wait as usual.
  ::fcntl(fd, F_SETFL, flags & O_APPEND);
  return fd;
}

}  // namespace ActionPaths
