// The agent's reaction to exhausted memory: a failed allocation raises MemoryFullError, which
// the handlers of the agent name like every other failure class.
#pragma once

#include <new>

struct MemoryFullError : std::bad_alloc {
  const char* what() const noexcept override { return "MemoryFullError"; }
};

// Makes every failed allocation of the process raise MemoryFullError. Called at start-up.
void InstallNewHandler();
