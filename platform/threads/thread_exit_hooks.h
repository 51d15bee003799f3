// The process-wide list of functions every thread started by the system runs as its last
// step (thread-local values are cleared there). Hooks run in the order they were added.
#pragma once

struct ThreadExitHooks {
  using Hook = void* (*)(void*);

  // Appends `hook`; returns it (so that a static initialiser can keep the result).
  static Hook Add(Hook hook);
  // Calls each hook with the previous one's result, the first with `argument`; returns `argument`.
  static void* RunAll(void* argument);
};

using ThreadExitHandlers = ThreadExitHooks;
