// The face for named paths over the file layer's named operations.
#include "platform/files/action_paths.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/contained_open.h"
#include "platform/files/file_operations.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/lower_level.h"
#include "platform/files/process_umask.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/stored_door.h"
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
void ForceNonexistence(const FileLocation& location, FileRetryLog& log) { ::ForceNonexistence(location, log); }
void ForceMoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  ::ForceMoveFile(source, destination, log);
}
void ForceCopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log) {
  ::ForceCopyFile(source, destination, log);
}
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

// ---- For the settings, inspectors, cryptography, queries and the user interface.

namespace {

// The file a write to `destination` replaces: the final target of a symbolic link, so the link
// stays and the file it names gets the new contents.
FileLocation ReplacedFile(const FileLocation& destination) {
  struct stat status {};
  const std::string native = destination.NativePath();
  if (::lstat(native.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return destination;
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (!resolved) return destination;
  FileLocation target = FileLocation::FromNativePath(resolved);
  ::free(resolved);
  return target;
}

// A new file gets `mode` less the umask; a replaced one keeps its mode, and its owner when the
// process may give files away.
void MatchReplacedFile(int descriptor, const FileLocation& temporary, const FileLocation& replaced, unsigned mode) {
  struct stat status {};
  const bool exists = ::stat(replaced.NativePath().c_str(), &status) == 0 && S_ISREG(status.st_mode);
  const mode_t bits = exists ? (status.st_mode & 07777) : (mode & ~ProcessUmask::Get());
  if (::fchmod(descriptor, bits) != 0) RaiseWritingError(temporary, errno);
  if (exists && ::geteuid() == 0 && ::fchown(descriptor, status.st_uid, status.st_gid) != 0)
    RaiseWritingError(temporary, errno);
}

// Writes `bytes` into a new scratch file beside `beside`, synced and closed; `match` sets its mode.
template <typename Match>
FileLocation WrittenBeside(const FileLocation& beside, UText bytes, Match match) {
  FileLocation temporary = CreateUniqueLocation(beside.Parent(), UText(".tvk-write-"), UniqueKind::File);
  try {
    UnixPlatform::FileWritingPath path;
    FileLayerAccess::OpenExisting(path, temporary);
    match(path.descriptor, temporary);
    FileWriter writer(path, 0);
    writer.Write(bytes);
    path.Sync();
    path.Close();
  } catch (...) {
    ::unlink(temporary.NativePath().c_str());
    throw;
  }
  return temporary;
}

}  // namespace

void ReplaceContents(const FileLocation& location, UText bytes, unsigned mode) {
  const FileLocation replaced = ReplacedFile(location);
  const FileLocation temporary = WrittenBeside(replaced, bytes, [&](int descriptor, const FileLocation& scratch) {
    MatchReplacedFile(descriptor, scratch, replaced, mode);
  });
  if (::rename(temporary.NativePath().c_str(), replaced.NativePath().c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.NativePath().c_str());
    throw FileMoveError(temporary, replaced, error);
  }
}

void WriteNewContents(const FileLocation& location, UText bytes, unsigned mode) {
  if (ExistsWithoutFollowing(location)) throw FileFoundError(location, EEXIST);
  const FileLocation temporary = WrittenBeside(location, bytes, [&](int descriptor, const FileLocation& scratch) {
    if (::fchmod(descriptor, mode & ~ProcessUmask::Get()) != 0) RaiseWritingError(scratch, errno);
  });
  // A link, unlike a rename, fails when the name has been taken meanwhile.
  const int linked = ::link(temporary.NativePath().c_str(), location.NativePath().c_str());
  const int error = errno;
  ::unlink(temporary.NativePath().c_str());
  if (linked == 0) return;
  if (error == EEXIST) throw FileFoundError(location, error);
  RaiseWritingError(location, error);
}

std::FILE* OpenOutputStream(const FileLocation& location, bool anyKind) {
  if (anyKind) return ::fopen64(location.NativePath().c_str(), "w");
  const int fd = Open64RetryingEintr(location.NativePath().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  struct stat64 status {};
  if (::fstat64(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    CloseRetryingEintr(fd);
    errno = EINVAL;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, 0);
  std::FILE* stream = ::fdopen(fd, "w");
  if (!stream) {
    const int error = errno;
    CloseRetryingEintr(fd);
    errno = error;
  }
  return stream;
}

void SetMode(const FileLocation& location, unsigned mode) {
  FileStatus status;
  FileStatus::LStat(status, location);
  if (status.IsSymbolicLink()) throw FilePermissionError(location, ELOOP);
  if (::chmod(location.NativePath().c_str(), mode) != 0) RaiseFileError(location, errno);
}

void SetOwner(const FileLocation& location, unsigned user, unsigned group) {
  if (::lchown(location.NativePath().c_str(), user, group) != 0) RaiseFileError(location, errno);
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

// ---- For archives, registration, peers, the HTTPS server and queries.
namespace ActionPaths {

int OpenFolderDescriptor(const FileLocation& folder) {
  return Open64RetryingEintr(folder.NativePath().c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                             0);
}

int OpenDescriptor(const FileLocation& location, int flags, unsigned mode) {
  return StoredDoor::OpenBelow(AT_FDCWD, location.NativePath().c_str(), flags, mode);
}

FileLocation UniqueFileIn(const FileLocation& folder, UText prefix, UnixPlatform::FileWritingPath& opened) {
  return ::UniqueFileIn(folder, prefix, opened);
}

void MoveReplacing(const FileLocation& source, const FileLocation& destination) {
  ::MoveReplacing(source, destination);
}

}  // namespace ActionPaths
