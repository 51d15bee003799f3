// The process umask, read once before main so that nothing flips it while threads run.
#pragma once

#include <sys/types.h>

namespace ProcessUmask {
mode_t Get();
}  // namespace ProcessUmask
