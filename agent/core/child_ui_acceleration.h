// The child-UI acceleration limiter: while a user-interface client drives the agent hard, the
// service loop and the gather, report, archive and action code skip their slower activities.
// One limiter per activity decides each time; after its time limit it lets the activity run
// again although the client goes on driving. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// One kind of processing held back while a UI client is served: when it started, how often it
// was skipped, whether the limiter gave up, and the activity's name.
struct ChildUIAccelerationRecord {
  static constexpr std::int64_t kNotSet = std::numeric_limits<std::int64_t>::min();
  std::int64_t time = kNotSet;
  std::uint32_t activeCount = 0;
  std::uint8_t flag = 0;
  std::string name;
};

class ChildUIAcceleration {
 public:
  // Local time in microseconds.
  using Clock = std::int64_t (*)();

  ChildUIAcceleration(std::string activity, std::uint32_t maximumCount, std::uint32_t limitMinutes,
                      Clock clock = nullptr);
  ~ChildUIAcceleration();
  ChildUIAcceleration(const ChildUIAcceleration&) = delete;
  ChildUIAcceleration& operator=(const ChildUIAcceleration&) = delete;

  // The records of the limiters that exist, in the order they were made: the control manager
  // ends them all when the acceleration is switched off.
  static std::vector<ChildUIAccelerationRecord*> Entries();

  // True: skip the activity this time.
  bool ShouldSkip();
  // The owner's reset when the acceleration ended.
  void Reset();

  std::uint32_t SkipCount() const { return record_.activeCount; }
  bool GaveUp() const { return record_.flag != 0; }

 private:
  ChildUIAccelerationRecord record_;
  std::uint32_t maximumCount_;
  std::uint32_t limitMinutes_;
  Clock clock_;
};
