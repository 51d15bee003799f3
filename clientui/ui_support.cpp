#include "clientui/ui_support.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xaw/List.h>
#include <X11/Xaw/Scrollbar.h>

#include <string>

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

void CenterShellOnScreen(Widget shell) {
  Dimension width = 0, height = 0;
  XtVaGetValues(shell, XtNwidth, &width, XtNheight, &height, nullptr);
  Display* display = XtDisplay(shell);
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  const auto x = static_cast<Position>((screenWidth - static_cast<int>(width)) / 2);
  const auto y = static_cast<Position>((screenHeight - static_cast<int>(height)) / 2);
  XtVaSetValues(shell, XtNx, x, XtNy, y, nullptr);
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
