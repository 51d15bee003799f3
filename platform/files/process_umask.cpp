// Reads the umask at static initialisation: reading it means setting it, which would briefly
// give files created by other threads no umask at all.
#include "platform/files/process_umask.h"

#include <sys/stat.h>

#include <atomic>

namespace ProcessUmask {
namespace {

mode_t ReadOnce() {
  mode_t old = ::umask(0);
  ::umask(old);
  return old;
}

std::atomic<mode_t> current{ReadOnce()};

}  // namespace

mode_t Get() { return current.load(std::memory_order_relaxed); }

void Tighten(mode_t bits) {
  const mode_t mask = (Get() | bits) & 0777;
  ::umask(mask);
  current.store(mask, std::memory_order_relaxed);
}

}  // namespace ProcessUmask
