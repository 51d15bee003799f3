// Reads the umask at static initialisation: reading it means setting it, which would briefly
// give files created by other threads no umask at all.
#include "platform/files/process_umask.h"

#include <sys/stat.h>

namespace ProcessUmask {
namespace {

mode_t ReadOnce() {
  mode_t old = ::umask(0);
  ::umask(old);
  return old;
}

const mode_t atStartUp = ReadOnce();

}  // namespace

mode_t Get() { return atStartUp; }

}  // namespace ProcessUmask
