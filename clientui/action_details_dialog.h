// The script preview of one pending action request, read-only, with an OK button that closes
// it and makes the action request window usable again.
#pragma once

#include <cstdint>
#include <string>

#include <X11/Intrinsic.h>

struct ActionDetailsDialogState {
  Widget shell = nullptr, text = nullptr, ok = nullptr;
  std::string title, okLabel, script;
};
ActionDetailsDialogState& TheActionDetailsDialog();

namespace ActionDetailsDialog {
// Nothing while open; the window keeps the request it was opened for.
void Show(std::uint64_t id);
void Create(std::uint64_t id);
void Destroy();
bool IsOpen();
}  // namespace ActionDetailsDialog
