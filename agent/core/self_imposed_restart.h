// The agent restarting itself (after its FIPS mode changed, for one): it runs its own
// client-restart action, which asks the agent to stop so that the service manager starts it
// again. The action belongs to the action manager, which installs how it is made, stepped
// and destroyed; until it does, nothing steps and the restart waits out its time limit.
#pragma once

#include <cstdint>

class SlotCensus;

struct RestartActionHooks {
  // The client-restart action of the agent's evaluation context (null: none).
  void* (*make)() = nullptr;
  // One step within the budget in microseconds.
  void (*step)(void* action, std::int64_t budget) = nullptr;
  void (*destroy)(void* action) = nullptr;
};
RestartActionHooks& TheRestartActionHooks();
// The table's members, each by name with whether it is filled.
void CensusOfRestartActionHooks(SlotCensus& census);

// True when the agent reached its stop within `limitMicroseconds` (60 s for the agent).
bool StartSelfImposedClientRestart(std::int64_t limitMicroseconds = 60'000'000);
