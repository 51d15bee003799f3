// Small routines the run function, its service loop and the agent's evaluation context call
// or are handed as callbacks: the application-usage switch, the setting-scope answer and the
// pending-command slot, which the command switch empties before any other source.
#pragma once

#include <cstdint>

#include "agent/core/control_manager.h"

// Initialises the application-usage summary over "UsageData" in the storage folder.
void InitializeAppUsageSummary();
// A non-zero flag turns the switch on (it stays on); while it is on, the summary is refreshed.
void AppUsageRefreshIfEnabled(bool enable);
// While the switch is on, the summary is marked as needing a refresh; answers its argument.
// Any thread.
void* AppUsageMarkDirty(void* argument);

// False for a null pointer; else the action-lock controller code (0 client, 1 console,
// 2 nobody) is stored.
bool SettingScopeCallback(int* out);

// Fills the slot: the code, the value, a 64-bit value whose high word is `highWord` (its low
// word 0: `second` 0, `third` the high word), an empty text and zero command data.
void SetPendingCommand(std::uint32_t code, std::uint32_t value, std::uint32_t highWord);
// The slot's command (code 0 when empty); the slot is emptied.
ControlCommand TakePendingCommand();
