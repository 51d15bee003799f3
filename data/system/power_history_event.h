// The record of one power-history event as the power-history queue keeps it, and the equality
// by which the queue leaves out a repeat of the last state.
#pragma once

#include <cstdint>
#include <optional>

struct PowerHistoryEvent {
  // The kind whose records compare by their value alone.
  static constexpr std::int32_t kValueKind = 3;

  std::int32_t kind = 0;
  std::int64_t time = 0;  // microseconds; not compared
  std::optional<std::int32_t> value;

  // Equal values (both absent, or both present and the same), and the same kind unless
  // neither kind is 3: records of two other kinds with matching values are equal.
  static bool Equals(const PowerHistoryEvent& a, const PowerHistoryEvent& b) {
    if (a.value != b.value) return false;
    return a.kind == b.kind || (a.kind != kValueKind && b.kind != kValueKind);
  }
};
