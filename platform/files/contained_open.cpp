/*
 * Walks from a base folder to a folder below it, opening each name from its parent's descriptor,
 * so renaming or replacing a folder already passed cannot redirect the walk. The descriptor
 * reached is held by an OwnedDescriptor, and CreateFileIn uses it to create a file there by name
 * alone. Failures are raised for the location reached.
 */
#include "platform/files/contained_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/raise_file_error.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int OpenAtRetryingEintr(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat64(folder, name, flags, mode);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

}  // namespace

OwnedDescriptor::~OwnedDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
  // Moving onto itself would otherwise close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

OwnedDescriptor OpenFolderBelow(const FileLocation& base, const std::vector<std::string>& components, bool create) {
  OwnedDescriptor folder(OpenAtRetryingEintr(AT_FDCWD, base.NativePath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() == -1) RaiseFileError(base, errno);
  FileLocation where = base;
  for (const std::string& name : components) {
    where = FileLocation(where, UText(name));
    // O_NOFOLLOW covers just the last name of a path, so a slash would let a link in the middle
    // through, and ".." would climb out.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      RaiseFileError(where, EINVAL);
    int child = OpenAtRetryingEintr(folder.Get(), name.c_str(), kFolderFlags);
    if (child == -1 && errno == ENOENT && create) {
      // EEXIST means someone else made the name in between; the second open decides whether it is
      // a real folder.
      if (::mkdirat(folder.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) RaiseFileError(where, errno);
      child = OpenAtRetryingEintr(folder.Get(), name.c_str(), kFolderFlags);
    }
    if (child == -1) {
      // A link is refused as one: Linux reports it as ENOTDIR to an open of a folder.
      const int error = errno;
      struct stat64 status;
      const bool link =
          ::fstatat64(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
      RaiseFileError(where, link ? ELOOP : error);
    }
    // The assignment closes the parent, no longer needed once the child is open.
    folder = OwnedDescriptor(child);
  }
  return folder;
}

OwnedDescriptor CreateFileIn(const OwnedDescriptor& folder, const std::string& name, const FileLocation& location) {
  struct stat64 status;
  if (::fstatat64(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode) &&
      ::unlinkat(folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT)
    RaiseFileError(location, errno);
  OwnedDescriptor file(
      OpenAtRetryingEintr(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.Get() == -1) RaiseWritingError(location, errno);
  return file;
}
