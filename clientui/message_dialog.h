// The agent's messages to the user, one window per message ID: a later message with the same
// ID rewrites its window. A window closes when dismissed, when the agent removes the message
// or when its timeout runs out; running-action messages may hide their dismiss button and ask
// the window manager to keep them above other windows.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <X11/Intrinsic.h>

#include "clientui/agent_messages.h"

struct MessageDialogEntry {
  std::string title, text;  // local encoding
  std::uint64_t id = 0;
  bool hideDismiss = false;
  bool topmost = false;
  std::int64_t expiry = 0;  // microseconds; 0 for none
  Widget shell = nullptr, textArea = nullptr, dismiss = nullptr;
};
std::list<MessageDialogEntry>& OpenMessageDialogs();

namespace MessageDialog {
void Show(const MessageRequestRecord& request, bool hideDismiss, bool topmost);
std::string BodyText(const MessageRequestRecord& request);
std::string TitleText(const MessageRequestRecord& request);
void Close(std::uint64_t id);
void CloseExpired();
}  // namespace MessageDialog

// Asks a window manager that keeps the extended hints to add or remove the "above" state.
void SetWindowAlwaysOnTop(Window window, bool add);
