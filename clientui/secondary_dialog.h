// The frame the client's smaller windows share: an application shell with a Form, a read-only
// text area or a label, and Command buttons placed under the content; realized, centred and
// registered for the window manager's delete protocol. A failure while one is built is
// reported to the agent under the window's name and ends the client.
#pragma once

#include <functional>
#include <string>

#include <X11/Intrinsic.h>

namespace SecondaryDialog {

Widget CreateShell(const std::string& title);
Widget CreateForm(Widget shell);
Widget CreateTextArea(const char* name, Widget form, Widget above, const std::string& text, int width);
Widget CreateLabel(const char* name, Widget form, Widget above, const std::string& text);
Widget CreateButton(const char* name, Widget form, Widget above, const std::string& label, XtCallbackProc callback,
                    XtPointer data = nullptr);
// Right edge of the button under the right edge of the content.
void PlaceRight(Widget button, Widget content);
// Left of a right-placed neighbour.
void PlaceLeftOf(Widget button, Widget neighbour, Widget content);
// Realize, centre, WM_DELETE_WINDOW, and continuous scrolling on the text area's scroll bar.
void Finish(Widget shell, Widget textArea);
// Runs `build`; any failure reports (2, `name`) and ends the client with 0.
void Build(const char* name, const std::function<void()>& build);
Dimension Width(Widget widget);

}  // namespace SecondaryDialog
