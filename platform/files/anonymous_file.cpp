#include "platform/files/anonymous_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/file_paths.h"

AnonymousFile::AnonymousFile(const char* name) : descriptor_(::memfd_create(name, MFD_CLOEXEC)) {}

AnonymousFile::~AnonymousFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

FileLocation AnonymousFile::Location() const { return FileLocation("/proc/self/fd/" + std::to_string(descriptor_)); }

bool AnonymousFile::CopyFrom(int descriptor, std::uint64_t length) {
  char buffer[8192];
  for (std::uint64_t done = 0; done < length;) {
    const ssize_t got = ::pread64(descriptor, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, length - done)),
                                  static_cast<off64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return length == std::numeric_limits<std::uint64_t>::max();
    if (!WriteAllRetryingEintr(descriptor_, buffer, static_cast<std::size_t>(got))) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

int AnonymousFile::OpenFailure(const FileLocation& location, bool forWriting) {
  int fd = -1;
  do {
    fd = ::open(location.NativePath().c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

std::string AnonymousFile::Text(std::size_t limit) const {
  std::string text;
  char buffer[4096];
  for (off_t at = 0; text.size() < limit;) {
    const ssize_t n = ::pread(descriptor_, buffer, std::min(sizeof buffer, limit - text.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}
