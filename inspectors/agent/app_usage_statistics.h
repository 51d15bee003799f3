// The usage statistics of one tracked application as the application-usage summary keeps them
// and its statistics files hold them: one record per executable instance (size and version,
// and path in path mode), gathered in a block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_range.h"

// One record: the statistics of one executable size and version (and path, in path mode).
struct AppUsageStatRecord {
  std::uint32_t runCount = 0;
  std::int64_t firstStartTime = 0;
  std::int64_t lastStartTime = 0;
  std::int64_t lastTimeSeen = 0;
  std::int64_t totalDuration = 0;
  std::int64_t executableSize = 0;
  // Zero-padded; may fill all 32 bytes without a terminating zero.
  std::array<char, 32> version{};
  std::optional<std::string> path;

  // The version without its trailing zero bytes.
  UText VersionText() const;
  void SetVersion(UText text);
};

// Durations come from files: a damaged one's sum wraps in 64 bits, as the counts do in 32,
// rather than overflowing.
inline std::int64_t AddDurations(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

struct AppUsageStatBlock {
  std::uint32_t format = 0;
  std::vector<AppUsageStatRecord> records;
};
