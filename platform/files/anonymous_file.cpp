#include "platform/files/anonymous_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

AnonymousFile::AnonymousFile(const char* name) : descriptor_(::memfd_create(name, MFD_CLOEXEC)) {}

AnonymousFile::~AnonymousFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

FileLocation AnonymousFile::Location() const { return FileLocation("/proc/self/fd/" + std::to_string(descriptor_)); }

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
