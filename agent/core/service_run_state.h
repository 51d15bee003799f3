// The run function's record of the running action, made at start-up and handed by reference
// to relay selection, the client reset, the UI files, archive work, gathering and reporting.
// The action manager sets its flags and the action's id under the lock; the service loop
// reads the quiet-mode byte and whether more work keeps it from sleeping.
#pragma once

#include <cstdint>

#include "platform/threads/reentrant_mutex.h"

struct ServiceRunState {
  // The two busy flags: quiet mode in force, and an action step in progress.
  std::uint8_t quietMode = 0;
  std::uint8_t actionBusy = 0;
  // Set while the running action's id is known.
  std::uint8_t actionIdKnown = 0;
  // Keeps the loop from sleeping: a logout delay waited for, a restart being driven.
  std::uint8_t moreWork = 0;
  std::uint64_t actionId = 0;
  ReentrantMutex lock;
};

// The same record as the action manager names it.
using ServiceLoopPassRecord = ServiceRunState;
