#include "clientui/x_application.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xresource.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <vector>

#include "clientui/client_state.h"
#include "clientui/client_ui_main.h"
#include "clientui/font_set_selection.h"
#include "clientui/incoming_dispatch.h"
#include "clientui/text_overrides.h"
#include "clientui/ui_support.h"
#include "platform/threads/sleep.h"
#include "text/strings/local_conversions.h"

namespace {

constexpr unsigned long kTickMilliseconds = 1000;
constexpr std::int64_t kForcedHorizon = 300'000'000;
constexpr int kFatalReportSeconds = 300;

XtAppContext appContext = nullptr;
Display* display = nullptr;
Widget hiddenWindow = nullptr;

void DoNothing(Widget, XEvent*, String*, Cardinal*) {}

// The C or POSIX locale in its plain character set; a UTF-8 codeset counts as a locale of its
// own whatever the name's language part.
bool LocaleIsPlain(const char* name) {
  const bool plainName = name == nullptr || *name == '\0' || std::strcmp(name, "C") == 0 ||
                         std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0;
  return plainName && !LocaleIsUTF8();
}

void MakeHiddenWindow() {
  Arg args[3];
  XtSetArg(args[0], XtNwidth, 32);
  XtSetArg(args[1], XtNheight, 32);
  XtSetArg(args[2], XtNmappedWhenManaged, False);
  hiddenWindow = XtAppCreateShell("TVKClientUIHiddenWindow", nullptr, applicationShellWidgetClass, display, args, 3);
  XtRealizeWidget(hiddenWindow);
  XtInsertEventHandler(hiddenWindow, NoEventMask, True, OnHiddenWindowEvent, nullptr, XtListHead);
}

// The forced requests past their deadline go to the agent as taken; a deadline within the
// next five minutes keeps the window's texts fresh.
void ReportForcedDeadlines(ClientUIState& state) {
  const std::int64_t now = ClientNow();
  const std::int64_t horizon = now + kForcedHorizon;
  bool refresh = false;
  for (auto request = state.pendingRequests.begin(); request != state.pendingRequests.end();) {
    if (!request->forceRun || !request->deadline) {
      ++request;
      continue;
    }
    const std::int64_t deadline = request->deadline->ToMicroseconds();
    if (now > deadline) {
      ActionTakenRecord taken;
      taken.id = request->id;
      taken.originator = "ClientUI";
      SendActionTaken(taken);
      request = state.pendingRequests.erase(request);
      refresh = true;
      continue;
    }
    if (deadline < horizon) refresh = true;
    ++request;
  }
  if (refresh) TheClientWindows().RefreshActionRequests();
}

void Tick() {
  if (TheAgentPipe != nullptr && TheAgentPipe->IsClosed()) ExzoZurevaUI(0);
  ProcessIncomingMessages();
  TheClientWindows().ExecuteUICommands();
  if (!InitializationReceived) return;
  ClientUIState& state = TheClientUIState();
  if (state.hiddenWindowPending) {
    state.hiddenWindowPending = false;
    MakeHiddenWindow();
  }
  if (state.nextReminderTime < ClientNow() && !state.pendingRequests.empty())
    TheClientWindows().ShowActionRequests(state.remindInterval, state.nextReminderTime, state.allowSnooze);
  TheClientWindows().CloseExpiredMessages();
  if (!state.quietMode) ReportForcedDeadlines(state);
}

}  // namespace

XtAppContext ClientAppContext() { return appContext; }
Display* ClientDisplay() { return display; }

void EndXApplication() {
  if (appContext == nullptr) return;
  XtAppContext context = appContext;
  appContext = nullptr;
  display = nullptr;
  XtDestroyApplicationContext(context);
}

bool OpenXApplication(int argc, char** argv, bool exitOnFailure) {
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIOError);
  ClientUIState& state = TheClientUIState();
  if (state.localeInUse) XtSetLanguageProc(nullptr, nullptr, nullptr);
  XtToolkitInitialize();
  appContext = XtCreateApplicationContext();
  InstallWarningHandler(appContext);
  display = XtOpenDisplay(appContext, nullptr, nullptr, "XTVKClientUI", nullptr, 0, &argc, argv);
  if (display == nullptr) {
    if (exitOnFailure) ExzoZurevaUI(-1);
    EndXApplication();
    return false;
  }
  if (state.localeInUse && LocaleIsPlain(std::setlocale(LC_CTYPE, nullptr))) {
    state.localeInUse = false;
    RemoveTextOverrides();
  }
  SelectFontSet();
  XtAppSetErrorHandler(appContext, OnXtError);
  static XtActionsRec actions[] = {{const_cast<char*>("SystemMenuClose"), OnWindowProtocolMessage},
                                   {const_cast<char*>("Nothing"), DoNothing}};
  XtAppAddActions(appContext, actions, XtNumber(actions));
  XtAppAddTimeOut(appContext, kTickMilliseconds, OnUITimer, nullptr);
  return true;
}

int RunXApplication(int argc, char** argv) {
  OpenXApplication(argc, argv);
  XtAppMainLoop(appContext);
  return 0;
}

void OnUITimer(XtPointer, XtIntervalId*) {
  // No exception may unwind through the toolkit; the next tick comes whatever this one did.
  try {
    Tick();
  } catch (const std::exception&) {
  }
  if (appContext != nullptr) XtAppAddTimeOut(appContext, kTickMilliseconds, OnUITimer, nullptr);
}

void OnHiddenWindowEvent(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event != nullptr && event->type == ClientMessage && std::memcmp(event->xclient.data.b, "open", 4) == 0)
    PostUICommand(UICommandTypes::kOpenRequests, 0, 0, 0, 0);
}

void ReportFatalError(const ClientUIErrorRecord& record) {
  SendClientUIErrorMessage(record);
  SendClientUIErrorMessage(record);
  for (int second = 0; second < kFatalReportSeconds && !OutgoingMessageQueue().IsEmpty(); ++second)
    SleepMilliseconds(1000);
}

void SelectFontSet() {
  XrmDatabase database = XtDatabase(display);
  const FontSetChoice choice = ChooseFontSet(display, database);
  if (choice.pattern.empty()) return;
  XrmPutStringResource(&database, "XtDefaultFontSet", choice.pattern.c_str());
  // The best fit may still miss charsets: they stay on the list for the warning handler.
  std::vector<std::string>& report = FontSetMessages();
  if (choice.fewestMissing == 0 || !report.empty()) return;
  char** missing = nullptr;
  int count = 0;
  char* defaultText = nullptr;
  XFontSet fontSet = XCreateFontSet(display, choice.pattern.c_str(), &missing, &count, &defaultText);
  if (count > 0) report.push_back("Search font type: " + choice.pattern);
  for (int i = 0; i < count; ++i) report.emplace_back(missing[i]);
  if (missing) XFreeStringList(missing);
  if (fontSet) XFreeFontSet(display, fontSet);
}
