// The windows as the timer and the dispatch reach them: the action request window so far;
// the message and quiet-mode windows and the executor still do nothing.
#pragma once

#include "clientui/client_state.h"

class DialogWindows : public ClientWindows {
 public:
  void ShowActionRequests(std::int64_t remindInterval, std::int64_t nextReminderTime, bool allowSnooze) override;
  void RefreshActionRequests() override;
  bool ActionRequestsOpen() override;
  void DisableActionRequests() override;
  void EnableActionRequests() override;
};
DialogWindows& TheDialogWindows();
