// The system facet of the evaluation context: who controls the action lock, and the time
// against which a lock's expiry is judged. Only the agent's host supplies it.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"

// A needed entry of the system facet is empty.
struct InspectorSystemContextError : DebuggableException {};

struct InspectorSystemContext {
  using Self = InspectorSystemContext;
  // Stores the controller code (0 client, 1 console, 2 nobody); false when there is no lock state.
  bool (*GetLockControllerCode)(Self&, std::int32_t& code) = nullptr;
  // The agent's clock corrected by the shift learned from the server, in microseconds since
  // 1970; 0 (or an empty entry) judges expiries by the local clock.
  std::int64_t (*ApparentServerTime)(Self&) = nullptr;

  virtual ~InspectorSystemContext() = default;
};
