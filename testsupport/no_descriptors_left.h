// While it lives, the process has no descriptor left: every open fails (EMFILE), though the
// files stand at their names as they were. What is open stays open. For a test of a reading that
// fails with the file still in place.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace TestPeer {

class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    ::getrlimit(RLIMIT_NOFILE, &was_);
    struct rlimit none = was_;
    none.rlim_cur = 0;
    for (int fd = 0; fd < 4096; ++fd)
      if (::fcntl(fd, F_GETFD) != -1) none.rlim_cur = static_cast<rlim_t>(fd + 1);
    made_ = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
  }
  ~NoDescriptorsLeft() {
    for (const int fd : fillers_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &was_);
  }
  NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
  NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;
  bool Made() const { return made_; }

 private:
  struct rlimit was_ {};
  std::vector<int> fillers_;
  bool made_ = false;
};

}  // namespace TestPeer
