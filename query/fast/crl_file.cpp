#include "query/fast/crl_file.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"

namespace {

constexpr char kUnreadable[] = "Failed to read the ComputersRevoked.crl.";

// The list in the file as its status describes it; throws when the file cannot be read whole
// (a dangling link among others) or holds no list.
OwnedX509CRL Decode(const FileLocation& file, const FileStatus& status) {
  const auto size = static_cast<std::uint64_t>(status.target.st_size);
  std::string bytes(size, '\0');
  UnixPlatform::FileReadingPath path;
  path.OpenRegularFile(file, &status.target);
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
