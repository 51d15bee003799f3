// The commands the windows post, carried out once a second on the X thread: taking actions
// one by one or all together (each confirmation asked for first), cancelling, snoozing, and
// opening or re-enabling windows. The user's choices reach the agent as ActionTaken,
// RemindTime and RemindInterval messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clientui/ui_commands.h"


// Every command queued so far, in order; a failing one does not stop the rest.
void ExecuteUICommands();
// The request at `position` as taken (or cancelled); it leaves the pending requests.
void TakeActionRequest(std::size_t position, bool isCancel);
// Every pending request as taken, in order.
void TakeAllActionRequests();
// Stores the next reminder time (microseconds) and tells the agent.
void SetNextReminderTime(std::int64_t time);
// Forgets a take-all that is waiting for a confirmation (tests start over with it).
void ResetTakeAll();
