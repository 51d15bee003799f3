// The network facet of the evaluation context: the computer's name as the name service knows
// it. A host that cannot tell leaves the entry null, and the inspectors that need it then
// fail with InspectorNetworkContextError.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"

struct InspectorNetworkContextError : DebuggableException {};

class InspectorNetworkContext {
 public:
  using HostNameProvider = bool (*)(std::string& name);

  virtual ~InspectorNetworkContext() = default;

  // Fills the resolved host name; false when it cannot be read or resolved.
  HostNameProvider resolvedHostName = nullptr;
};
