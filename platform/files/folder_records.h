// The records of an open folder as the kernel hands them out (getdents64), in its own order:
// what readdir gives, without the stream it allocates and the checks of the descriptor it
// makes first (a stat and two fcntl calls a folder, three of a walk's seven calls per folder).
#pragma once

#include <dirent.h>

#include <cerrno>
#include <cstddef>

namespace FolderRecords {

// The records a read takes at most; readdir reads as much.
constexpr std::size_t kReadBytes = 32768;

inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Calls `visit(name, type)` (a DT_ value) for every record of the folder open as `descriptor`
// but "." and "..", from the descriptor's position to the end. False, with errno set, when a
// read failed: the records before it were visited. The descriptor stays open and is only read.
template <typename Visit>
bool ForEach(int descriptor, Visit&& visit) {
  alignas(dirent64) char buffer[kReadBytes];
  for (;;) {
    const ssize_t got = ::getdents64(descriptor, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer + at);
      at += record->d_reclen;
      if (!IsDotOrDotDot(record->d_name)) visit(record->d_name, record->d_type);
    }
  }
}

}  // namespace FolderRecords
