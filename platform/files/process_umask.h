// The process umask, read once before main so that nothing flips it while threads run.
#pragma once

#include <sys/types.h>

namespace ProcessUmask {
mode_t Get();
// Adds `bits` to the umask (it never loosens) and to what Get answers. Only for the start of
// main, before any thread runs: the agent's files and folders are never writable by others,
// whatever umask it was started with.
void Tighten(mode_t bits);
}  // namespace ProcessUmask
