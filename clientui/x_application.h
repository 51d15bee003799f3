// The client's X application: the display, the handlers, the actions and the font set, and
// the one timer that drives the client once a second: it ends the client when the agent's
// pipe has closed, dispatches what the agent sent and what the windows posted, makes the
// hidden window through which another program can ask for the action request window,
// reopens that window when a snooze has run out, and reports forced actions past deadline.
#pragma once

#include <X11/Intrinsic.h>

#include "clientui/client_messages.h"

// Steps up to the timer's registration; false (after nothing) when the display cannot be
// opened and `exitOnFailure` is false, otherwise such a failure ends the client with -1.
bool OpenXApplication(int argc, char** argv, bool exitOnFailure = true);
// OpenXApplication, then the toolkit's main loop.
int RunXApplication(int argc, char** argv);
// Destroys the application context when there is one (the exit path calls it).
void EndXApplication();
XtAppContext ClientAppContext();
Display* ClientDisplay();

// One tick; re-registers itself at the end unless it ended the client.
void OnUITimer(XtPointer closure, XtIntervalId* id);
void OnHiddenWindowEvent(Widget widget, XtPointer closure, XEvent* event, Boolean* continueDispatch);

// Queues the error twice, then waits up to 300 s for the writer to send it.
void ReportFatalError(const ClientUIErrorRecord& record);
// The toolkit's default font set for the display, chosen to cover the locale's charsets.
void SelectFontSet();
