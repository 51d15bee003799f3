#include "clientui/confirmation_dialog.h"

#include "clientui/client_state.h"
#include "clientui/secondary_dialog.h"
#include "clientui/ui_commands.h"
#include "clientui/ui_support.h"
#include "text/strings/local_conversions.h"

namespace {

void Answer(std::int32_t type) {
  const std::uint64_t id = TheConfirmationDialog().id;
  ConfirmationDialog::Destroy();
  PostUICommand(type, static_cast<std::int32_t>(static_cast<std::uint32_t>(id >> 32)),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(id)), 0, 0);
}

void OnOk(Widget, XtPointer, XtPointer) { Answer(UICommandTypes::kConfirmed); }
void OnCancel(Widget, XtPointer, XtPointer) { Answer(UICommandTypes::kRefused); }

}  // namespace

ConfirmationDialogState& TheConfirmationDialog() {
  static ConfirmationDialogState state;
  return state;
}

namespace ConfirmationDialog {

bool IsOpen() { return TheConfirmationDialog().shell != nullptr; }

void Show(std::uint64_t id) {
  if (!IsOpen()) Create(id);
}

void Create(std::uint64_t id) {
  SecondaryDialog::Build("ConfirmationDialog", [id] {
    ConfirmationDialogState& state = TheConfirmationDialog();
    state.id = id;
    for (const ActionRequestRecord& request : TheClientUIState().pendingRequests) {
      if (request.id != id) continue;
      state.confirmation = LocalDisplayText(UText(request.preActionMessage.value_or("")));
      state.action = LocalDisplayText(UText(request.title));
      break;
    }
    state.title = UIText(UText("Confirmation Required"));
    state.okLabel = UIText(UText("OK"));
    state.cancelLabel = UIText(UText("Cancel"));
    state.headingText = UIText(UText("This action requires you to acknowledge the following confirmation message:"));
    state.shell = SecondaryDialog::CreateShell(state.title);
    Widget form = SecondaryDialog::CreateForm(state.shell);
    state.actionTitle = SecondaryDialog::CreateLabel("actiontitle", form, nullptr, state.action);
    state.heading = SecondaryDialog::CreateLabel("staticlabel", form, state.actionTitle, state.headingText);
    const int headingWidth = SecondaryDialog::Width(state.heading);
    if (headingWidth > state.textWidth) state.textWidth = headingWidth;
    state.text = SecondaryDialog::CreateTextArea("actionconfirmation", form, state.heading, state.confirmation,
                                                 state.textWidth);
    state.cancel = SecondaryDialog::CreateButton("cancel", form, state.text, state.cancelLabel, OnCancel);
    SecondaryDialog::PlaceRight(state.cancel, state.text);
    state.ok = SecondaryDialog::CreateButton("ok", form, state.text, state.okLabel, OnOk);
    SecondaryDialog::PlaceLeftOf(state.ok, state.cancel, state.text);
    SecondaryDialog::Finish(state.shell, state.text);
  });
}

void Destroy() {
  ConfirmationDialogState& state = TheConfirmationDialog();
  if (state.shell == nullptr) return;
  XtDestroyWidget(state.shell);
  state.shell = nullptr;
}

}  // namespace ConfirmationDialog
