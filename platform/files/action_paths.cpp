// The face for named paths over the file layer's named operations.
#include "platform/files/action_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/contained_open.h"
#include "platform/files/file_operations.h"
#include "platform/files/lower_level.h"
#include "platform/files/temp_names.h"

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

}  // namespace ActionPaths

// ---- For the agent's reports and archive extraction.

namespace ActionPaths {

bool MakePrivateFolder(const FileLocation& folder) {
  const std::string path = folder.NativePath();
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t next = path.find('/', at + 1);
    const std::string partial = path.substr(0, next);
    at = next;
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) {
      // Exactly 0700, whatever the umask.
      ::chmod(partial.c_str(), 0700);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int CreateExclusive(const FileLocation& location, unsigned mode) {
  const int fd = ::open(location.NativePath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && mode != 0600) ::fchmod(fd, mode);
  return fd;
}

bool RemoveFile(const FileLocation& location) {
  return ::unlink(location.NativePath().c_str()) == 0 || errno == ENOENT;
}

FileLocation UniqueFileIn(const FileLocation& folder, UText prefix) { return ::UniqueFileIn(folder, prefix); }

void MakeFolderBelow(const FileLocation& destination, const std::vector<std::string>& components) {
  OpenFolderBelow(destination, components, true);
}

void CreateFileBelow(const FileLocation& destination, const std::vector<std::string>& components,
                     const FileLocation& location, UnixPlatform::FileWritingPath& path) {
  const std::vector<std::string> parent(components.begin(), components.end() - 1);
  const OwnedDescriptor folder = OpenFolderBelow(destination, parent, false);
  FileLayerAccess::Adopt(path, location, CreateFileIn(folder, components.back(), location).Release());
}

}  // namespace ActionPaths
