// A file made immutable (chattr +i) for the life of the object, so that not even root may
// replace, rename over or delete it; Made() is false where the file system or the user cannot.
// Header only.
#pragma once

#include <string>
#include <utility>

#include "testsupport/peer.h"

namespace TestPeer {

class ImmutableFile {
 public:
  explicit ImmutableFile(std::string path) : path_(std::move(path)) {
    int status = -1;
    Run("chattr +i '" + path_ + "' 2>&1", &status);
    made_ = status == 0;
  }
  ~ImmutableFile() {
    if (made_) Run("chattr -i '" + path_ + "'");
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool Made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
};

}  // namespace TestPeer
