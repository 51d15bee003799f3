#include "clientui/client_windows.h"

#include "clientui/action_request_dialog.h"
#include "clientui/ui_command_executor.h"

void DialogWindows::ShowActionRequests(std::int64_t remindInterval, std::int64_t, bool allowSnooze) {
  ActionRequestDialog::Show(remindInterval, allowSnooze);
}
void DialogWindows::RefreshActionRequests() { ActionRequestDialog::Refresh(); }
bool DialogWindows::ActionRequestsOpen() { return ActionRequestDialog::IsOpen(); }
void DialogWindows::DisableActionRequests() { ActionRequestDialog::Disable(); }
void DialogWindows::EnableActionRequests() { ActionRequestDialog::Enable(); }
void DialogWindows::ExecuteUICommands() { ::ExecuteUICommands(); }

DialogWindows& TheDialogWindows() {
  static DialogWindows windows;
  return windows;
}
