/*
 * Shows at most one quiet-mode notice through Show, with its widgets and texts in a single static
 * state. The shell pointer alone tells whether the notice is open: Create sets it and Destroy
 * clears it. The OK button closes the notice and then posts a command to report that.
 */
#include "clientui/quiet_mode_dialog.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Form.h>

#include "clientui/canned_strings.h"
#include "clientui/secondary_dialog.h"
#include "clientui/ui_commands.h"
#include "clientui/ui_support.h"

namespace {

// The notice is already closed when the command is posted, so IsOpen is false for whoever handles
// it.
void OnOk(Widget, XtPointer, XtPointer) {
  QuietModeDialog::Destroy();
  PostUICommand(UICommandTypes::kQuietNoticeClosed, 0, 0, 0, 0);
}

}  // namespace

QuietModeDialogState& TheQuietModeDialog() {
  static QuietModeDialogState state;
  return state;
}

namespace QuietModeDialog {

bool IsOpen() { return TheQuietModeDialog().shell != nullptr; }

// While a notice is open the new times are ignored and the old text stays.
void Show(std::int64_t start, std::int64_t end) {
  if (!IsOpen()) Create(start, end);
}

// Does not check for an open notice: a second call would overwrite the only pointer to the first
// shell, so go through Show.
void Create(std::int64_t start, std::int64_t end) {
  SecondaryDialog::Build("QuietModeDialog", [start, end] {
    QuietModeDialogState& state = TheQuietModeDialog();
    state.title = UIText(UText("Not Currently Available"));
    const DisplayText notice = QuietFeatureDisabledText(start, end);
    state.noticeText.assign(notice.begin(), notice.end());
    state.okLabel = UIText(UText("OK"));
    state.shell = SecondaryDialog::CreateShell(state.title);
    Widget form = SecondaryDialog::CreateForm(state.shell);
    state.notice = SecondaryDialog::CreateLabel("staticlabel", form, nullptr, state.noticeText);
    state.ok = SecondaryDialog::CreateButton("ok", form, state.notice, state.okLabel, OnOk);
    Dimension border = 0;
    XtVaGetValues(state.notice, XtNborderWidth, &border, nullptr);
    // Centres the button under the notice: widths of 300 and 40 with no border give a distance of
    // 130.
    XtVaSetValues(state.ok, XtNhorizDistance,
                  (static_cast<int>(SecondaryDialog::Width(state.notice)) - static_cast<int>(SecondaryDialog::Width(state.ok))) / 2 +
                      border,
                  nullptr);
    SecondaryDialog::Finish(state.shell, nullptr);
  });
}

// Harmless when nothing is open. The notice and ok pointers keep their old values until the next
// Create, so do not use them while shell is null.
void Destroy() {
  QuietModeDialogState& state = TheQuietModeDialog();
  if (state.shell == nullptr) return;
  XtDestroyWidget(state.shell);
  state.shell = nullptr;
}

}  // namespace QuietModeDialog
