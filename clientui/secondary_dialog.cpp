/*
 * Builds the Athena widgets that the small dialogs share. A dialog creates a shell, a form and its
 * contents from top to bottom, each placed below the widget passed as `above`, then aligns the
 * buttons by the measured widths and calls Finish. Callers wrap these steps in Build, which turns
 * an exception into a fatal error report.
 */
#include "clientui/secondary_dialog.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>

#include "clientui/client_state.h"
#include "clientui/client_ui_main.h"
#include "clientui/ui_support.h"
#include "clientui/x_application.h"

namespace SecondaryDialog {

namespace {

// Read at each widget creation, so the locale must be chosen before a dialog is built; existing
// widgets do not follow a later change.
Boolean International() { return TheClientUIState().localeInUse ? True : False; }

}  // namespace

Dimension Width(Widget widget) {
  Dimension width = 0;
  XtVaGetValues(widget, XtNwidth, &width, nullptr);
  return width;
}

Widget CreateShell(const std::string& title) {
  Arg args[2];
  XtSetArg(args[0], XtNtitle, title.c_str());
  XtSetArg(args[1], XtNinternational, International());
  return XtAppCreateShell(nullptr, nullptr, applicationShellWidgetClass, ClientDisplay(), args, 2);
}

Widget CreateForm(Widget shell) { return XtCreateManagedWidget("form", formWidgetClass, shell, nullptr, 0); }

// The size is fixed whatever the text length: longer text wraps at words and is scrolled. A null
// `above` puts the area at the top of the form.
Widget CreateTextArea(const char* name, Widget form, Widget above, const std::string& text, int width) {
  return XtVaCreateManagedWidget(name, asciiTextWidgetClass, form, XtNtype, XawAsciiString, XtNwidth, width,
                                 XtNheight, 100, XtNscrollVertical, XawtextScrollAlways, XtNwrap, XawtextWrapWord,
                                 XtNdisplayCaret, False, XtNfromVert, above, XtNstring, text.c_str(),
                                 XtNinternational, International(), nullptr);
}

Widget CreateLabel(const char* name, Widget form, Widget above, const std::string& text) {
  return XtVaCreateManagedWidget(name, labelWidgetClass, form, XtNborderWidth, 0, XtNjustify, XtJustifyLeft,
                                 XtNlabel, text.c_str(), XtNfromVert, above, XtNinternational, International(),
                                 nullptr);
}

// `data` reaches the callback as its client data and is not copied, so what it points to must
// outlive the button.
Widget CreateButton(const char* name, Widget form, Widget above, const std::string& label, XtCallbackProc callback,
                    XtPointer data) {
  Widget button = XtVaCreateManagedWidget(name, commandWidgetClass, form, XtNlabel, label.c_str(), XtNfromVert, above,
                                          XtNinternational, International(), nullptr);
  XtAddCallback(button, XtNcallback, callback, data);
  return button;
}

// Lines the button up with the content's right edge: a content width of 500, a button of 60 and a
// border of 1 give a distance of 441.
void PlaceRight(Widget button, Widget content) {
  Dimension border = 0;
  XtVaGetValues(content, XtNborderWidth, &border, nullptr);
  XtVaSetValues(button, XtNhorizDistance, static_cast<int>(Width(content)) - static_cast<int>(Width(button)) + border,
                nullptr);
}

// Leaves room for a neighbour placed by PlaceRight. With a content of 500, a button of 60, a
// neighbour of 80 and a border of 1, the button starts at 355 and ends at 415, before the
// neighbour's start at 421.
void PlaceLeftOf(Widget button, Widget neighbour, Widget content) {
  Dimension border = 0;
  XtVaGetValues(content, XtNborderWidth, &border, nullptr);
  XtVaSetValues(button, XtNhorizDistance,
                static_cast<int>(Width(content)) - static_cast<int>(Width(button)) -
                    static_cast<int>(Width(neighbour)) - 5 * static_cast<int>(border),
                nullptr);
}

void Finish(Widget shell, Widget textArea) {
  // XSetWMProtocols needs the shell's window, so realizing comes first.
  XtRealizeWidget(shell);
  PlaceShellOnScreen(shell);
  Display* display = XtDisplay(shell);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, XtWindow(shell), &deleteWindow, 1);
  // With WM_DELETE_WINDOW registered, the window manager sends a message instead of cutting the
  // connection, and this translation hands it to the SystemMenuClose action.
  XtOverrideTranslations(shell, XtParseTranslationTable("<Message>WM_PROTOCOLS: SystemMenuClose()\n"));
  if (textArea != nullptr)
    if (Widget vertical = XtNameToWidget(textArea, "vScrollbar")) SetContinuousScrollTranslations(vertical);
}

// Runs `build` at once, in the caller's thread. Only exceptions derived from std::exception are
// caught; `name` tells the error report which dialog failed.
void Build(const char* name, const std::function<void()>& build) {
  try {
    build();
  } catch (const std::exception&) {
    ReportFatalError(ClientUIErrorRecord{name, 2});
    ExzoZurevaUI(0);
  }
}

}  // namespace SecondaryDialog
