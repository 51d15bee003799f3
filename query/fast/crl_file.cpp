#include "query/fast/crl_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"

namespace {

constexpr char kUnreadable[] = "Failed to read the ComputersRevoked.crl.";

// The list in the file as its status describes it; throws when the file cannot be read whole
// (a dangling link among others) or holds no list.
OwnedX509CRL Decode(const FileLocation& file, const FileStatus& status) {
  const auto size = static_cast<std::uint64_t>(status.target.st_size);
  std::string bytes(size, '\0');
  // A site's list through its row (what stands there of another kind goes aside and reads as
  // missing); it must still be the file the status looked at, and a regular one.
  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenByPath(file, path);
  struct stat64 opened {};
  if (::fstat64(path.descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != status.target.st_dev ||
      opened.st_ino != status.target.st_ino)
    throw FileIOError(file, ESTALE);
  FileReader reader(path, 0);
  reader.ReadExactly(MutableUText(bytes.data(), bytes.data() + bytes.size()));
  // A file rewritten while it was read is not taken half old, half new.
  if (path.Size() != size) throw FileIOError();
  path.Close();
  OwnedX509CRL crl;
  ReadX509CRL(UText(bytes), crl);
  return crl;
}

}  // namespace

OwnedX509CRL ReadCRLFile(const FileLocation& file, const std::function<void(UText)>& onError) {
  FileStatus status;
  const int error = FileStatus::LStat(status, file);
  if (status.kind == FileStatus::Absent && (error == ENOENT || error == ENOTDIR)) return NewX509CRL();
  if (status.IsReadable() && (static_cast<std::uint64_t>(status.target.st_size) >> 32) != 0) return NewX509CRL();
  try {
    return Decode(file, status);
  } catch (const std::exception&) {
    if (onError) onError(UText(kUnreadable));
    return NewX509CRL();
  }
}
