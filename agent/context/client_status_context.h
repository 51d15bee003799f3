// The agent's status facet of the evaluation context: the client inspectors read the upload
// manager's progress through it.
#pragma once

#include <string>

#include "inspectors/agent/status_context.h"

class ClientInspectorStatusContext : public InspectorStatusContext {
 public:
  // The current progress text; false while the agent has no upload manager.
  bool GetUploadProgress(std::string& text) override;
};
