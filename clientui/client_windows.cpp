#include "clientui/client_windows.h"

#include "clientui/action_request_dialog.h"
#include "clientui/message_dialog.h"
#include "clientui/quiet_mode_dialog.h"
#include "clientui/ui_command_executor.h"

void DialogWindows::ShowActionRequests(std::int64_t remindInterval, std::int64_t, bool allowSnooze) {
  ActionRequestDialog::Show(remindInterval, allowSnooze);
}
void DialogWindows::RefreshActionRequests() { ActionRequestDialog::Refresh(); }
bool DialogWindows::ActionRequestsOpen() { return ActionRequestDialog::IsOpen(); }
void DialogWindows::DisableActionRequests() { ActionRequestDialog::Disable(); }
void DialogWindows::EnableActionRequests() { ActionRequestDialog::Enable(); }
void DialogWindows::ExecuteUICommands() { ::ExecuteUICommands(); }
void DialogWindows::ShowMessage(const MessageRequestRecord& record, bool hideDismiss, bool topmost) {
  MessageDialog::Show(record, hideDismiss, topmost);
}
void DialogWindows::CloseMessage(std::uint64_t id) { MessageDialog::Close(id); }
void DialogWindows::CloseExpiredMessages() { MessageDialog::CloseExpired(); }
void DialogWindows::ShowQuietMode(const DateTime& start, const DateTime& end) {
  QuietModeDialog::Show(start.ToMicroseconds(), end.ToMicroseconds());
}
void DialogWindows::DestroyQuietMode() { QuietModeDialog::Destroy(); }

DialogWindows& TheDialogWindows() {
  static DialogWindows windows;
  return windows;
}
