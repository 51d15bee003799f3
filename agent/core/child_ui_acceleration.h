// The child-UI acceleration limiter: while a user-interface client drives the agent hard, the
// service loop and the gather, report, archive and action code skip their slower activities.
// One limiter per activity decides each time; after its time limit it lets the activity run
// again although the client goes on driving. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

class ChildUIAcceleration {
 public:
  // Local time in microseconds.
  using Clock = std::int64_t (*)();

  ChildUIAcceleration(std::string activity, std::uint32_t maximumCount, std::uint32_t limitMinutes,
                      Clock clock = nullptr);

  // True: skip the activity this time.
  bool ShouldSkip();
  // The owner's reset when the acceleration ended.
  void Reset();

  std::uint32_t SkipCount() const { return count_; }
  bool GaveUp() const { return gaveUp_; }

 private:
  static constexpr std::int64_t kNotStarted = std::numeric_limits<std::int64_t>::min();

  std::int64_t start_ = kNotStarted;
  std::uint32_t count_ = 0;
  std::uint32_t maximumCount_;
  std::uint32_t limitMinutes_;
  bool gaveUp_ = false;
  std::string activity_;
  Clock clock_;
};
