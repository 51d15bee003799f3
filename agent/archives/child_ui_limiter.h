// ChildUILimiter: how long one phase of the service loop may be skipped while a child user
// interface drives the agent: a number of skips and a number of minutes, after which the
// phase runs again ("given up") until the acceleration ends and the limiter is reset.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

struct ChildUILimiter {
  static constexpr std::int64_t kNotSet = std::numeric_limits<std::int64_t>::min();
  std::int64_t firstSkipTime = kNotSet;
  std::uint32_t skipCount = 0;
  std::uint32_t limitCount = 0;
  std::uint32_t limitMinutes = 0;
  bool givenUp = false;
  std::string label;

  // Registered in the process-wide list on construction.
  ChildUILimiter(std::string label, std::uint32_t limitCount, std::uint32_t limitMinutes);
  ChildUILimiter(const ChildUILimiter&) = delete;
  ChildUILimiter& operator=(const ChildUILimiter&) = delete;

  // Whether the phase is skipped now (`now` in microseconds).
  bool ShouldSkip(std::int64_t now);
  // The acceleration ended: first-skip time unset, count 0, given-up flag clear.
  void Reset();

  static const std::vector<ChildUILimiter*>& All();
};
