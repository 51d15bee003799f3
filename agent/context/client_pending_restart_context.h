// The agent's pending-restart facet of the evaluation context, over the process's list of the
// restarts that actions asked for. The list (the file "__PendingRestartList" in the named
// storage folder, with the boot time in the global option "BootTime") is made the first time
// an agent's context is, and kept for the life of the process. Main thread only.
#pragma once

#include "inspectors/os/pending_restart_context.h"

class PendingRestartList;

// The process's list, made and installed on the first call.
PendingRestartList& AgentPendingRestartList();

class ClientPendingRestartContext : public PendingRestartInspectorContext {
 public:
  // The number of names while a restart is pending, and at least 1 for one asked for without
  // a name; 0 when none is pending.
  std::size_t IsPending() override;
  // Ignoring case.
  bool IsPendingFor(UText name) override;
  // NoSuchObject past the last name, and for any failure of the list.
  std::string NameAt(std::uint32_t index) override;
};
