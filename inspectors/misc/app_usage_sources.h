// What the application-usage summary needs from its host, each a small interface the agent
// binds to its own objects: the CPU budget a refresh checks in with, the clock that says
// "now", and the observer told of every program instance that starts or stops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_range.h"

class AppUsageSummary;

// The refresh checks in after every process noted and before every 16th tracked entry
// updated, so the agent can throttle the work. This budget lets everything through.
class CpuBudget {
 public:
  virtual ~CpuBudget() = default;
  virtual void Check() {}
};

// Microseconds since 1970-01-01 UTC.
class AppUsageClock {
 public:
  virtual ~AppUsageClock() = default;
  virtual std::int64_t Now() const = 0;
};

// The system clock's current UTC time: the query tool's "now".
class SystemUtcClock : public AppUsageClock {
 public:
  std::int64_t Now() const override;
};

// The modification time and size of an executable file; both 0 when it cannot be examined.
struct ExecutableIdentity {
  std::int64_t modificationTime = 0;
  std::int64_t size = 0;
  friend bool operator==(const ExecutableIdentity&, const ExecutableIdentity&) = default;
};

enum class AppUsageInstanceEvent : std::uint32_t { Started = 1, Stopped = 2 };

// One start (kind 1) or end (kind 2) of a recorded run of an application, its time in
// microseconds.
struct AppUsageRunEvent {
  std::int32_t kind = 0;
  std::int64_t time = 0;
  std::string path;
  std::string version;
};

class AppUsageObserver {
 public:
  virtual ~AppUsageObserver() = default;
  // When the recording of runs started (microseconds); 0 until set.
  virtual std::int64_t StartOfRecording() const { return 0; }
  virtual void SetStartOfRecording(std::int64_t) {}
  // Appends the starts and ends of the runs of `application` recorded from `position` on, and
  // moves `position` past what it read; `first` and `last` get the earliest and latest times
  // it saw (0 for none). False when it found no run. An observer that keeps no runs finds none.
  virtual bool ReadRuns(UText application, std::int64_t& position, std::vector<AppUsageRunEvent>& runs,
                        std::int64_t& first, std::int64_t& last) {
    (void)application, (void)position, (void)runs;
    first = last = 0;
    return false;
  }
  virtual void InstanceEvent(AppUsageInstanceEvent kind, const AppUsageSummary& summary, std::uint32_t instance,
                             UText version, UText path, const ExecutableIdentity& identity) = 0;
  // After every refresh, whether or not anything changed.
  virtual void RefreshDone(const AppUsageSummary& summary) = 0;
};
