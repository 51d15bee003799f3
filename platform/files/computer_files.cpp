// The read-only face over the file layer's openers and folder listing.
#include "platform/files/computer_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_error.h"
#include "platform/files/folder_records.h"
#include "platform/files/lower_level.h"

namespace ComputerFiles {

// The location comes first in this namespace, while the file layer takes the object it fills
// first; the forwards below swap the two and add nothing else.
void Open(const FileLocation& location, UnixPlatform::FileReadingPath& path) { FileLayerAccess::Open(path, location); }

void OpenRegular(const FileLocation& location, UnixPlatform::FileReadingPath& path, const struct stat64* expected) {
  FileLayerAccess::OpenRegular(path, location, expected);
}

void OpenSelected(const FileLocation& location, const struct stat64& selected, UnixPlatform::FileReadingPath& path) {
  FileLayerAccess::OpenSelected(path, location, selected);
}

void StartListing(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern,
                  UnixPlatform::FileLoop::Undecodable undecodable) {
  FileLayerAccess::Start(loop, folder, pattern, undecodable);
}

void OpenListing(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern, bool decodeWithFallback,
                 bool byteNames) {
  FileLayerAccess::OpenListing(loop, folder, pattern, decodeWithFallback, byteNames);
}

void OpenWalk(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern, bool decodeWithFallback,
              bool byteNames, bool allowDangling, UnixPlatform::FileLoop::StatusTest needsStatus) {
  FileLayerAccess::OpenWalk(loop, folder, pattern, decodeWithFallback, byteNames, allowDangling, needsStatus);
}

// ---- For the settings, inspectors, cryptography, queries and the user interface.

bool ReadAll(const FileLocation& location, std::string& contents, std::size_t limit) {
  // The file is opened before contents is touched, so a failed open leaves the caller's old
  // contents as they were.
  UnixPlatform::FileReadingPath path;
  try {
    FileLayerAccess::Open(path, location);
  } catch (const FileIOError& failure) {
    // An error that carries no system number becomes EIO: callers read the cause from errno, and
    // zero there would say that nothing failed.
    errno = failure.Code() != 0 ? failure.Code() : EIO;
    return false;
  }
  contents.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(path.descriptor, buffer, sizeof buffer);
    // A signal that interrupts the read before any byte arrives is no failure: read again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    // Checked before appending, so contents never grows past limit. With a limit of 10000 and a
    // file of 12000 bytes read in full buffers, the first 8192 bytes fit, the next read brings
    // 3808, and the sum of 12000 fails with EFBIG, leaving 8192 bytes in contents.
    if (contents.size() + static_cast<std::size_t>(got) > limit) {
      errno = EFBIG;
      return false;
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

std::vector<std::string> ListNames(const FileLocation& folder) {
  const int descriptor = Open64RetryingEintr(folder.NativePath().c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
  if (descriptor < 0) throw FileIOError(folder, errno);
  std::vector<std::string> names;
  const bool read = FolderRecords::ForEach(descriptor, [&](const char* name, unsigned char) { names.emplace_back(name); });
  // Kept before the close, which may change errno; the descriptor is closed whether or not the
  // listing succeeded.
  const int error = errno;
  CloseRetryingEintr(descriptor);
  if (!read) throw FileIOError(folder, error);
  return names;
}

int OpenFolderAt(int parent, const char* name, int flags) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
}

std::FILE* OpenStream(const FileLocation& location) {
  UnixPlatform::FileReadingPath path;
  try {
    FileLayerAccess::OpenRegular(path, location);
  } catch (const FileIOError& failure) {
    // A folder ends up here too, since DirectoryFoundError is a FileIOError.
    errno = failure.Code() != 0 ? failure.Code() : EINVAL;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(path.descriptor, "r");
  // The stream owns the descriptor from here on.
  if (stream) path.descriptor = -1;
  return stream;
}

// O_NONBLOCK lets the open of a FIFO return at once even when nobody has it open for writing.
int OpenInChild(const char* path) { return ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

}  // namespace ComputerFiles
