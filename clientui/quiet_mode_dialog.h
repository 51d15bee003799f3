// The notice shown when quiet mode starts while the action request window is open: between
// which times the feature is disabled, and an OK button that hands the window back.
#pragma once

#include <cstdint>
#include <string>

#include <X11/Intrinsic.h>

struct QuietModeDialogState {
  Widget shell = nullptr, notice = nullptr, ok = nullptr;
  std::string title, noticeText, okLabel;
};
QuietModeDialogState& TheQuietModeDialog();

namespace QuietModeDialog {
// Microseconds since 1970 (UTC); nothing while the notice is open.
void Show(std::int64_t start, std::int64_t end);
void Create(std::int64_t start, std::int64_t end);
void Destroy();
bool IsOpen();
}  // namespace QuietModeDialog
