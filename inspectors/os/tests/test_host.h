// An evaluation host like the agent's: a context with the client identity and pending-restart
// facets, answering from fields the tests set.
#pragma once

#include <string>
#include <vector>

#include "inspectors/os/client_identity_context.h"
#include "inspectors/os/pending_restart_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/no_such_object.h"

class TestHost : public InspectorContext,
                 public InspectorClientIdentityContext,
                 public PendingRestartInspectorContext {
 public:
  ActionLockRecord record;
  std::vector<std::string> restarts;
  std::vector<std::string> askedNames;

  void FillClientRecord(ActionLockRecord& out) override { out = record; }
  std::size_t IsPending() override { return restarts.size(); }
  bool IsPendingFor(UText name) override {
    askedNames.push_back(name.ToStdString());
    for (const std::string& r : restarts) {
      if (r == askedNames.back()) return true;
    }
    return false;
  }
  std::string NameAt(std::uint32_t index) override {
    if (index >= restarts.size()) throw NoSuchObject();
    return restarts[index];
  }
};

// A context with no facet at all.
class BareHost : public InspectorContext {};
