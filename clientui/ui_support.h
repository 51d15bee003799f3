// Services the client's windows share: displayable texts through the installed text
// overrides, the window manager's close request, the X and toolkit error and warning
// handlers (the warning handler reports charsets the font set misses), placing a shell,
// continuous scrolling and scrolling a list to its highlighted line.
#pragma once

#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "platform/text_range.h"

// The English text's override (or the text), expanded without arguments, in the locale's
// encoding. Conversion and format failures propagate.
std::string UIText(UText english);
// A UTF-8 text from the agent's records in the locale's encoding; the conversion's failure
// propagates.
std::string LocalDisplayText(UText utf8);

// The Athena text widgets' word-character test (`_Xaw_iswalnum`): non-zero when the first byte
// of the character's multibyte form is a letter or a digit in the C library's current locale,
// the one the client chose with setlocale; in ISO 8859-1 accented letters are word characters.
int IsAthenaWordCharacter(wchar_t character);

// The "SystemMenuClose" action: a WM_DELETE_WINDOW request ends the client with status 0.
void OnWindowProtocolMessage(Widget widget, XEvent* event, String* params, Cardinal* count);
int OnXError(Display* display, XErrorEvent* error);
int OnXIOError(Display* display);
void OnXtError(String message);
void InstallWarningHandler(XtAppContext context);
void OnXtWarning(String name, String type, String resourceClass, String defaultText, String* params,
                 Cardinal* count);

// Centres a realised shell on the screen; when windows of the client already lie there, puts it
// where it covers the least of them, so that every window stays in sight.
void PlaceShellOnScreen(Widget shell);

struct ScreenArea {
  int x, y, width, height;
};
// Where a window of `width` by `height` goes among the `taken` areas, framed as a window
// manager frames them: of the centre, the places beside each of them and a cascade from the
// centre, kept on the screen, the one that covers the least of them, the nearest to the
// centre among equals.
ScreenArea PlaceNearCentre(int screenWidth, int screenHeight, int width, int height,
                           const std::vector<ScreenArea>& taken);
void SetContinuousScrollTranslations(Widget scrollBar);
void ScrollListToHighlight(Widget viewport, Widget list);
