// Making the agent a daemon without leaving whoever started it in the dark. The daemon forks
// away, starts a session of its own and keeps /dev/null as its input and output, but its
// standard error stays the caller's until its start-up has passed the steps that depend on the
// root's own files alone (the lock, the folders, the settings, the masthead and the sites). Then
// it gives its word: the caller's process, which has waited for it, ends with the daemon's
// status (0: it runs on; else the stop reason), the daemon's messages already on its standard
// error, and the daemon's standard error becomes /dev/null.
#pragma once

#include <cstdint>

// Returns in the daemon only; the caller's process ends there with the daemon's word. A fork
// that fails ends the process with status 1 after "fork: ..." on standard error.
void BecomeDaemon();

// The daemon's word to the process that started it; only the first call counts, and in a
// process that is no daemon's (as with "-noservice") it does nothing.
void TellStarter(std::int32_t status);
