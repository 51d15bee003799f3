// While it lives, the process has no descriptor left: every open fails (EMFILE), though the
// files stand at their names as they were. What is open stays open. For a test of a reading that
// fails with the file still in place.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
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
    Fill();
    active_ = this;
  }
  ~NoDescriptorsLeft() {
    active_ = nullptr;
    for (const int fd : fillers_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &was_);
  }
  NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
  NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;
  bool Made() const { return made_; }

  // The sanitizer reads an object's type through a pipe: while it does, the limit stands two
  // above the descriptors taken, so the pipe gets the two past the last one. None may be free
  // below it (the fillers took every gap), so nothing else is lent.
  class Lend {
   public:
    Lend() : from_(active_) {
      if (from_ && ::getrlimit(RLIMIT_NOFILE, &was_) == 0) {
        struct rlimit more = was_;
        more.rlim_cur += 2;
        raised_ = ::setrlimit(RLIMIT_NOFILE, &more) == 0;
      }
    }
    ~Lend() {
      if (raised_) ::setrlimit(RLIMIT_NOFILE, &was_);
    }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;

   private:
    NoDescriptorsLeft* from_;
    struct rlimit was_ {};
    bool raised_ = false;
  };

 private:
  void Fill() {
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
  }

  static inline NoDescriptorsLeft* active_ = nullptr;
  struct rlimit was_ {};
  std::vector<int> fillers_;
  bool made_ = false;
};

}  // namespace TestPeer

// The sanitizer's dynamic type check of an object it has not met yet needs a pipe, which cannot
// be made while no descriptor is left: it would take every such object for a bad one. In a build
// with the check these take the calls first and lend it the descriptors; elsewhere they are
// never called.
namespace TestPeer {
using TypeCheck = void (*)(void*, std::uintptr_t, std::uintptr_t);
inline void CheckWithLentDescriptors(TypeCheck check, void* data, std::uintptr_t pointer, std::uintptr_t hash) {
  const NoDescriptorsLeft::Lend lend;
  if (check) check(data, pointer, hash);
}
}  // namespace TestPeer

extern "C" {
[[gnu::weak, gnu::used]] void __ubsan_handle_dynamic_type_cache_miss_abort(void* data, std::uintptr_t pointer,
                                                                          std::uintptr_t hash) {
  static const auto check = reinterpret_cast<TestPeer::TypeCheck>(::dlsym(RTLD_NEXT, __func__));
  TestPeer::CheckWithLentDescriptors(check, data, pointer, hash);
}
[[gnu::weak, gnu::used]] void __ubsan_handle_dynamic_type_cache_miss(void* data, std::uintptr_t pointer,
                                                                    std::uintptr_t hash) {
  static const auto check = reinterpret_cast<TestPeer::TypeCheck>(::dlsym(RTLD_NEXT, __func__));
  TestPeer::CheckWithLentDescriptors(check, data, pointer, hash);
}
}
