// What the application-usage summary needs from its host, each a small interface the agent
// binds to its own objects: the CPU budget a refresh checks in with, the clock that says
// "now", and the observer told of every program instance that starts or stops.
#pragma once

#include <cstdint>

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

class AppUsageObserver {
 public:
  virtual ~AppUsageObserver() = default;
  virtual void InstanceEvent(AppUsageInstanceEvent kind, const AppUsageSummary& summary, std::uint32_t instance,
                             UText version, UText path, const ExecutableIdentity& identity) = 0;
  // After every refresh, whether or not anything changed.
  virtual void RefreshDone(const AppUsageSummary& summary) = 0;
};
