// The facets of the evaluation context that tell the agent's place in its deployment: the
// relay that relay selection chose last (the "selected server" inspectors), and the client
// state record of its identity, its registration server, current relay and download server
// (the "computer id", "registration server", "current relay" and "download server"
// inspectors). Both read the agent core's records as they are now. Main thread only.
#pragma once

#include "inspectors/agent/host_selector_context.h"
#include "inspectors/os/client_identity_context.h"

class TVKAgentHostSelectorContext : public HostSelectorInspectorContext {
 public:
  // An entry with an empty name while no relay is selected.
  const HostEntry& CurrentHostEntry() override;
};

class ClientIdentityContext : public InspectorClientIdentityContext {
 public:
  // Absent facts stay as the fresh record has them (zero times, empty texts).
  void FillClientRecord(ActionLockRecord& record) override;
};
