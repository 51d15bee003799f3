// The interruptions through which the host ends a work slice from outside the evaluation: a
// DeferredAction abandons what is being evaluated (every caller lets it through, as any
// InspectorInterruption), and ControlAction carries the reason the host's control gave.
#pragma once

#include <cstdint>

#include "relevance/engine/inspector_interruption.h"

struct DeferredAction : InspectorInterruption {};

class ControlAction : public DeferredAction {
 public:
  // The code the control raises when an evaluation runs past its time or is asked to stop.
  static constexpr std::uint32_t kInterruptEvaluation = 10;

  explicit ControlAction(std::uint32_t code) : code_(code) {}
  std::uint32_t Code() const { return code_; }

 private:
  std::uint32_t code_;
};
