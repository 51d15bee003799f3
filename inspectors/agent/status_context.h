// The status facet of the evaluation context: what the agent's upload manager reports. Only
// the agent's host supplies it.
#pragma once

#include <string>

class InspectorStatusContext {
 public:
  virtual ~InspectorStatusContext() = default;
  // False while the agent has no upload manager; otherwise its status text.
  virtual bool GetUploadProgress(std::string& text) = 0;
};
