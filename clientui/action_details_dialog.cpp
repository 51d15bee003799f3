#include "clientui/action_details_dialog.h"

#include "clientui/client_state.h"
#include "clientui/secondary_dialog.h"
#include "clientui/ui_commands.h"
#include "clientui/ui_support.h"
#include "text/strings/local_conversions.h"

namespace {

void OnOk(Widget, XtPointer, XtPointer) {
  ActionDetailsDialog::Destroy();
  PostUICommand(UICommandTypes::kDetailsClosed, 0, 0, 0, 0);
}

}  // namespace

ActionDetailsDialogState& TheActionDetailsDialog() {
  static ActionDetailsDialogState state;
  return state;
}

namespace ActionDetailsDialog {

bool IsOpen() { return TheActionDetailsDialog().shell != nullptr; }

void Show(std::uint64_t id) {
  if (!IsOpen()) Create(id);
}

void Create(std::uint64_t id) {
  SecondaryDialog::Build("ActionDetailsDialog", [id] {
    ActionDetailsDialogState& state = TheActionDetailsDialog();
    // Without a Preview, or once the request is gone, the text is empty.
    std::string script;
    for (const ActionRequestRecord& request : TheClientUIState().pendingRequests) {
      if (request.id != id) continue;
      if (request.preview) {
        const AutoUString<Local8Bit> local = ConvertUTF8ToLocal8Bit(UText(*request.preview));
        script.assign(local.begin(), local.end());
      }
      break;
    }
    state.script = std::move(script);
    state.title = UIText(UText("Action Script Preview"));
    state.okLabel = UIText(UText("OK"));
    state.shell = SecondaryDialog::CreateShell(state.title);
    Widget form = SecondaryDialog::CreateForm(state.shell);
    state.text = SecondaryDialog::CreateTextArea("actiondetails", form, nullptr, state.script, 500);
    state.ok = SecondaryDialog::CreateButton("ok", form, state.text, state.okLabel, OnOk);
    SecondaryDialog::PlaceRight(state.ok, state.text);
    SecondaryDialog::Finish(state.shell, state.text);
  });
}

void Destroy() {
  ActionDetailsDialogState& state = TheActionDetailsDialog();
  if (state.shell == nullptr) return;
  XtDestroyWidget(state.shell);
  state.shell = nullptr;
}

}  // namespace ActionDetailsDialog
