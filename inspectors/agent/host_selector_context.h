// The host-selector facet of the evaluation context: the server that relay selection has
// currently chosen, with what the server list and the network probe found about it. Only the
// agent's host supplies it.
#pragma once

#include "platform/net/host_entry.h"

class HostSelectorInspectorContext {
 public:
  virtual ~HostSelectorInspectorContext() = default;
  // The entry of the current server; it lives for the whole run.
  virtual const HostEntry& CurrentHostEntry() = 0;
};
