// Write protection and the read-only and executable bits of a location.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_error.h"
#include "platform/files/file_location.h"
#include "platform/files/process_umask.h"
#include "platform/files/raise_file_error.h"

namespace {

// Reads the permission bits (following links), changes them and writes them back.
template <typename Change>
void ChangeMode(const FileLocation& location, Change change) {
  if (location.IsEmpty()) throw EmptyFileLocationError(0);
  std::string native = location.NativePath();
  struct stat64 status;
  if (::stat64(native.c_str(), &status) != 0) RaiseFileError(location, errno);
  mode_t mode = change(status.st_mode & 07777);
  if (::chmod(native.c_str(), mode) != 0) RaiseFileError(location, errno);
}

}  // namespace

bool FileLocation::IsWriteProtected() const {
  if (IsEmpty()) throw EmptyFileLocationError(0);
  if (::access(NativePath().c_str(), W_OK) == 0) return false;
  int error = errno;
  if (error == EROFS || error == EACCES) return true;
  RaiseFileError(*this, error);
  return true;
}

void FileLocation::SetReadOnly(bool readOnly) const {
  const mode_t mask = ProcessUmask::Get();
  ChangeMode(*this, [&](mode_t mode) -> mode_t { return readOnly ? mode & ~0222 : (mode | 0222) & ~mask; });
}

void FileLocation::SetExecutable(bool executable) const {
  const mode_t mask = ProcessUmask::Get();
  ChangeMode(*this, [&](mode_t mode) -> mode_t { return executable ? (mode | 0111) & ~mask : mode & ~0111; });
}
