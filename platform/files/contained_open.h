// Opening what lies below a folder one component at a time, each component opened from its
// parent's descriptor without following a link (openat with O_NOFOLLOW): a symbolic link
// anywhere below the folder, there before the walk or put there during it, is refused (ELOOP)
// and never followed out of the tree.
#pragma once

#include "platform/files/lower_level.h"

#include <string>
#include <vector>

#include "platform/files/file_location.h"

// An open descriptor, closed with its owner.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor();
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.Release()) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
  int Get() const { return fd_; }
  // Hands the descriptor to the caller, who closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The folder `base` itself (links in its own path are the caller's to allow) and, below it,
// the folder named by `components` (plain names: no "", "." or ".."), each opened without
// following a link. With `create`, a missing folder is made (mode 0777 before the umask).
// Failures raise the file error of the location that failed.
OwnedDescriptor OpenFolderBelow(const FileLocation& base, const std::vector<std::string>& components, bool create);

// Creates or truncates the file `name` in the open folder `folder` for writing; a link in its
// place is removed first and never written through. `location` names it in failures.
OwnedDescriptor CreateFileIn(const OwnedDescriptor& folder, const std::string& name, const FileLocation& location);
