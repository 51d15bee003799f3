/*
 * Keeps a list of open message windows and creates, rewrites or closes them by message ID. Show
 * first looks for an entry with the request's ID and changes its widgets in place; otherwise it
 * builds a new dialog and adds it to the list as the last step. Dismissal, removal by ID and
 * expiry all end in CloseEntry, which destroys the shell and drops the entry together, so a listed
 * entry has a live shell. Expiry is not driven by a timer here: CloseExpired has to be called
 * repeatedly.
 */
#include "clientui/message_dialog.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "clientui/deadline_texts.h"
#include "clientui/secondary_dialog.h"
#include "clientui/ui_support.h"
#include "clientui/x_application.h"
#include "text/format/format_message.h"
#include "text/strings/local_conversions.h"

namespace {

// Turns the relative timeout into a point in local time, in microseconds. Show calls it for
// updates too, so a rewritten message starts its timeout afresh, or loses it when the new request
// has none.
std::int64_t ExpiryOf(const MessageRequestRecord& request) {
  return request.timeout ? CurrentLocalDateTime() + *request.timeout : 0;
}

// Works on the X window directly and leaves the button managed, so the form keeps its place while
// it is hidden. The shell must be realized first, as there is no window before that.
void ShowDismiss(const MessageDialogEntry& entry) {
  Display* display = XtDisplay(entry.shell);
  if (entry.hideDismiss) {
    XUnmapWindow(display, XtWindow(entry.dismiss));
  } else {
    XMapWindow(display, XtWindow(entry.dismiss));
  }
}

// The iterator is invalid afterwards, so callers return at once or take the next one beforehand.
void CloseEntry(std::list<MessageDialogEntry>::iterator entry) {
  XtDestroyWidget(entry->shell);
  OpenMessageDialogs().erase(entry);
}

// The client data is the shell, not the entry: the entry is moved into the list after the button
// is created, while the shell pointer stays the same.
void OnDismiss(Widget, XtPointer shell, XtPointer) {
  auto& open = OpenMessageDialogs();
  for (auto entry = open.begin(); entry != open.end(); ++entry)
    if (entry->shell == static_cast<Widget>(shell)) return CloseEntry(entry);
}

}  // namespace

std::list<MessageDialogEntry>& OpenMessageDialogs() {
  static std::list<MessageDialogEntry> open;
  return open;
}

void SetWindowAlwaysOnTop(Window window, bool add) {
  Display* display = ClientDisplay();
  // With only-if-exists set, None means that no client of this server has ever interned the name,
  // so no window manager there handles the hint and nothing is sent.
  const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", True);
  const Atom state = XInternAtom(display, "_NET_WM_STATE", True);
  if (above == None || state == None) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = state;
  event.xclient.format = 32;
  // In this protocol 1 adds the state and 0 removes it.
  event.xclient.data.l[0] = add ? 1 : 0;
  event.xclient.data.l[1] = static_cast<long>(above);
  // The request goes to the root window with the substructure masks, which is how a window manager
  // receives it.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

namespace MessageDialog {

// A completion message ignores the request's own text: the title "Update" gives 'Action "Update"
// has completed.', or its overridden wording.
std::string BodyText(const MessageRequestRecord& request) {
  if (!request.isCompletionMessage) return request.message;
  const AutoUString<UTF8> text =
      FormatText(FormatWithCurrentOverrides(UText("Action \"{actionTitle}\" has completed.")), UText(request.title));
  return std::string(text.begin(), text.end());
}

std::string TitleText(const MessageRequestRecord& request) {
  if (!request.isCompletionMessage) return request.title;
  const AutoUString<UTF8> text = FormatText(FormatWithCurrentOverrides(UText("Vantor notification:")));
  return std::string(text.begin(), text.end());
}

void Show(const MessageRequestRecord& request, bool hideDismiss, bool topmost) {
  auto& open = OpenMessageDialogs();
  for (MessageDialogEntry& entry : open) {
    if (entry.id != request.id) continue;
    // An update in place; its failure goes to the caller.
    entry.expiry = ExpiryOf(request);
    entry.text = LocalDisplayText(UText(BodyText(request)));
    entry.title = LocalDisplayText(UText(TitleText(request)));
    entry.hideDismiss = hideDismiss;
    entry.topmost = topmost;
    XtVaSetValues(entry.shell, XtNtitle, entry.title.c_str(), nullptr);
    XtVaSetValues(entry.textArea, XtNstring, entry.text.c_str(), nullptr);
    ShowDismiss(entry);
    SetWindowAlwaysOnTop(XtWindow(entry.shell), topmost);
    return;
  }
  // Build runs the lambda before it returns, so capturing by reference is sound. Unlike in the
  // update above, a std::exception is handled there and does not reach the caller.
  SecondaryDialog::Build("MessageDialog", [&] {
    MessageDialogEntry entry;
    entry.id = request.id;
    entry.expiry = ExpiryOf(request);
    entry.text = LocalDisplayText(UText(BodyText(request)));
    entry.title = LocalDisplayText(UText(TitleText(request)));
    entry.hideDismiss = hideDismiss;
    entry.topmost = topmost;
    // All texts are ready before the first widget exists, so a failed conversion leaves no shell
    // behind.
    const std::string label = UIText(UText("OK"));
    // The entry's texts move with it into the list; the widgets hold copies.
    entry.shell = SecondaryDialog::CreateShell(entry.title);
    Widget form = SecondaryDialog::CreateForm(entry.shell);
    entry.textArea = SecondaryDialog::CreateTextArea("actionmessage", form, nullptr, entry.text, 500);
    entry.dismiss = SecondaryDialog::CreateButton("dismiss", form, entry.textArea, label, OnDismiss, entry.shell);
    // Keeps realizing the shell from mapping the button, so a hidden one does not flash up;
    // ShowDismiss decides afterwards.
    XtVaSetValues(entry.dismiss, XtNmappedWhenManaged, False, nullptr);
    SecondaryDialog::PlaceRight(entry.dismiss, entry.textArea);
    // ShowDismiss and SetWindowAlwaysOnTop need windows, so the shell is realized ahead of Finish,
    // whose own call then has nothing left to do.
    XtRealizeWidget(entry.shell);
    ShowDismiss(entry);
    SetWindowAlwaysOnTop(XtWindow(entry.shell), topmost);
    SecondaryDialog::Finish(entry.shell, entry.textArea);
    open.push_back(std::move(entry));
  });
}

void Close(std::uint64_t id) {
  auto& open = OpenMessageDialogs();
  for (auto entry = open.begin(); entry != open.end(); ++entry)
    if (entry->id == id) return CloseEntry(entry);
}

void CloseExpired() {
  const std::int64_t now = CurrentLocalDateTime();
  auto& open = OpenMessageDialogs();
  for (auto entry = open.begin(); entry != open.end();) {
    if (entry->expiry != 0 && entry->expiry <= now) {
      // Erasing a list element leaves iterators to the others valid, so the successor taken here
      // survives CloseEntry.
      auto next = std::next(entry);
      CloseEntry(entry);
      entry = next;
    } else {
      ++entry;
    }
  }
}

}  // namespace MessageDialog
