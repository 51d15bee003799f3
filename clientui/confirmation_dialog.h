// The confirmation an action request may ask for before it is taken: its title, a fixed
// heading, its PreActionMessage, and OK and Cancel, which answer for the remembered ID.
#pragma once

#include <cstdint>
#include <string>

#include <X11/Intrinsic.h>

struct ConfirmationDialogState {
  std::uint64_t id = 0;
  Widget shell = nullptr, actionTitle = nullptr, heading = nullptr, text = nullptr, ok = nullptr, cancel = nullptr;
  std::string title, headingText, okLabel, cancelLabel, confirmation, action;
  // Only grows: never narrower than the widest heading seen.
  int textWidth = 500;
};
ConfirmationDialogState& TheConfirmationDialog();

namespace ConfirmationDialog {
void Show(std::uint64_t id);
void Create(std::uint64_t id);
void Destroy();
bool IsOpen();
}  // namespace ConfirmationDialog
