// The evaluation-manager facet of the evaluation context: the agent's cycle figures, its
// evaluation trace and the times of its last command and report. Any entry may be empty.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

// One entry of the host's evaluation trace. The host may lay out more after these two fields
// in a type of its own; the trace is read only through them.
struct EvaluationTraceEntry {
  std::int64_t duration = 0;  // microseconds
  UText description;          // UTF-8
};

// The activities the host counts time under; index 0 is their sum.
inline constexpr int kEvaluationActivityCount = 13;

struct InspectorEvaluationManagerContext {
  // Microseconds; empty counts as 0.
  std::int64_t (*MaximumCycleDuration)() = nullptr;
  std::int64_t (*AverageCycleDuration)() = nullptr;
  // Thirteen counts in activity order, or null (all zero).
  const std::int64_t* (*ActivityDurations)() = nullptr;
  // Microseconds since 1970; 0 until the first command.
  std::int64_t (*LastCommandTime)() = nullptr;
  // The trace and its length, or null when the host keeps none.
  const EvaluationTraceEntry* (*TraceItems)(std::uint32_t& count) = nullptr;
  // Microseconds since 1970; 0 until the first successful report.
  std::int64_t (*LastReportTime)() = nullptr;

  virtual ~InspectorEvaluationManagerContext() = default;
};
