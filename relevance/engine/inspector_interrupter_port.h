// InspectorInterrupterPort: the facet of an inspector context that carries the evaluation
// timer of the current work slice. Guard builders restart the timer when a new guard opens.
#pragma once

#include "relevance/engine/inspector_context.h"

class InspectorInterrupterPort : public InspectorInterrupter {
 public:
  // Starts a fresh work slice for the evaluation that follows.
  virtual void ResetTimer() = 0;
};
