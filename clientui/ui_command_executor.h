// The commands the windows post, carried out once a second on the X thread: taking actions
// one by one or all together (each confirmation asked for first), cancelling, snoozing, and
// opening or re-enabling windows. The user's choices reach the agent as ActionTaken,
// RemindTime and RemindInterval messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace UICommandTypes {
inline constexpr std::int32_t kTakeAll = 0;
inline constexpr std::int32_t kShowDetails = 1;
inline constexpr std::int32_t kDetailsClosed = 2;
inline constexpr std::int32_t kCancel = 3;
inline constexpr std::int32_t kTake = 4;
inline constexpr std::int32_t kSnooze = 5;
inline constexpr std::int32_t kConfirmed = 6;
inline constexpr std::int32_t kRefused = 7;
inline constexpr std::int32_t kQuietNoticeClosed = 8;
inline constexpr std::int32_t kOpenRequests = 9;
}  // namespace UICommandTypes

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
