// Services the client's windows share: displayable texts through the installed text
// overrides, the window manager's close request, the X and toolkit error and warning
// handlers (the warning handler reports charsets the font set misses), centring a shell,
// continuous scrolling and scrolling a list to its highlighted line.
#pragma once

#include <string>

#include <X11/Intrinsic.h>

#include "platform/text_range.h"

// The English text's override (or the text), expanded without arguments, in the locale's
// encoding. Conversion and format failures propagate.
std::string UIText(UText english);
// A UTF-8 text from the agent's records in the locale's encoding; the conversion's failure
// propagates.
std::string LocalDisplayText(UText utf8);

// The "SystemMenuClose" action: a WM_DELETE_WINDOW request ends the client with status 0.
void OnWindowProtocolMessage(Widget widget, XEvent* event, String* params, Cardinal* count);
int OnXError(Display* display, XErrorEvent* error);
int OnXIOError(Display* display);
void OnXtError(String message);
void InstallWarningHandler(XtAppContext context);
void OnXtWarning(String name, String type, String resourceClass, String defaultText, String* params,
                 Cardinal* count);

void CenterShellOnScreen(Widget shell);
void SetContinuousScrollTranslations(Widget scrollBar);
void ScrollListToHighlight(Widget viewport, Widget list);
