// The downloaded files of each action that verified against their digests, with what each file
// was then (device, inode, size, modification and change times): while a file stays so, the
// download steps take it as verified and do not read it again. A file last changed within a
// second of its verification may change again without its times moving on a coarse clock, so
// it is not taken down: the next check reads it once more.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/files/file_location.h"

class VerifiedDownloads {
 public:
  // Read before the files are: what their changes must predate to be taken down.
  static std::int64_t StartOfVerification();

  // Every file taken down for the action's entry of this digest is still as it was.
  bool IsVerified(std::uint64_t actionId, const std::string& digest) const;
  // The entry's files (those that verified) as they are now, when each was last changed well
  // before `start`; otherwise the entry is left to be verified again.
  void Record(std::uint64_t actionId, const std::string& digest, const std::vector<FileLocation>& files,
              std::int64_t start);
  void Forget(std::uint64_t actionId);
  // Drops the actions for which `present` answers false.
  template <typename Present>
  void ForgetAbsent(Present&& present) {
    for (auto it = actions_.begin(); it != actions_.end();) it = present(it->first) ? std::next(it) : actions_.erase(it);
  }

 private:
  struct Stamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified = 0, changed = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct File {
    std::string path;
    Stamp stamp;
  };
  // False when nothing regular is there (a final link not followed).
  static bool Read(const std::string& path, Stamp& stamp);

  std::map<std::uint64_t, std::map<std::string, std::vector<File>>> actions_;
};
