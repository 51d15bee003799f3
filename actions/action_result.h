// What an action reports when it ends, as its commands leave it: the exit code of "exit" or
// of a waited process, and how a waited process ended.
#pragma once

#include <cstdint>

struct ActionResult {
  // How the last waited process ended: by itself, or killed or abandoned at its time-out.
  enum class ExitKind : std::uint32_t { Exited = 0, Killed = 1, Abandoned = 2 };

  std::int32_t exitCode = 0;
  bool hasExitCode = false;
  ExitKind exitKind = ExitKind::Exited;
};
