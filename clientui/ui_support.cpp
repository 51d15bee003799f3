#include "clientui/ui_support.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xaw/List.h>
#include <X11/Xaw/Scrollbar.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "clientui/client_ui_main.h"
#include "clientui/font_set_selection.h"
#include "clientui/x_application.h"
#include "text/format/format_message.h"
#include "text/strings/local_conversions.h"

namespace {

XtErrorMsgHandler previousWarningHandler = nullptr;

std::string Named(String name, String resourceClass) {
  std::string text = name ? name : "";
  if (resourceClass) text = text + " (" + resourceClass + ")";
  return text;
}

ClientUIErrorRecord WarningRecord(const std::string& local) {
  const AutoUString<UTF8> utf8 = ConvertLocal8BitToUTF8(UText(local));
  return ClientUIErrorRecord{std::string(utf8.begin(), utf8.end()), 1};
}

}  // namespace

std::string UIText(UText english) {
  const AutoUString<UTF8> expanded = FormatText(FormatWithCurrentOverrides(english));
  const AutoUString<Local8Bit> local = ConvertUTF8ToLocal8Bit(expanded.AsUText());
  return std::string(local.begin(), local.end());
}

std::string LocalDisplayText(UText utf8) {
  const AutoUString<Local8Bit> local = ConvertUTF8ToLocal8BitInline(utf8);
  return std::string(local.begin(), local.end());
}

int IsAthenaWordCharacter(wchar_t character) {
  char bytes[MB_LEN_MAX];
  const int length = std::wctomb(bytes, character);
  if (length <= 0) return 0;
  return std::isalnum(static_cast<unsigned char>(bytes[0])) ? 1 : 0;
}

void OnWindowProtocolMessage(Widget widget, XEvent* event, String*, Cardinal*) {
  if (event == nullptr || event->type != ClientMessage) return;
  Display* display = XtDisplay(widget);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", True);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", True);
  if (event->xclient.message_type == protocols &&
      static_cast<Atom>(event->xclient.data.l[0]) == deleteWindow && deleteWindow != None)
    ExzoZurevaUI(0);
}

int OnXError(Display*, XErrorEvent*) { ExzoZurevaUI(-1); }
int OnXIOError(Display*) { ExzoZurevaUI(0); }
void OnXtError(String) { ExzoZurevaUI(-1); }

void InstallWarningHandler(XtAppContext context) {
  // The toolkit's handlers are process-wide: a second application must not chain to itself.
  const XtErrorMsgHandler previous = XtAppSetWarningMsgHandler(context, OnXtWarning);
  if (previous != OnXtWarning) previousWarningHandler = previous;
}

void OnXtWarning(String name, String type, String resourceClass, String defaultText, String* params,
                 Cardinal* count) {
  // Warnings come from the toolkit's C code: nothing may unwind through it.
  try {
    const std::vector<std::string>& missing = FontSetMessages();
    if (!missing.empty()) {
      std::string text = Named(name, nullptr);
      if (resourceClass) {
        text = text + " (" + resourceClass + ") ";
        text += "( missing charsets:";
        for (const std::string& entry : missing) text += " " + entry;
        text += " )";
      }
      SendClientUIErrorMessage(WarningRecord(text));
    }
    if (name != nullptr && std::string(name) == "noFont") {
      ReportFatalError(WarningRecord(Named(name, resourceClass)));
      ExzoZurevaUI(0);
    }
  } catch (const std::exception&) {
    // A text the locale cannot hold is not reported; the warning still goes on.
  }
  if (previousWarningHandler) previousWarningHandler(name, type, resourceClass, defaultText, params, count);
}

namespace {

// The windows the client has placed and not yet destroyed, with the screen area each took.
struct PlacedShell {
  Widget shell;
  ScreenArea area;
};
std::vector<PlacedShell>& PlacedShells() {
  static std::vector<PlacedShell> shells;
  return shells;
}

void ForgetPlacedShell(Widget shell, XtPointer, XtPointer) {
  std::erase_if(PlacedShells(), [shell](const PlacedShell& placed) { return placed.shell == shell; });
}

// What a window takes of the screen once a window manager has framed it: its title bar and
// bottom edge, its side borders, and a small gap.
constexpr int kFrameHeight = 32;
constexpr int kFrameWidth = 8;
constexpr int kCascadeStep = 32;

ScreenArea Framed(const ScreenArea& area) {
  return {area.x, area.y, area.width + kFrameWidth, area.height + kFrameHeight};
}

long OverlapArea(const ScreenArea& a, const ScreenArea& b) {
  const long width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

ScreenArea PlaceNearCentre(int screenWidth, int screenHeight, int width, int height,
                           const std::vector<ScreenArea>& taken) {
  const int lastX = std::max(0, screenWidth - width - kFrameWidth);
  const int lastY = std::max(0, screenHeight - height - kFrameHeight);
  auto OnScreen = [&](int x, int y) { return ScreenArea{std::clamp(x, 0, lastX), std::clamp(y, 0, lastY), width, height}; };
  const int centreX = (screenWidth - width) / 2, centreY = (screenHeight - height) / 2;
  // The centre; beside each open window (below, above, right, left); and the cascade of one
  // step down and right per open window, which keeps the earlier title bars in sight.
  std::vector<ScreenArea> candidates{OnScreen(centreX, centreY)};
  for (const ScreenArea& other : taken) {
    candidates.push_back(OnScreen(centreX, other.y + other.height + kFrameHeight));
    candidates.push_back(OnScreen(centreX, other.y - height - kFrameHeight));
    candidates.push_back(OnScreen(other.x + other.width + kFrameWidth, centreY));
    candidates.push_back(OnScreen(other.x - width - kFrameWidth, centreY));
  }
  for (std::size_t step = 1; step <= taken.size(); ++step) {
    const int offset = kCascadeStep * static_cast<int>(step);
    candidates.push_back(OnScreen(centreX + offset, centreY + offset));
  }
  // The least covered of the open windows wins; of equals, the nearest to the centre.
  auto Covered = [&](const ScreenArea& place) {
    long covered = 0;
    for (const ScreenArea& other : taken) covered += OverlapArea(Framed(place), Framed(other));
    return covered;
  };
  auto Distance = [&](const ScreenArea& place) { return std::abs(place.x - centreX) + std::abs(place.y - centreY); };
  ScreenArea best = candidates.front();
  long bestCovered = Covered(best);
  for (const ScreenArea& place : candidates) {
    const long covered = Covered(place);
    if (covered < bestCovered || (covered == bestCovered && Distance(place) < Distance(best))) {
      best = place;
      bestCovered = covered;
    }
  }
  return best;
}

void PlaceShellOnScreen(Widget shell) {
  Dimension width = 0, height = 0;
  XtVaGetValues(shell, XtNwidth, &width, XtNheight, &height, nullptr);
  Display* display = XtDisplay(shell);
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  const bool known = std::erase_if(PlacedShells(), [shell](const PlacedShell& placed) { return placed.shell == shell; });
  std::vector<ScreenArea> taken;
  for (const PlacedShell& placed : PlacedShells()) taken.push_back(placed.area);
  const ScreenArea place = PlaceNearCentre(screenWidth, screenHeight, width, height, taken);
  XtVaSetValues(shell, XtNx, static_cast<Position>(place.x), XtNy, static_cast<Position>(place.y), nullptr);
  PlacedShells().push_back({shell, place});
  if (!known) XtAddCallback(shell, XtNdestroyCallback, ForgetPlacedShell, nullptr);
}

void SetContinuousScrollTranslations(Widget scrollBar) {
  static XtTranslations translations = nullptr;
  if (translations == nullptr)
    translations = XtParseTranslationTable(
        "#override\n\t\t<Btn1Down>: StartScroll(Continuous) MoveThumb() NotifyThumb()\n"
        "\t\t<Btn3Down>: StartScroll(Continuous) MoveThumb() NotifyThumb()\n"
        "\t\t<Btn1Motion>: MoveThumb() NotifyThumb()\n\t\t<Btn3Motion>: MoveThumb() NotifyThumb()\n");
  XtOverrideTranslations(scrollBar, translations);
}

void ScrollListToHighlight(Widget viewport, Widget list) {
  XawListReturnStruct* current = XawListShowCurrent(list);
  if (current == nullptr) return;
  const int index = current->list_index;
  XtFree(reinterpret_cast<char*>(current));
  int lines = 0;
  XtVaGetValues(list, XtNnumberStrings, &lines, nullptr);
  if (index == XAW_LIST_NONE || lines <= 0) return;
  Widget vertical = XtNameToWidget(viewport, "vertical");
  if (vertical == nullptr) return;
  float fraction = static_cast<float>(index) / static_cast<float>(lines);
  XtCallCallbacks(vertical, XtNjumpProc, &fraction);
}
