// The agent's main thread: the first thread that asks is recorded as the main one, and the
// routines that keep their state without locks (the logs, the client state, the option
// groups) insist on being called there.
#pragma once

// Records the calling thread on the first call; a later call from any other thread is a
// programming error and ends the process at once.
void AssertMainThread();
// Whether the calling thread is the recorded one (false before anything was recorded).
bool IsMainThread();
