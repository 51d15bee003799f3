// Each level holds one descriptor of its folder; children are examined and removed relative
// to it without following links, so the walk cannot leave the tree it started in.
#include "platform/files/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/raise_file_error.h"
#include "platform/local_text.h"
#include "text/strings/utf8_validity.h"

namespace TreeWalk {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The location of a child for messages: text when the name decodes, else byte form.
FileLocation ChildLocation(const FileLocation& folder, const std::string& name) {
  try {
    std::string decoded = LocalText::Local8BitToUTF8(UText(name));
    if (IsValidUTF8(UText(decoded)) && !folder.IsBinary()) return FileLocation(folder, UText(decoded));
  } catch (...) {
  }
  return FileLocation::JoinBytes(folder, UText(name));
}

// The names in an open folder; takes over the descriptor.
std::vector<std::string> Names(int fd, const FileLocation& folder) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    RaiseFileError(folder, error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent64* entry = ::readdir64(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  int error = errno;
  ::closedir(dir);
  RaiseFileError(folder, error);
  return names;
}

void Empty(int fd, const FileLocation& folder) {
  // The names are read through a duplicate: closedir releases it, `fd` stays for the removals.
  int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listing == -1) RaiseFileError(folder, errno);
  for (const std::string& name : Names(listing, folder)) {
    struct stat64 status;
    if (::fstatat64(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      RaiseFileError(ChildLocation(folder, name), errno);
    }
    if (S_ISDIR(status.st_mode)) {
      int child = ::openat64(fd, name.c_str(), kFolderFlags);
      if (child == -1) {
        if (errno == ENOENT) continue;
        RaiseFileError(ChildLocation(folder, name), errno);
      }
      FileLocation location = ChildLocation(folder, name);
      try {
        Empty(child, location);
      } catch (...) {
        ::close(child);
        throw;
      }
      ::close(child);
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) RaiseFileError(location, errno);
    } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      RaiseFileError(ChildLocation(folder, name), errno);
    }
  }
}

}  // namespace

void EmptyFolder(const FileLocation& folder) {
  FileStatus status;
  FileStatus::LStat(status, folder);
  if (status.kind == FileStatus::Absent) throw InvalidStats(0);
  if (status.IsSymbolicLink()) return;
  int fd = ::open64(folder.NativePath().c_str(), kFolderFlags);
  if (fd == -1) RaiseFileError(folder, errno);
  try {
    Empty(fd, folder);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

}  // namespace TreeWalk
