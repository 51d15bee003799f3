#include "actions/downloads/verified_downloads.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace {

constexpr std::int64_t kNanoseconds = 1'000'000'000;
// Longer than the resolution of the file times of any folder the agent keeps downloads in.
constexpr std::int64_t kSettleNanoseconds = kNanoseconds;

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanoseconds + time.tv_nsec;
}

}  // namespace

std::int64_t VerifiedDownloads::StartOfVerification() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

bool VerifiedDownloads::Read(const std::string& path, Stamp& stamp) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  stamp.modified = Nanoseconds(status.st_mtim);
  stamp.changed = Nanoseconds(status.st_ctim);
  return true;
}

bool VerifiedDownloads::IsVerified(std::uint64_t actionId, const std::string& digest) const {
  const auto action = actions_.find(actionId);
  if (action == actions_.end()) return false;
  const auto entry = action->second.find(digest);
  if (entry == action->second.end() || entry->second.empty()) return false;
  for (const File& file : entry->second) {
    Stamp now;
    if (!Read(file.path, now) || !(now == file.stamp)) return false;
  }
  return true;
}

void VerifiedDownloads::Record(std::uint64_t actionId, const std::string& digest,
                               const std::vector<FileLocation>& files, std::int64_t start) {
  std::vector<File> taken;
  for (const FileLocation& location : files) {
    File file{location.NativePath(), {}};
    const bool settled = Read(file.path, file.stamp) &&
                         std::max(file.stamp.changed, file.stamp.modified) <= start - kSettleNanoseconds;
    if (!settled) {
      taken.clear();
      break;
    }
    taken.push_back(std::move(file));
  }
  if (!taken.empty()) {
    actions_[actionId][digest] = std::move(taken);
    return;
  }
  if (const auto action = actions_.find(actionId); action != actions_.end()) action->second.erase(digest);
}

void VerifiedDownloads::Forget(std::uint64_t actionId) { actions_.erase(actionId); }
