/*
 * Keeps a process-wide count and last path of writes refused for lack of room; one mutex guards
 * both, so each Note changes them together.
 */
#include "platform/files/disk_full_notices.h"

#include <cerrno>
#include <mutex>

namespace DiskFullNotices {
namespace {

std::mutex guard;
std::uint64_t count = 0;
std::string last;

}  // namespace

bool IsDiskFullCode(int code) { return code == ENOSPC || code == EDQUOT; }

void Note(const std::string& path) {
  const std::lock_guard<std::mutex> lock(guard);
  ++count;
  last = path;
}

std::uint64_t Count() {
  const std::lock_guard<std::mutex> lock(guard);
  return count;
}

std::string LastPath() {
  const std::lock_guard<std::mutex> lock(guard);
  return last;
}

}  // namespace DiskFullNotices
