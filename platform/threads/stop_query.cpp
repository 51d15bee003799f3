// The installed stop query, read by any thread.
#include "platform/threads/stop_query.h"

#include <atomic>

namespace {
std::atomic<StopQuery> installed{nullptr};
}  // namespace

void InstallStopQuery(StopQuery query) { installed.store(query); }

bool AgentStopRequested() {
  const StopQuery query = installed.load();
  return query && query();
}
