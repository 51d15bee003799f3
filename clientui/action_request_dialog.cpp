// The action request window and its contents. Every text a widget shows is kept here in the
// locale's encoding for as long as the widget may read it (the lists do not copy theirs).
#include "clientui/action_request_dialog.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/List.h>
#include <X11/Xaw/Viewport.h>

#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "clientui/action_request_map.h"
#include "clientui/canned_strings.h"
#include "clientui/client_state.h"
#include "clientui/client_ui_main.h"
#include "clientui/deadline_texts.h"
#include "clientui/ui_commands.h"
#include "clientui/ui_support.h"
#include "clientui/x_application.h"
#include "text/format/date_time_text.h"
#include "text/format/format_message.h"
#include "text/strings/local_conversions.h"

namespace {

constexpr std::int64_t kFiveMinutes = 300'000'000;
constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();
// The viewport that a 40-pixel height gives shows two and a half lines; it shows this many.
constexpr int kSnoozeLinesShown = 6;

ActionRequestDialogState& State() { return TheActionRequestDialog(); }

std::string Shown(const DisplayText& text) { return std::string(text.begin(), text.end()); }
// The UI text of an English wording, UTF-8.
std::string Wording(const char* english) {
  const AutoUString<UTF8> text = FormatText(FormatWithCurrentOverrides(UText(english)));
  return std::string(text.begin(), text.end());
}

bool International() { return TheClientUIState().localeInUse; }

void SetLabel(Widget widget, std::string& store, const std::string& utf8) {
  store = LocalDisplayText(UText(utf8));
  XtVaSetValues(widget, XtNlabel, store.c_str(), nullptr);
}
void SetSensitive(Widget widget, bool sensitive) { XtVaSetValues(widget, XtNsensitive, sensitive ? True : False, nullptr); }

Dimension WidthOf(Widget widget) {
  Dimension width = 0;
  XtVaGetValues(widget, XtNwidth, &width, nullptr);
  return width;
}

const ActionRequestRecord* FindPending(std::uint64_t id) {
  for (const ActionRequestRecord& request : TheClientUIState().pendingRequests)
    if (request.id == id) return &request;
  return nullptr;
}

void SplitId(std::uint64_t id, std::int32_t& high, std::int32_t& low) {
  high = static_cast<std::int32_t>(static_cast<std::uint32_t>(id >> 32));
  low = static_cast<std::int32_t>(static_cast<std::uint32_t>(id));
}

// The callbacks run inside the toolkit: nothing may unwind through it.
template <typename Body>
void AtTheEdge(Body body) {
  try {
    body();
  } catch (const std::exception&) {
  }
}

void PostForSelection(std::int32_t type) {
  ActionRequestDialogState& state = State();
  if (state.selectedIndex < 0 || static_cast<std::size_t>(state.selectedIndex) >= state.lineIds.size()) return;
  std::int32_t high = 0, low = 0;
  SplitId(state.lineIds[static_cast<std::size_t>(state.selectedIndex)], high, low);
  ActionRequestDialog::Disable();
  PostUICommand(type, high, low, 0, 0);
}

void OnTakeAll(Widget, XtPointer, XtPointer) {
  AtTheEdge([] {
    ActionRequestDialog::Disable();
    PostUICommand(UICommandTypes::kTakeAll, 0, 0, 0, 0);
  });
}
void OnDetails(Widget, XtPointer, XtPointer) { AtTheEdge([] { PostForSelection(UICommandTypes::kShowDetails); }); }
void OnCancel(Widget, XtPointer, XtPointer) { AtTheEdge([] { PostForSelection(UICommandTypes::kCancel); }); }
void OnTake(Widget, XtPointer, XtPointer) { AtTheEdge([] { PostForSelection(UICommandTypes::kTake); }); }

void OnSnooze(Widget, XtPointer, XtPointer) {
  AtTheEdge([] {
    ActionRequestDialogState& state = State();
    if (state.snoozeIndex >= 0 && static_cast<std::size_t>(state.snoozeIndex) < state.snoozeChoices.size()) {
      const std::int32_t minutes = state.snoozeChoices[static_cast<std::size_t>(state.snoozeIndex)].minutes;
      const auto deadlineSeconds = static_cast<std::int32_t>(state.snoozeDeadline / 1'000'000);
      ActionRequestDialog::Destroy();
      PostUICommand(UICommandTypes::kSnooze, 0, 0, minutes, deadlineSeconds);
    }
    if (TheClientUIState().pendingRequests.empty()) ActionRequestDialog::Destroy();
  });
}

void OnSnoozeChoiceSelected(Widget, XtPointer, XtPointer callData) {
  const auto* chosen = static_cast<XawListReturnStruct*>(callData);
  if (chosen) State().snoozeIndex = chosen->list_index;
}

void DoNothing(Widget, XEvent*, String*, Cardinal*) {}

Widget Make(const char* name, WidgetClass type, Widget parent, std::vector<Arg> args, bool international = true) {
  if (international) {
    Arg arg;
    XtSetArg(arg, XtNinternational, International() ? True : False);
    args.push_back(arg);
  }
  return XtCreateManagedWidget(name, type, parent, args.data(), static_cast<Cardinal>(args.size()));
}

Arg A(const char* name, XtArgVal value) {
  Arg arg;
  XtSetArg(arg, const_cast<char*>(name), value);
  return arg;
}
template <typename Pointer>
XtArgVal V(Pointer pointer) {
  return reinterpret_cast<XtArgVal>(pointer);
}

void WidenScrollBar(Widget viewport) {
  Widget vertical = XtNameToWidget(viewport, "vertical");
  if (vertical == nullptr) return;
  const Dimension width = static_cast<Dimension>(WidthOf(vertical) + WidthOf(viewport));
  XtUnmanageChild(viewport);
  XtVaSetValues(viewport, XtNwidth, width, nullptr);
  XtManageChild(viewport);
}

// The height of a list's lines as the list lays them out: the font set's ink height when it
// draws through the locale, the font's ascent and descent otherwise, and the row spacing.
int ListRowHeight(Widget list) {
  Boolean international = False;
  Dimension rowSpacing = 0;
  XtVaGetValues(list, XtNinternational, &international, XtNrowSpacing, &rowSpacing, nullptr);
  int height = 0;
  if (international) {
    XFontSet fontSet = nullptr;
    XtVaGetValues(list, XtNfontSet, &fontSet, nullptr);
    if (fontSet) height = XExtentsOfFontSet(fontSet)->max_ink_extent.height;
  } else {
    XFontStruct* font = nullptr;
    XtVaGetValues(list, XtNfont, &font, nullptr);
    if (font) height = font->max_bounds.ascent + font->max_bounds.descent;
  }
  return height + rowSpacing;
}

// The snooze viewport shows whole lines of its list, as many as the action list's room holds.
void SizeSnoozeViewport(Widget viewport, Widget list) {
  const int row = ListRowHeight(list);
  if (row <= 0) return;
  Dimension internalHeight = 0;
  XtVaGetValues(list, XtNinternalHeight, &internalHeight, nullptr);
  XtVaSetValues(viewport, XtNheight, kSnoozeLinesShown * row + 2 * internalHeight, nullptr);
}

void SetListItems(Widget list, std::vector<std::string>& texts, std::vector<char*>& pointers) {
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  if (texts.empty()) {
    static char empty[] = "";
    static char* none[] = {empty, nullptr};
    XawListChange(list, const_cast<const char**>(none), 0, 0, True);
  } else {
    XawListChange(list, const_cast<const char**>(pointers.data()), static_cast<int>(texts.size()), 0, True);
  }
}

void SetHeadingText(const std::string& utf8) { SetLabel(State().heading, State().headingText, utf8); }

// The characters of a text in the locale's encoding, as a text widget drawing through the
// locale counts them; false when the text does not decode.
bool WideCharacters(const std::string& local, std::wstring& wide) {
  const std::size_t length = std::mbstowcs(nullptr, local.c_str(), 0);
  if (length == static_cast<std::size_t>(-1)) return false;
  wide.resize(length);
  std::mbstowcs(wide.data(), local.c_str(), length + 1);
  return true;
}

// Replaces what lies between the common start and the common end of `before` and `after`, in
// the widget's units, and keeps the user's selection where it lies wholly outside that part;
// false when the widget took no replacement.
template <typename Text>
bool ReplaceChangedPart(Widget text, const Text& before, const Text& after, unsigned long format) {
  std::size_t start = 0;
  while (start < before.size() && start < after.size() && before[start] == after[start]) ++start;
  std::size_t end = 0;
  while (end < before.size() - start && end < after.size() - start &&
         before[before.size() - 1 - end] == after[after.size() - 1 - end])
    ++end;
  const auto changedFrom = static_cast<XawTextPosition>(start);
  const auto changedTo = static_cast<XawTextPosition>(before.size() - end);
  XawTextPosition left = 0, right = 0;
  XawTextGetSelectionPos(text, &left, &right);
  XawTextBlock block;
  block.firstPos = 0;
  block.length = static_cast<int>(after.size() - start - end);
  block.ptr = reinterpret_cast<char*>(const_cast<typename Text::value_type*>(after.data() + start));
  block.format = format;
  // The description is read-only to the user; it is opened for the one replacement.
  XtVaSetValues(text, XtNeditType, XawtextEdit, nullptr);
  const int result = XawTextReplace(text, changedFrom, changedTo, &block);
  XtVaSetValues(text, XtNeditType, XawtextRead, nullptr);
  if (result != XawEditDone) return false;
  // The replacement drops the selection; one before the change, or after it, is taken again.
  const XawTextPosition shift = static_cast<XawTextPosition>(after.size()) - static_cast<XawTextPosition>(before.size());
  if (left < right && right <= changedFrom)
    XawTextSetSelection(text, left, right);
  else if (left < right && left >= changedTo)
    XawTextSetSelection(text, left + shift, right + shift);
  return true;
}

// Only what changed is replaced: setting the whole text drops what the user selected in it,
// and the window is refreshed every second while a forced action's deadline is near, its
// countdown changing at the end of the text.
void SetDescriptionText(const std::string& utf8) {
  ActionRequestDialogState& state = State();
  std::string local = LocalDisplayText(UText(utf8));
  if (state.descriptionShown && local == state.descriptionText) return;
  bool replaced = false;
  if (state.descriptionShown) {
    std::wstring before, after;
    if (!International())
      replaced = ReplaceChangedPart(state.description, state.descriptionText, local, XawFmt8Bit);
    else if (WideCharacters(state.descriptionText, before) && WideCharacters(local, after))
      replaced = ReplaceChangedPart(state.description, before, after, XawFmtWide);
  }
  state.descriptionText = std::move(local);
  state.descriptionShown = true;
  if (replaced) return;
  char* copy = XtNewString(state.descriptionText.c_str());
  XtVaSetValues(state.description, XtNstring, copy, nullptr);
  XtFree(copy);
}

}  // namespace

ActionRequestDialogState& TheActionRequestDialog() {
  static ActionRequestDialogState state;
  return state;
}

namespace ActionRequestDialog {

void Show(std::int64_t remindInterval, bool allowSnooze) {
  if (IsOpen()) return;
  ActionRequestDialogState& state = State();
  state.allowSnooze = allowSnooze;
  state.snoozeAllowed = allowSnooze;
  state.remindInterval = remindInterval;
  Create();
  Refresh();
}

bool IsOpen() { return State().shell != nullptr; }

void Destroy() {
  ActionRequestDialogState& state = State();
  if (state.shell == nullptr) return;
  XtDestroyWidget(state.shell);
  state.shell = nullptr;
}

void Disable() {
  ActionRequestDialogState& state = State();
  if (!IsOpen()) return;
  for (Widget widget : {state.takeAllButton, state.detailsButton, state.cancelButton, state.takeButton,
                        state.snoozeButton, state.snoozeList, state.actionList})
    SetSensitive(widget, false);
  state.enabled = false;
}

void Enable() {
  ActionRequestDialogState& state = State();
  if (!IsOpen()) return;
  for (Widget widget : {state.takeAllButton, state.detailsButton, state.cancelButton, state.takeButton,
                        state.snoozeButton, state.snoozeList, state.actionList})
    SetSensitive(widget, true);
  state.enabled = true;
  Refresh();
}

void Create() {
  try {
    ActionRequestDialogState& state = State();
    Display* display = ClientDisplay();
    state.windowTitle = Shown(GetCannedText(CannedText::ActionRequestsTitle));
    state.takeAllLabel = Shown(GetCannedText(CannedText::TakeAllActions));
    state.detailsLabel = Shown(GetCannedText(CannedText::ActionDetails));
    state.cancelLabel = UIText(UText("Cancel Actions"));
    state.takeLabel = UIText(UText("Take Actions"));
    state.snoozeLabel = UIText(UText("Snooze"));
    state.listHeading = UIText(UText("Title")) + UIText(UText("  --  ")) + UIText(UText("Deadline"));
    state.snoozeHeadingText = Shown(GetCannedText(CannedText::SnoozePrompt));

    Arg shellArgs[2];
    XtSetArg(shellArgs[0], XtNtitle, state.windowTitle.c_str());
    XtSetArg(shellArgs[1], XtNinternational, International() ? True : False);
    state.shell = XtAppCreateShell(nullptr, nullptr, applicationShellWidgetClass, display, shellArgs, 2);
    state.form = XtCreateManagedWidget("form", formWidgetClass, state.shell, nullptr, 0);
    state.heading = Make("actiontitle", labelWidgetClass, state.form,
                         {A(XtNwidth, 500), A(XtNborderWidth, 0), A(XtNjustify, XtJustifyLeft)});
    state.descriptionShown = false;
    state.description = Make("actiondesc", asciiTextWidgetClass, state.form,
                             {A(XtNtype, XawAsciiString), A(XtNwidth, 500), A(XtNheight, 70),
                              A(XtNscrollVertical, XawtextScrollAlways), A(XtNwrap, XawtextWrapWord),
                              A(XtNfromVert, V(state.heading)), A(XtNdisplayCaret, False)});
    Widget listLabel = Make("actionListLabel", labelWidgetClass, state.form,
                            {A(XtNborderWidth, 0), A(XtNfromVert, V(state.description)), A(XtNvertDistance, 10),
                             A(XtNlabel, V(state.listHeading.c_str()))});
    state.listViewport = Make("viewport", viewportWidgetClass, state.form,
                              {A(XtNfromVert, V(listLabel)), A(XtNheight, 100), A(XtNwidth, 485),
                               A(XtNallowVert, True), A(XtNforceBars, True)},
                              false);
    state.actionList = Make("", listWidgetClass, state.listViewport,
                            {A(XtNdefaultColumns, 1), A(XtNforceColumns, True), A(XtNverticalList, True)});

    static XtActionsRec actions[] = {{const_cast<char*>("PostponeListSelect"), PostponeListSelect},
                                     {const_cast<char*>("Nothing"), DoNothing}};
    XtAppAddActions(ClientAppContext(), actions, XtNumber(actions));
    XtOverrideTranslations(state.actionList, XtParseTranslationTable("<Btn1Up>: Notify() PostponeListSelect()\n"));

    state.takeAllButton = Make("takeAllActions", commandWidgetClass, state.form,
                               {A(XtNlabel, V(state.takeAllLabel.c_str())), A(XtNfromVert, V(state.listViewport))});
    XtAddCallback(state.takeAllButton, XtNcallback, OnTakeAll, nullptr);
    state.takeButton = Make("takeActions", commandWidgetClass, state.form,
                            {A(XtNlabel, V(state.takeLabel.c_str())), A(XtNfromVert, V(state.listViewport))});
    XtAddCallback(state.takeButton, XtNcallback, OnTake, nullptr);

    Dimension border = 0;
    XtVaGetValues(state.description, XtNborderWidth, &border, nullptr);
    const int B = border;
    int W = WidthOf(state.description);
    const int wT = WidthOf(state.takeButton);
    XtVaSetValues(state.takeButton, XtNhorizDistance, W - wT + B, nullptr);
    state.cancelButton = Make("cancelAction", commandWidgetClass, state.form,
                              {A(XtNlabel, V(state.cancelLabel.c_str())), A(XtNfromVert, V(state.listViewport))});
    XtAddCallback(state.cancelButton, XtNcallback, OnCancel, nullptr);
    const int wC = WidthOf(state.cancelButton);
    XtVaSetValues(state.cancelButton, XtNhorizDistance, W - wC - wT - 5 * B, nullptr);
    state.detailsButton = Make("actionDetails", commandWidgetClass, state.form,
                               {A(XtNlabel, V(state.detailsLabel.c_str())), A(XtNfromVert, V(state.listViewport))});
    XtAddCallback(state.detailsButton, XtNcallback, OnDetails, nullptr);
    const int wD = WidthOf(state.detailsButton);
    XtVaSetValues(state.detailsButton, XtNhorizDistance, W - wD - wC - wT - 11 * B, nullptr);
    const int wA = WidthOf(state.takeAllButton);

    const int needed = wA + wC + wT + wD + 20 * B;
    if (needed > W) {
      W = static_cast<Dimension>(needed);
      XtVaSetValues(state.takeButton, XtNhorizDistance, W - wT + B, nullptr);
      XtVaSetValues(state.cancelButton, XtNhorizDistance, W - wC - wT - 5 * B, nullptr);
      XtVaSetValues(state.detailsButton, XtNhorizDistance, W - wD - wC - wT - 11 * B, nullptr);
      XtVaSetValues(state.heading, XtNwidth, W - B, nullptr);
      XtVaSetValues(state.description, XtNwidth, W - B, nullptr);
      XtVaSetValues(state.listViewport, XtNwidth, W - B - 15, nullptr);
      XawFormDoLayout(state.form, True);
    }
    state.layoutWidth = W;

    state.snoozeHeading = Make("snoozeLabel", labelWidgetClass, state.form,
                               {A(XtNborderWidth, 0), A(XtNfromVert, V(state.takeAllButton)),
                                A(XtNlabel, V(state.snoozeHeadingText.c_str()))});
    state.snoozeViewport = Make("snoozeViewport", viewportWidgetClass, state.form,
                                {A(XtNfromVert, V(state.snoozeHeading)), A(XtNheight, 40), A(XtNwidth, 400),
                                 A(XtNallowVert, True), A(XtNforceBars, True)},
                                false);
    state.snoozeList = Make("", listWidgetClass, state.snoozeViewport,
                            {A(XtNdefaultColumns, 1), A(XtNforceColumns, True), A(XtNverticalList, True)});
    XtAddCallback(state.snoozeList, XtNcallback, OnSnoozeChoiceSelected, nullptr);
    SizeSnoozeViewport(state.snoozeViewport, state.snoozeList);
    state.snoozeButton = Make("snoozeButton", commandWidgetClass, state.form,
                              {A(XtNlabel, V(state.snoozeLabel.c_str())), A(XtNfromVert, V(state.snoozeHeading))});
    XtAddCallback(state.snoozeButton, XtNcallback, OnSnooze, nullptr);
    XtVaSetValues(state.snoozeButton, XtNhorizDistance, W - static_cast<int>(WidthOf(state.snoozeButton)) + B,
                  nullptr);

    XtRealizeWidget(state.shell);
    WidenScrollBar(state.listViewport);
    WidenScrollBar(state.snoozeViewport);
    PlaceShellOnScreen(state.shell);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, XtWindow(state.shell), &deleteWindow, 1);
    XtOverrideTranslations(state.shell, XtParseTranslationTable("<Message>WM_PROTOCOLS: SystemMenuClose()\n"));
    for (auto [viewport, list] : {std::pair{state.listViewport, state.actionList},
                                  std::pair{state.snoozeViewport, state.snoozeList}}) {
      if (Widget vertical = XtNameToWidget(viewport, "vertical")) SetContinuousScrollTranslations(vertical);
      ScrollListToHighlight(viewport, list);
    }
    if (Widget vertical = XtNameToWidget(state.description, "vScrollbar")) SetContinuousScrollTranslations(vertical);
    state.enabled = true;
  } catch (const std::exception&) {
    ReportFatalError(ClientUIErrorRecord{"ActionRequestDialog", 2});
    ExzoZurevaUI(0);
  }
}

void Refresh() {
  if (!IsOpen() || !State().enabled) return;
  RefreshList();
  RestoreSelection();
  UpdateControls();
}

void RefreshList() {
  ActionRequestDialogState& state = State();
  XtUnmanageChild(state.actionList);
  std::vector<std::string> texts;
  std::vector<std::uint64_t> ids;
  for (const ActionRequestRecord& request : TheClientUIState().pendingRequests) {
    std::string line = LocalDisplayText(UText(request.title));
    if (line.empty()) continue;
    if (request.deadline) {
      const AutoUString<UTF8> when = FormatLocalDateTime(request.deadline->ToMicroseconds());
      const std::string deadline = LocalDisplayText(when.AsUText());
      if (!deadline.empty()) line += "  --  " + deadline;
    }
    texts.push_back(std::move(line));
    ids.push_back(request.id);
  }
  state.lineTexts = std::move(texts);
  state.lineIds = std::move(ids);
  SetListItems(state.actionList, state.lineTexts, state.linePointers);
  XtManageChild(state.actionList);
}

void RestoreSelection() {
  ActionRequestDialogState& state = State();
  if (static_cast<unsigned>(state.selectedIndex) >= state.lineIds.size()) {
    state.selectedIndex = -1;
    return;
  }
  XawListHighlight(state.actionList, state.selectedIndex);
  ScrollListToHighlight(state.listViewport, state.actionList);
}

void FormatPendingActionCount() {
  const std::size_t count = State().lineIds.size();
  if (count == 0) return SetHeadingText(Wording("There are no pending actions."));
  if (count == 1) return SetHeadingText(Wording("There is 1 pending action."));
  const AutoUString<UTF8> text =
      FormatText(FormatWithCurrentOverrides(UText("There are {x} pending actions.")), UText(std::to_string(count)));
  SetHeadingText(std::string(text.begin(), text.end()));
}

void UpdateControls() {
  ActionRequestDialogState& state = State();
  const std::vector<ActionRequestRecord>& pending = TheClientUIState().pendingRequests;
  if (pending.empty()) {
    SetLabel(state.snoozeButton, state.snoozeLabel, Wording("Close"));
    SetSensitive(state.snoozeButton, true);
    SetSensitive(state.snoozeList, false);
    SetLabel(state.cancelButton, state.cancelLabel, Wording("Cancel Action"));
    SetSensitive(state.cancelButton, false);
    SetSensitive(state.detailsButton, false);
    XtVaSetValues(state.detailsButton, XtNmappedWhenManaged, False, nullptr);
    SetSensitive(state.takeAllButton, false);
    SetLabel(state.takeButton, state.takeLabel, Wording("Take Action"));
    SetSensitive(state.takeButton, false);
    FormatPendingActionCount();
    SetDescriptionText("");
    return;
  }
  SetLabel(state.snoozeButton, state.snoozeLabel, Wording("Snooze"));
  SetSensitive(state.takeAllButton, true);
  state.snoozeAllowed = state.allowSnooze;
  const bool oneSelected = state.selectedIndex != -1;
  state.detailsAvailable = false;
  state.cancelAllowed = true;
  const std::int64_t now = CurrentLocalDateTime();
  const std::int64_t limit = now + kFiveMinutes;
  if (oneSelected) {
    const ActionRequestRecord* selected = FindPending(state.lineIds[static_cast<std::size_t>(state.selectedIndex)]);
    if (selected && !selected->cancellable) state.cancelAllowed = false;
  }
  state.hasDeadline = false;
  std::int64_t earliest = kNoDeadline;
  for (const ActionRequestRecord& request : pending) {
    if (request.deadline) {
      const std::int64_t deadline = request.deadline->ToMicroseconds();
      state.hasDeadline = true;
      earliest = std::min(earliest, deadline);
      if (deadline < limit) state.snoozeAllowed = false;
    }
    if (request.preview) state.detailsAvailable = true;
  }
  state.snoozeDeadline = earliest;
  XtVaSetValues(state.detailsButton, XtNmappedWhenManaged, state.detailsAvailable ? True : False, nullptr);

  if (!oneSelected) {
    SetSensitive(state.detailsButton, false);
    SetLabel(state.takeButton, state.takeLabel, Wording("Take Actions"));
    SetLabel(state.cancelButton, state.cancelLabel, Wording("Cancel Actions"));
    FormatPendingActionCount();
    ActionRequestMap requests;
    std::set<std::uint64_t> ids;
    for (const ActionRequestRecord& request : pending) {
      ActionRequestRecord copy = request;
      if (copy.forceRun && copy.deadline && copy.deadline->ToMicroseconds() < limit)
        copy.deadline = DateTime::FromMicroseconds(limit, copy.deadline->zone);
      requests.insert_or_assign(request.id, std::move(copy));
      ids.insert(request.id);
    }
    const AutoUString<UTF8> sentence = ActionsDeadlineSentence(ids, requests, true);
    SetDescriptionText(std::string(sentence.begin(), sentence.end()));
  } else {
    SetLabel(state.takeButton, state.takeLabel, Wording("Take Action"));
    SetLabel(state.cancelButton, state.cancelLabel, Wording("Cancel Action"));
    const ActionRequestRecord* selected = FindPending(state.lineIds[static_cast<std::size_t>(state.selectedIndex)]);
    if (selected == nullptr) throw NoSelectedAction();
    SetHeadingText(selected->title);
    const AutoUString<UTF8> summary = DeadlineSentence(*selected);
    const AutoUString<UTF8> text = FormatText(FormatWithCurrentOverrides(UText("{actionDescription}\n\n{actionSummary}")),
                                              UText(selected->shortDescription), summary.AsUText());
    SetDescriptionText(std::string(text.begin(), text.end()));
    SetSensitive(state.detailsButton, selected->preview.has_value());
  }
  SetSensitive(state.takeButton, oneSelected);
  SetSensitive(state.snoozeButton, state.snoozeAllowed);
  SetSensitive(state.snoozeList, state.snoozeAllowed);
  SetSensitive(state.cancelButton, state.cancelAllowed && oneSelected);
  BuildSnoozeChoices();
}

void AddSnoozeChoice(const std::string& text, std::int32_t minutes) { State().snoozeChoices.push_back({text, minutes}); }

void BuildSnoozeChoices() {
  ActionRequestDialogState& state = State();
  if (!state.snoozeAllowed) return;
  state.snoozeChoices.clear();
  if (state.hasDeadline) {
    AddSnoozeChoice(Wording("15 minutes before deadline"), -15);
    AddSnoozeChoice(Wording("5 minutes before deadline"), -5);
  }
  static const struct {
    const char* text;
    std::int32_t minutes;
  } kFixed[] = {{"in 1 minute", 1},    {"in 5 minutes", 5},   {"in 10 minutes", 10}, {"in 15 minutes", 15},
                {"in 30 minutes", 30}, {"in 45 minutes", 45}, {"in 1 hour", 60},     {"in 2 hours", 120},
                {"in 4 hours", 240},   {"in 6 hours", 360},   {"in 8 hours", 480},   {"in 16 hours", 960},
                {"in 1 day", 1440},    {"in 2 days", 2880},   {"in 3 days", 4320},   {"in 4 days", 5760},
                {"in 5 days", 7200}};
  for (const auto& choice : kFixed) AddSnoozeChoice(Wording(choice.text), choice.minutes);

  std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
  int chosen = 0;
  for (std::size_t i = 0; i < state.snoozeChoices.size(); ++i) {
    const std::int64_t difference =
        std::llabs(state.remindInterval - static_cast<std::int64_t>(state.snoozeChoices[i].minutes) * 60'000'000);
    if (difference >= smallest) break;
    smallest = difference;
    chosen = static_cast<int>(i);
  }
  state.snoozeIndex = chosen;

  XtUnmanageChild(state.snoozeList);
  std::vector<std::string> texts;
  for (const SnoozeChoice& choice : state.snoozeChoices) texts.push_back(LocalDisplayText(UText(choice.text)));
  state.snoozeTexts = std::move(texts);
  SetListItems(state.snoozeList, state.snoozeTexts, state.snoozePointers);
  XtManageChild(state.snoozeList);
  XawListHighlight(state.snoozeList, state.snoozeIndex);
  ScrollListToHighlight(state.snoozeViewport, state.snoozeList);
}

}  // namespace ActionRequestDialog

void PostponeListSelect(Widget, XEvent*, String*, Cardinal*) {
  AtTheEdge([] {
    ActionRequestDialogState& state = State();
    if (!state.enabled) return;
    XawListReturnStruct* current = XawListShowCurrent(state.actionList);
    state.selectedIndex = current ? current->list_index : -1;
    if (current) XtFree(reinterpret_cast<char*>(current));
    ActionRequestDialog::RestoreSelection();
    ActionRequestDialog::UpdateControls();
  });
}
