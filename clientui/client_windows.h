// The windows as the timer and the dispatch reach them: the action request window, the
// message and quiet-mode windows, and the command executor.
#pragma once

#include "clientui/client_state.h"

class DialogWindows : public ClientWindows {
 public:
  void ShowActionRequests(std::int64_t remindInterval, std::int64_t nextReminderTime, bool allowSnooze) override;
  void RefreshActionRequests() override;
  bool ActionRequestsOpen() override;
  void DisableActionRequests() override;
  void EnableActionRequests() override;
  void ShowMessage(const MessageRequestRecord& record, bool hideDismiss, bool topmost) override;
  void CloseMessage(std::uint64_t id) override;
  void CloseExpiredMessages() override;
  void ShowQuietMode(const DateTime& start, const DateTime& end) override;
  void DestroyQuietMode() override;
  void ExecuteUICommands() override;
};
DialogWindows& TheDialogWindows();
