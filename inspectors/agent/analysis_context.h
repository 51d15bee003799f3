// The analysis facet of the evaluation context: the last time of the analysis the host is
// evaluating now. Only the agent's host supplies it.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"

// The entry of the analysis facet is empty.
struct InspectorAnalysisContextError : DebuggableException {};

struct InspectorAnalysisContext {
  using Self = InspectorAnalysisContext;
  // Microseconds since 1970, 0 for none; false when no analysis is being evaluated.
  bool (*GetCurrentAnalysisLastTime)(Self&, std::int64_t& lastTime) = nullptr;

  virtual ~InspectorAnalysisContext() = default;
};
