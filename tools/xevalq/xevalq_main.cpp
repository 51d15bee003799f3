// xEvalq's start-up, its window and the callbacks and actions the window runs. The widgets
// live as long as the process; callbacks reach them through the window state below.
#include "tools/xevalq/xevalq_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "crypto/crypto_module.h"
#include "platform/files/file_error.h"
#include "platform/files/shared_temporary_file.h"
#include "platform/local_text.h"
#include "platform/system_paths.h"
#include "query/eval_context.h"
#include "query/expression_message_maker.h"
#include "query/query_tool.h"
#include "tools/evalq/tool_startup.h"
#include "tools/xevalq/query_files.h"

// The X headers after the project's: their macros (None, Status, Bool) break headers read after them.
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Dialog.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/MultiSrc.h>
#include <X11/Xaw/Text.h>

#include "clientui/font_set_selection.h"

namespace {

const char kQueryAreaStart[] = "Q: ";
const char kFileNamePrefix[] = "filename: ";
constexpr std::size_t kFileNamePrefixLength = sizeof kFileNamePrefix - 1;

// The window manager's close reaches the shell as a message; Ctrl+Q in the query area drops
// the answers.
const char kTranslations[] =
    "#override\n"
    "\t\t<Message>WM_PROTOCOLS:  SystemMenuClose()\n"
    "\t\tCtrl<Key>Q: Eval_Q()\n";
// Given to the evaluate button and installed on the query area.
const char kAccelerators[] =
    "#override\n"
    "\t\tCtrl<Key>T:\tEval_T()\n"
    "\t\tCtrl<Key>A:\tEval_A()\n";

struct WindowState {
  XtAppContext application = nullptr;
  Widget toplevel = nullptr;
  Widget form = nullptr;
  Widget quit = nullptr;
  Widget evaluate = nullptr;
  Widget queryArea = nullptr;
  Widget fileName = nullptr;
};
WindowState window;

struct EvaluationOptions {
  bool answer;
  bool time;
  bool reportErrors;
};
constexpr EvaluationOptions kQuestionsOnly{false, false, false};
constexpr EvaluationOptions kAnswers{true, false, true};
constexpr EvaluationOptions kAnswersAndTimes{true, true, true};
constexpr EvaluationOptions kButtonOptions{true, false, true};

XtPointer OptionsData(const EvaluationOptions& options) {
  return const_cast<EvaluationOptions*>(&options);
}

void PopdownCallback(Widget, XtPointer clientData, XtPointer) { XtDestroyWidget(static_cast<Widget>(clientData)); }

// A popup of its own for each failure, until its Ok is pressed.
void ShowErrorPopup(const std::string& message) {
  Widget shell = XtCreatePopupShell("xEvalq", transientShellWidgetClass, window.toplevel, nullptr, 0);
  Widget dialog = XtVaCreateManagedWidget("messagebox", dialogWidgetClass, shell, XtNlabel, message.c_str(), nullptr);
  Widget ok = XtVaCreateManagedWidget("Ok", commandWidgetClass, dialog, XtNlabel, "Ok", nullptr);
  XtAddCallback(ok, XtNcallback, PopdownCallback, shell);
  XtPopup(shell, XtGrabNone);
}

// `detail`, when given, goes on a line of its own below the text.
void ShowProcessingErrorPopup(const std::string& detail = {}) {
  ShowErrorPopup(detail.empty() ? "Error processing temporary file." : "Error processing temporary file.\n" + detail);
}

void SetQueryAreaText(const std::string& text) { XtVaSetValues(window.queryArea, XtNstring, text.c_str(), nullptr); }

// Open's loading: a file that cannot be read leaves the query area as it was and says why in a
// popup, the name and the system's reason as evalq prints them; the field is already cut back.
void LoadFileIntoQueryArea(const FileLocation& location, const std::string& name) {
  std::string text;
  try {
    text = ReadQueryText(location);
  } catch (const FileIOError& failure) {
    ShowErrorPopup(name + ": " + std::strerror(failure.Code()));
    return;
  } catch (const std::exception&) {
    ShowErrorPopup(name + ": cannot be read");
    return;
  }
  SetQueryAreaText(text);
}

enum class Evaluation { Loaded, QuestionsNotWritten, Failed };

// The temporary files could not be made: names the folder and the system's reason.
struct TemporaryFolderFailure {
  std::string text;
};

// A temporary file of the folder, or TemporaryFolderFailure. The failure keeps no reason of
// the system's, so the folder is asked for one.
SharedTemporaryFile TemporaryFileIn(const FileLocation& folder) {
  try {
    return SharedTemporaryFile(folder);
  } catch (const std::exception&) {
    const std::string path = folder.NativePath();
    const bool usable = ::access(path.c_str(), W_OK | X_OK) == 0;
    throw TemporaryFolderFailure{path + ": " + (usable ? std::string("no file can be made there") : std::strerror(errno))};
  }
}

Evaluation EvaluateQueryArea(const EvaluationOptions& options) {
  const FileLocation folder(SystemPaths::Map("/tmp"));
  const SharedTemporaryFile questions = TemporaryFileIn(folder);
  const SharedTemporaryFile answers = TemporaryFileIn(folder);
  char* text = nullptr;
  XtVaGetValues(window.queryArea, XtNstring, &text, nullptr);
  if (!text) return Evaluation::QuestionsNotWritten;
  try {
    WriteQuestionFile(questions.Location(), UText(text));
  } catch (const std::exception&) {
    // A full file system, say: nothing was evaluated and the query area stays as it is.
    return Evaluation::QuestionsNotWritten;
  }
  if (!QueryTool::EvaluateQuestionsFromFile(questions.Location(), answers.Location(), options.reportErrors,
                                            options.time, options.answer, false)) {
    return Evaluation::Failed;
  }
  SetQueryAreaText(ReadQueryText(answers.Location()));
  return Evaluation::Loaded;
}

void EvaluateCallback(Widget, XtPointer clientData, XtPointer) {
  const EvaluationOptions& options = clientData ? *static_cast<const EvaluationOptions*>(clientData) : kButtonOptions;
  Evaluation outcome;
  try {
    outcome = EvaluateQueryArea(options);
  } catch (const TemporaryFolderFailure& failure) {
    ShowProcessingErrorPopup(failure.text);
    return;
  } catch (const std::exception&) {
    outcome = Evaluation::Failed;
  }
  if (outcome == Evaluation::Failed) ShowProcessingErrorPopup();
}

void EvalQAction(Widget widget, XEvent*, String*, Cardinal*) {
  EvaluateCallback(widget, OptionsData(kQuestionsOnly), nullptr);
}
void EvalAAction(Widget widget, XEvent*, String*, Cardinal*) { EvaluateCallback(widget, OptionsData(kAnswers), nullptr); }
void EvalTAction(Widget widget, XEvent*, String*, Cardinal*) {
  EvaluateCallback(widget, OptionsData(kAnswersAndTimes), nullptr);
}

[[noreturn]] void LeaveProgram() {
  XtDestroyApplicationContext(window.application);
  std::exit(0);
}

void QuitCallback(Widget, XtPointer, XtPointer) { LeaveProgram(); }

void SystemMenuCloseAction(Widget widget, XEvent* event, String*, Cardinal*) {
  Display* display = XtDisplay(widget);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", True);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", True);
  if (event->type != ClientMessage || event->xclient.message_type != protocols ||
      static_cast<Atom>(event->xclient.data.l[0]) != deleteWindow) {
    return;
  }
  if (window.toplevel) LeaveProgram();
}

void NothingAction(Widget, XEvent*, String*, Cardinal*) {}

void OpenFileCallback(Widget, XtPointer, XtPointer) {
  Widget source = nullptr;
  XtVaGetValues(window.fileName, XtNtextSource, &source, nullptr);
  char* text = nullptr;
  XtVaGetValues(source, XtNstring, &text, nullptr);
  if (!text || std::strlen(text) <= kFileNamePrefixLength ||
      std::strncmp(text, kFileNamePrefix, kFileNamePrefixLength) != 0) {
    return;
  }
  const std::string name(text + kFileNamePrefixLength);
  const XawTextPosition end = XawTextSourceScan(source, 0, XawstAll, XawsdRight, 1, True);
  wchar_t nothing = 0;
  XawTextBlock empty{0, 0, reinterpret_cast<char*>(&nothing), XawFmtWide};
  XawTextReplace(window.fileName, kFileNamePrefixLength, end, &empty);
  XtVaSetValues(window.fileName, XtNinsertPosition, static_cast<XawTextPosition>(kFileNamePrefixLength),
                XtNdisplayPosition, static_cast<XawTextPosition>(0), nullptr);
  LoadFileIntoQueryArea(FileLocation(LocalText::Local8BitToUTF8(UText(name))), name);
}

// Edits of the file name load nothing: Open does that, so a half-typed name is never read.
void FileNameChangedCallback(Widget, XtPointer, XtPointer) {}

XtActionsRec actionTable[] = {
    {const_cast<String>("Eval_Q"), EvalQAction},
    {const_cast<String>("Eval_A"), EvalAAction},
    {const_cast<String>("Eval_T"), EvalTAction},
    {const_cast<String>("SystemMenuClose"), SystemMenuCloseAction},
    {const_cast<String>("Nothing"), NothingAction},
};

void CreateWindow(XtAccelerators accelerators, XtTranslations translations) {
  window.form = XtVaCreateManagedWidget("form", formWidgetClass, window.toplevel, nullptr);
  window.quit = XtVaCreateManagedWidget("quit", commandWidgetClass, window.form, XtNlabel, "Quit", nullptr);
  XtAddCallback(window.quit, XtNcallback, QuitCallback, nullptr);
  window.evaluate = XtVaCreateManagedWidget("evalq", commandWidgetClass, window.form, XtNlabel, "EvalQ",
                                            XtNfromHoriz, window.quit, XtNaccelerators, accelerators, nullptr);
  XtAddCallback(window.evaluate, XtNcallback, EvaluateCallback, nullptr);
  window.queryArea = XtVaCreateManagedWidget(
      "text", asciiTextWidgetClass, window.form, XtNfromVert, window.evaluate, XtNtype, XawAsciiString, XtNwidth,
      400, XtNheight, 500, XtNstring, kQueryAreaStart, XtNscrollHorizontal, XawtextScrollAlways, XtNscrollVertical,
      XawtextScrollAlways, XtNeditType, XawtextEdit, XtNinternational, True, nullptr);
  XtOverrideTranslations(window.queryArea, translations);
  Widget open = XtVaCreateManagedWidget("open", commandWidgetClass, window.form, nullptr);
  window.fileName = XtVaCreateManagedWidget(
      "filename", asciiTextWidgetClass, window.form, XtNfromHoriz, window.evaluate, XtNtype, XawAsciiString,
      XtNstring, kFileNamePrefix, XtNwidth, 200, XtNeditType, XawtextEdit, XtNinsertPosition,
      static_cast<XawTextPosition>(kFileNamePrefixLength), XtNinternational, True, nullptr);
  Widget source = nullptr;
  XtVaGetValues(window.fileName, XtNtextSource, &source, nullptr);
  XtVaSetValues(open, XtNfromHoriz, window.fileName, nullptr);
  XtAddCallback(open, XtNcallback, OpenFileCallback, nullptr);
  XtVaSetValues(source, XtNdataCompression, False, nullptr);
  XtAddCallback(source, XtNcallback, FileNameChangedCallback, nullptr);
  XtInstallAccelerators(window.queryArea, window.evaluate);
}

// Only the module's own failures come back as false; anything else it raises ends start-up
// with the one line xEvalq prints for it.
bool StartCryptoModule(const MastheadStartUpRead& masthead) {
  try {
    return InitializeCryptoModule(masthead, nullptr, 65535);
  } catch (...) {
    std::fputs("Unexpected exception from RefreshFipsModeFromConfiguration.", stderr);
    return false;
  }
}

int RunXEvalq(int argc, char** argv) {
  RecordToolProcess(argc > 0 ? argv[0] : "xEvalq");
  ToolStartOptions options;
  options.announceEveryMasthead = false;
  options.allowUTF8Override = false;
  const std::unique_ptr<MastheadStartUpRead> masthead = PrepareToolProcess(options);
  if (!masthead || !StartCryptoModule(*masthead)) return -1;
  ExpressionMessageMaker::AddHostApplicationEntry();
  if (std::getenv("EVALQSlotCensusFilePath")) {
    // Each evaluation makes a context of this kind.
    EvalContext context;
    context.FillHostTables(true);
    WriteSlotCensusIfRequested(context);
  }

  XtSetLanguageProc(nullptr, nullptr, nullptr);
  window.toplevel = XtOpenApplication(&window.application, "evalq", nullptr, 0, &argc, argv, nullptr,
                                      applicationShellWidgetClass, nullptr, 0);
  XtAppAddActions(window.application, actionTable, XtNumber(actionTable));
  XtAccelerators accelerators = XtParseAcceleratorTable(kAccelerators);
  XtTranslations translations = XtParseTranslationTable(kTranslations);

  CreateWindow(accelerators, translations);
  SelectFontSet(XtDisplay(window.toplevel));

  XtRealizeWidget(window.toplevel);
  XtOverrideTranslations(window.toplevel, translations);
  Atom deleteWindow = XInternAtom(XtDisplay(window.toplevel), "WM_DELETE_WINDOW", False);
  XSetWMProtocols(XtDisplay(window.toplevel), XtWindow(window.toplevel), &deleteWindow, 1);
  XtAppMainLoop(window.application);
  return 0;
}

}  // namespace

int XEvalqMain(int argc, char** argv) {
  return RunReportingFailure([&] { return RunXEvalq(argc, argv); });
}
