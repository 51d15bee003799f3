// The action request window: the pending action requests as a list with a heading and a
// description for the selection, and the controls to take all, take, cancel, preview or
// snooze them. The controls post commands for the executor and make the window insensitive
// until it is enabled again. At most one window exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "platform/exceptions/debuggable_exception.h"

// The selected line's ID is no longer among the pending requests.
struct NoSelectedAction : DebuggableException {};

struct SnoozeChoice {
  std::string text;  // UTF-8
  std::int32_t minutes = 0;
};

// The window's state; widgets are null while it is closed.
struct ActionRequestDialogState {
  Widget shell = nullptr, form = nullptr, heading = nullptr, description = nullptr;
  Widget listViewport = nullptr, actionList = nullptr;
  Widget takeAllButton = nullptr, takeButton = nullptr, cancelButton = nullptr, detailsButton = nullptr;
  Widget snoozeHeading = nullptr, snoozeViewport = nullptr, snoozeList = nullptr, snoozeButton = nullptr;
  // Texts in the locale's encoding, as the widgets hold them.
  std::string windowTitle, takeAllLabel, detailsLabel, cancelLabel, takeLabel, snoozeLabel, listHeading,
      snoozeHeadingText, headingText, descriptionText;
  // Whether the description widget of the open window holds descriptionText.
  bool descriptionShown = false;
  bool enabled = false;
  int selectedIndex = -1;
  int snoozeIndex = -1;
  bool allowSnooze = true;
  std::int64_t remindInterval = 300'000'000;
  // Microseconds; the earliest deadline of the pending requests.
  std::int64_t snoozeDeadline = 0;
  // The list mirror: texts the list widget points into, and the IDs beside them.
  std::vector<std::string> lineTexts;
  std::vector<char*> linePointers;
  std::vector<std::uint64_t> lineIds;
  // Flags of the last update.
  bool snoozeAllowed = true, cancelAllowed = true, detailsAvailable = false, hasDeadline = false;
  std::vector<SnoozeChoice> snoozeChoices;
  std::vector<std::string> snoozeTexts;
  std::vector<char*> snoozePointers;
  // Width of the text area after the layout (widened when the buttons do not fit).
  int layoutWidth = 0;
};
ActionRequestDialogState& TheActionRequestDialog();

namespace ActionRequestDialog {
void Show(std::int64_t remindInterval, bool allowSnooze);
// A failure reports "ActionRequestDialog" (code 2) to the agent and ends the client with 0.
void Create();
bool IsOpen();
void Destroy();
void Disable();
void Enable();
// Only while open and enabled: the list, the selection and the controls anew.
void Refresh();
void RefreshList();
void RestoreSelection();
void UpdateControls();
void FormatPendingActionCount();
void BuildSnoozeChoices();
void AddSnoozeChoice(const std::string& text, std::int32_t minutes);
}  // namespace ActionRequestDialog

// The "PostponeListSelect" action: the list's clicked line becomes the selection.
void PostponeListSelect(Widget widget, XEvent* event, String* params, Cardinal* count);
