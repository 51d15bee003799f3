// The windows as the timer and the dispatch reach them: the action request window and the
// command executor; the message and quiet-mode windows still do nothing.
#pragma once

#include "clientui/client_state.h"

class DialogWindows : public ClientWindows {
 public:
  void ShowActionRequests(std::int64_t remindInterval, std::int64_t nextReminderTime, bool allowSnooze) override;
  void RefreshActionRequests() override;
  bool ActionRequestsOpen() override;
  void DisableActionRequests() override;
  void EnableActionRequests() override;
  void ExecuteUICommands() override;
};
DialogWindows& TheDialogWindows();
