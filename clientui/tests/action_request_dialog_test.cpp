/*
 * Drives the client's request window and its companion dialogs inside the test process, on a
 * virtual X display, and checks widget resources, shared dialog state and the documents queued for
 * the agent. A test fills the global pending list or queues an agent document, then lets the
 * client show it and clicks with xdotool. Those clicks reach the toolkit only while the fixture
 * pumps X events, and the commands that callbacks post wait until the test runs the command queue.
 * The display and the X application last for the whole suite, while the client's global state is
 * reset around each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "clientui/tests/client_test_support.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/peer.h"
#include "testsupport/virtual_display.h"

// The X headers last: their macros (None, Status) would break the others.
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/List.h>

#include "clientui/action_request_dialog.h"
#include "clientui/confirmation_dialog.h"
#include "clientui/action_details_dialog.h"
#include "clientui/ui_command_executor.h"
#include "clientui/message_dialog.h"
#include "clientui/quiet_mode_dialog.h"
#include "clientui/client_windows.h"
#include "clientui/x_application.h"

namespace {

// Cancellable, with no deadline, preview or pre-action message, so a test adds just the property
// it is about. An empty title is allowed and makes a request that the window does not list.
ActionRequestRecord Request(std::uint64_t id, const std::string& title) {
  ActionRequestRecord request;
  request.id = id;
  request.title = title;
  request.shortDescription = "About " + title;
  request.cancellable = true;
  return request;
}

// Counts from the system clock in microseconds, with a zero zone offset. Four minutes, for
// example, adds 4 * 60'000'000 = 240'000'000.
std::optional<DateTime> InMinutes(double minutes) {
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return DateTime::FromMicroseconds(now + static_cast<std::int64_t>(minutes * 60'000'000), ZoneOffset{});
}

// The string XtVaGetValues hands back still belongs to the widget, so it is copied here and must
// not be freed. A null label reads as empty.
std::string Label(Widget widget) {
  String label = nullptr;
  XtVaGetValues(widget, XtNlabel, &label, nullptr);
  return label ? label : "";
}
// XtIsSensitive is true only if the widget and its ancestors are all sensitive, so a control
// inside a disabled parent counts as insensitive too.
bool Sensitive(Widget widget) { return XtIsSensitive(widget); }
bool Mapped(Widget widget) {
  // Xt writes through this pointer with the size of the resource, so the variable has to be a
  // Boolean and not a C++ bool. The resource tells whether the toolkit maps the widget when it is
  // managed, not what the server shows now; MapState below asks the server.
  Boolean mapped = False;
  XtVaGetValues(widget, XtNmappedWhenManaged, &mapped, nullptr);
  return mapped;
}

class ActionRequestWindow : public ::testing::Test {
 protected:
  // One application for the suite: the text widgets keep per-display state of their own in the
  // library, which a second display in the same process would meet.
  static void SetUpTestSuite() {
    // The server has to run and DISPLAY has to name it before the application opens its
    // connection.
    display = new VirtualDisplay();
    ::setenv("DISPLAY", display->Name().c_str(), 1);
    // A writable array, because argv takes char*, and static so that the name outlives this
    // function.
    static char program[] = "clientui_tests";
    char* argv[] = {program, nullptr};
    // The result is kept rather than asserted here, so that SetUp can fail each test with a clear
    // message when there is no display.
    opened = OpenXApplication(1, argv, false);
  }
  static void TearDownTestSuite() {
    // The application goes first, while the server it is connected to still runs.
    EndXApplication();
    delete display;
    display = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(opened) << "no X server or display";
    ResetClient();
    TheActionRequestDialog() = ActionRequestDialogState{};
    SetClientWindows(&TheDialogWindows());
    // Set by hand, since none of these tests queues an initialization document.
    InitializationReceived = true;
  }
  void TearDown() override {
    ActionRequestDialog::Destroy();
    ConfirmationDialog::Destroy();
    ActionDetailsDialog::Destroy();
    QuietModeDialog::Destroy();
    while (!OpenMessageDialogs().empty()) MessageDialog::Close(OpenMessageDialogs().front().id);
    ResetTakeAll();
    // Handles the events left by the windows just closed before the state they belong to is
    // replaced below.
    Pump(2);
    TheActionRequestDialog() = ActionRequestDialogState{};
    ResetClient();
  }
  // Replaces the pending list instead of adding to it. The interval is in microseconds, so the
  // default is five minutes.
  void Open(std::vector<ActionRequestRecord> requests, std::int64_t remindInterval = 300'000'000) {
    TheClientUIState().pendingRequests = std::move(requests);
    ActionRequestDialog::Show(remindInterval, true);
    Pump();
  }
  // Handles the X events that are there, and those that a short wait brings.
  void Pump(int rounds = 10) {
    for (int i = 0; i < rounds; ++i) {
      // XSync sends the buffered requests and waits until the server has handled them, so the
      // events they cause are already queued when the loop looks. The X event mask keeps Xt timers
      // out of this loop. Ten rounds take at least 100 ms, which gives an outside program's input
      // time to arrive.
      XSync(ClientDisplay(), False);
      while (XtAppPending(ClientAppContext()) & XtIMXEvent) XtAppProcessEvent(ClientAppContext(), XtIMXEvent);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A click by xdotool in the middle of the widget, or at (`left`, `y`) pixels from its corner.
  void Click(Widget widget, int y = -1, int left = -1) {
    Dimension width = 0, height = 0;
    XtVaGetValues(widget, XtNwidth, &width, XtNheight, &height, nullptr);
    // The server's view of the window: the toolkit's own offsets miss the viewport's clip.
    int x = 0, top = 0;
    // XTranslateCoordinates needs somewhere to store the child window, though nothing here reads
    // it.
    Window child = 0;
    XTranslateCoordinates(ClientDisplay(), XtWindow(widget), DefaultRootWindow(ClientDisplay()),
                          left < 0 ? width / 2 : left, y < 0 ? height / 2 : y, &x, &top, &child);
    // The press passes through the server like a user's, so an insensitive widget ignores it just
    // as it would in real use. This is why a test can click a disabled button and expect no
    // command.
    display->Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(top) + " click 1");
    Pump(20);
  }
  // The lines follow each other from the list's top margin, one font height and the row
  // spacing apart; a click right of a line's text hits no line.
  void ClickLine(int line) {
    Widget list = TheActionRequestDialog().actionList;
    Dimension internalHeight = 0, rowSpacing = 0;
    XFontStruct* font = nullptr;
    XtVaGetValues(list, XtNinternalHeight, &internalHeight, XtNrowSpacing, &rowSpacing, XtNfont, &font, nullptr);
    ASSERT_NE(font, nullptr);
    const int rowHeight = font->max_bounds.ascent + font->max_bounds.descent + rowSpacing;
    Click(list, internalHeight + rowHeight * line + rowHeight / 2, 8);
  }
  std::vector<std::string> SnoozeTexts() {
    std::vector<std::string> texts;
    for (const SnoozeChoice& choice : TheActionRequestDialog().snoozeChoices) texts.push_back(choice.text);
    return texts;
  }

  static VirtualDisplay* display;
  static bool opened;
};
VirtualDisplay* ActionRequestWindow::display = nullptr;
bool ActionRequestWindow::opened = false;

TEST_F(ActionRequestWindow, ListsTitledRequestsWithTheirDeadlines) {
  ActionRequestRecord dated = Request(1, "Dated");
  dated.deadline = InMinutes(120);
  Open({dated, Request(2, ""), Request(3, "Plain")});
  const ActionRequestDialogState& state = TheActionRequestDialog();
  ASSERT_TRUE(ActionRequestDialog::IsOpen());
  // Three requests are pending but two are counted: the one with the empty title gets no line.
  EXPECT_EQ(Label(state.heading), "There are 2 pending actions.");
  ASSERT_EQ(state.lineTexts.size(), 2u);
  EXPECT_TRUE(state.lineTexts[0].starts_with("Dated  --  ")) << state.lineTexts[0];
  EXPECT_EQ(state.lineTexts[1], "Plain");
  // Maps a line to its request's ID. The skipped request leaves a gap, so a line number cannot
  // stand in for a position in the pending list.
  EXPECT_EQ(state.lineIds, (std::vector<std::uint64_t>{1, 3}));

  // The state was taken by reference, so the checks below see what Refresh changes without
  // fetching it again.
  TheClientUIState().pendingRequests = {Request(2, ""), Request(3, "Plain")};
  ActionRequestDialog::Refresh();
  EXPECT_EQ(Label(state.heading), "There is 1 pending action.");
  TheClientUIState().pendingRequests.clear();
  ActionRequestDialog::Refresh();
  EXPECT_EQ(Label(state.heading), "There are no pending actions.");
  // With nothing to snooze the button becomes the way out of the window, which is why it alone
  // stays sensitive.
  EXPECT_EQ(Label(state.snoozeButton), "Close");
  for (Widget widget : {state.takeAllButton, state.takeButton, state.cancelButton, state.snoozeList})
    EXPECT_FALSE(Sensitive(widget));
  EXPECT_TRUE(Sensitive(state.snoozeButton));
}

TEST_F(ActionRequestWindow, SnoozeChoicesAndTheirPreselection) {
  // Intervals are in microseconds: 2'700'000'000 is 45 minutes and selects that very choice, while
  // 450'000'000 is seven and a half minutes and is expected to land on five. A deadline adds two
  // choices, 17 + 2 = 19.
  const struct {
    bool deadline;
    std::int64_t interval;
    std::size_t count;
    std::string preselected;
  } cases[] = {
      {false, 300'000'000, 17, "in 5 minutes"},  {true, 300'000'000, 19, "in 5 minutes"},
      {false, 2'700'000'000, 17, "in 45 minutes"}, {true, 450'000'000, 19, "in 5 minutes"},
  };
  for (const auto& c : cases) {
    // Each case needs a window built afresh, so that neither the choices nor the preselection of
    // the case before carry over.
    ActionRequestDialog::Destroy();
    ActionRequestRecord request = Request(1, "One");
    if (c.deadline) request.deadline = InMinutes(600);
    Open({request}, c.interval);
    const ActionRequestDialogState& state = TheActionRequestDialog();
    ASSERT_EQ(state.snoozeChoices.size(), c.count) << c.interval;
    if (c.deadline) {
      // The choices relative to the deadline come before those counted from now, so they shift the
      // index of the others by two.
      EXPECT_EQ(SnoozeTexts()[0], "15 minutes before deadline");
      EXPECT_EQ(SnoozeTexts()[1], "5 minutes before deadline");
    }
    EXPECT_EQ(SnoozeTexts()[c.count - 1], "in 5 days");
    // Stops here on -1, which the cast to size_t below would turn into a huge index.
    ASSERT_GE(state.snoozeIndex, 0);
    EXPECT_EQ(SnoozeTexts()[static_cast<std::size_t>(state.snoozeIndex)], c.preselected) << c.interval;
    // The stored index and the line the widget highlights are separate, so both are compared.
    // XawListShowCurrent allocates its result, which the caller has to release with XtFree.
    XawListReturnStruct* highlighted = XawListShowCurrent(state.snoozeList);
    EXPECT_EQ(highlighted->list_index, state.snoozeIndex);
    XtFree(reinterpret_cast<char*>(highlighted));
    EXPECT_TRUE(Sensitive(state.snoozeButton));
  }
  // A deadline under five minutes away: no snoozing, whatever the setting.
  ActionRequestDialog::Destroy();
  ActionRequestRecord soon = Request(1, "Soon");
  soon.deadline = InMinutes(4);
  Open({soon});
  EXPECT_FALSE(Sensitive(TheActionRequestDialog().snoozeButton));
  EXPECT_FALSE(Sensitive(TheActionRequestDialog().snoozeList));
}

// The snooze list's room holds whole lines, as many as the action list's: its lines are those
// the list lays out, one row height each below its top margin.
TEST_F(ActionRequestWindow, TheSnoozeListShowsWholeLines) {
  Open({Request(1, "One")});
  const ActionRequestDialogState& state = TheActionRequestDialog();
  Dimension listHeight = 0, internalHeight = 0, viewportHeight = 0;
  int lines = 0;
  XtVaGetValues(state.snoozeList, XtNheight, &listHeight, XtNinternalHeight, &internalHeight, XtNnumberStrings, &lines,
                nullptr);
  XtVaGetValues(state.snoozeViewport, XtNheight, &viewportHeight, nullptr);
  // Also keeps the division below from meeting zero lines.
  ASSERT_EQ(lines, 17);
  // The margin counts at the top and at the bottom. A list 276 pixels high with margins of 2 and
  // 17 lines gives 272 / 17 = 16 a row, and the viewport for six rows must then be 6 * 16 + 4 =
  // 100 pixels high.
  const int row = (listHeight - 2 * internalHeight) / lines;
  ASSERT_GT(row, 0);
  EXPECT_EQ((listHeight - 2 * internalHeight) % lines, 0) << "the list's lines are one row height each";
  EXPECT_EQ(viewportHeight, 6 * row + 2 * internalHeight);
}

TEST_F(ActionRequestWindow, TheSelectionDecidesTheControls) {
  // An ID wider than 32 bits, with 1 in the high half and 2 in the low one, to show that a command
  // carries both halves.
  ActionRequestRecord fixed = Request(0x100000002, "Fixed");
  fixed.cancellable = false;
  ActionRequestRecord previewed = Request(7, "Previewed");
  previewed.preview = "copy a b";
  Open({fixed, previewed});
  const ActionRequestDialogState& state = TheActionRequestDialog();
  // One request with a preview is enough to show the button, even before a selection. Whether it
  // can be pressed depends on the selected request.
  EXPECT_TRUE(Mapped(state.detailsButton));
  EXPECT_FALSE(Sensitive(state.takeButton));
  EXPECT_EQ(Label(state.takeButton), "Take Actions");

  // Take without a selection does nothing.
  Click(state.takeButton);
  EXPECT_TRUE(TakeCommandTypes().empty());
  EXPECT_TRUE(state.enabled);

  ClickLine(0);
  ASSERT_EQ(state.selectedIndex, 0);
  EXPECT_EQ(Label(state.heading), "Fixed");
  EXPECT_EQ(Label(state.takeButton), "Take Action");
  EXPECT_TRUE(Sensitive(state.takeButton));
  EXPECT_FALSE(Sensitive(state.cancelButton)) << "not cancellable";
  EXPECT_FALSE(Sensitive(state.detailsButton)) << "no preview";

  ClickLine(1);
  ASSERT_EQ(state.selectedIndex, 1);
  EXPECT_TRUE(Sensitive(state.cancelButton));
  EXPECT_TRUE(Sensitive(state.detailsButton));

  ClickLine(0);
  Click(state.takeButton);
  UICommandList commands;
  // Takes the command out without running it, so its fields can be read and the window stays in
  // the disabled state that posting it caused.
  UICommandQueue().TakeAll(commands);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands.front()->type, 4);
  // 0x100000002 splits into 0x100000002 >> 32 = 1 and the low 32 bits = 2.
  EXPECT_EQ(commands.front()->a, 1) << "the high half first";
  EXPECT_EQ(commands.front()->b, 2);
  EXPECT_FALSE(state.enabled);
  EXPECT_FALSE(Sensitive(state.takeAllButton));
}

TEST_F(ActionRequestWindow, ARemovalBeforeTheSelectionMovesItAndNoPreviewHidesDetails) {
  Open({Request(1, "First"), Request(2, "Second"), Request(3, "Third")});
  const ActionRequestDialogState& state = TheActionRequestDialog();
  EXPECT_FALSE(Mapped(state.detailsButton));
  ClickLine(1);
  ASSERT_EQ(state.selectedIndex, 1);
  EXPECT_EQ(Label(state.heading), "Second");
  RemoveActionRequest(1);
  ActionRequestDialog::Refresh();
  EXPECT_EQ(state.selectedIndex, 1);
  EXPECT_EQ(Label(state.heading), "Third") << "the same line now shows the next request";
  RemoveActionRequest(3);
  ActionRequestDialog::Refresh();
  EXPECT_EQ(state.selectedIndex, -1) << "a line past the end drops the selection";
  EXPECT_EQ(Label(state.heading), "There is 1 pending action.");
}

TEST_F(ActionRequestWindow, LongLabelsWidenTheWindow) {
  ScratchTree tree;
  // Each line holds the original text, a tab and its replacement. The overrides are installed
  // before Open, because the labels they lengthen are set while the window is built.
  const std::string file = tree.Write("_brand.xlat", "Cancel Actions\tCancel every one of the pending actions now\n"
                                                     "Take Actions\tTake every one of the pending actions now\n");
  InstallTextOverrides(FileLocation(file));
  Open({Request(1, "One")});
  const ActionRequestDialogState& state = TheActionRequestDialog();
  Dimension border = 0;
  XtVaGetValues(state.description, XtNborderWidth, &border, nullptr);
  const auto width = [](Widget widget) {
    Dimension w = 0;
    XtVaGetValues(widget, XtNwidth, &w, nullptr);
    return static_cast<int>(w);
  };
  const int needed = width(state.takeAllButton) + width(state.cancelButton) + width(state.takeButton) +
                     width(state.detailsButton) + 20 * border;
  // Makes sure that the replacements really produced a wide button row; without that the
  // equalities below would prove little.
  ASSERT_GT(needed, 500);
  EXPECT_EQ(state.layoutWidth, needed);
  EXPECT_EQ(width(state.description), needed - border);
  EXPECT_EQ(width(state.heading), needed - border);
  display->Screenshot(std::string(TVK_BINARY_DIR) + "/clientui_wide_window.png");
}

// What the messages for the agent say, one line each: the message's name and its children.
std::vector<std::string> Sent() {
  std::vector<std::string> lines;
  // TakeOutgoing empties the queue, so a call reports just what was sent since the one before.
  // Python parses each document and prints the root's first child and its fields as name=text,
  // which leaves the XML's formatting out of the comparison.
  for (const std::string& document : TakeOutgoing()) {
    const std::string out = TestPeer::RunWithStdin(
        "python3 -c 'import sys,xml.etree.ElementTree as E\n"
        "m=E.fromstring(sys.stdin.buffer.read())[0]\n"
        "print(m.tag, \" \".join(\"%s=%s\" % (c.tag, c.text or \"\") for c in m))'",
        document);
    lines.push_back(out.substr(0, out.find('\n')));
  }
  return lines;
}

// Builds the line Sent gives for such a message; Taken(42) is "ActionTaken IsCancel=false
// IsOffer=false ID=42 Originator=ClientUI". The order of the fields matters, as the strings are
// compared whole.
std::string Taken(std::uint64_t id, bool cancel = false) {
  return std::string("ActionTaken IsCancel=") + (cancel ? "true" : "false") + " IsOffer=false ID=" +
         std::to_string(id) + " Originator=ClientUI";
}

TEST_F(ActionRequestWindow, TakeAndCancelReachTheAgent) {
  Open({Request(42, "Forty-two"), Request(43, "Forty-three")});
  ClickLine(0);
  Click(TheActionRequestDialog().takeButton);
  // The click merely posted a command. Running the queue sends the message, removes the request
  // and enables the window again.
  ExecuteUICommands();
  EXPECT_EQ(Sent(), std::vector<std::string>{Taken(42)});
  ASSERT_EQ(TheClientUIState().pendingRequests.size(), 1u);
  EXPECT_TRUE(TheActionRequestDialog().enabled) << "enabled again after the command";
  // Request 42 is gone, so the first line is now request 43.
  ClickLine(0);
  Click(TheActionRequestDialog().cancelButton);
  ExecuteUICommands();
  EXPECT_EQ(Sent(), std::vector<std::string>{Taken(43, true)});
  EXPECT_TRUE(TheClientUIState().pendingRequests.empty());
  // Neither of these command types is expected to send anything, and running them must leave the
  // queue usable.
  PostUICommand(10, 0, 0, 0, 0);
  PostUICommand(-1, 0, 0, 0, 0);
  ExecuteUICommands();
  EXPECT_TRUE(Sent().empty());
}

// Requests 1 and 3 carry a message to confirm and request 2 does not, so A is asked, then C, and B
// is sent without a question. The run is all or nothing: cancelling at C sends not even A, and the
// three stay pending.
TEST_F(ActionRequestWindow, TakeAllAsksEachConfirmationFirst) {
  const auto withMessage = [](std::uint64_t id, const std::string& title) {
    ActionRequestRecord request = Request(id, title);
    request.preActionMessage = "Save your work before " + title + ".";
    return request;
  };
  const struct {
    bool cancelSecond;
    bool arrivingMeanwhile;
    std::vector<std::string> sent;
  } cases[] = {
      {false, false, {Taken(1), Taken(2), Taken(3)}},
      {true, false, {}},
      {false, true, {Taken(1), Taken(2), Taken(3), Taken(4)}},
  };
  for (const auto& c : cases) {
    ActionRequestDialog::Destroy();
    Open({withMessage(1, "A"), Request(2, "B"), withMessage(3, "C")});
    Click(TheActionRequestDialog().takeAllButton);
    ExecuteUICommands();
    Pump();
    ASSERT_TRUE(ConfirmationDialog::IsOpen());
    EXPECT_EQ(TheConfirmationDialog().action, "A");
    EXPECT_EQ(TheConfirmationDialog().confirmation, "Save your work before A.");
    if (!c.cancelSecond && !c.arrivingMeanwhile) {
      Pump();
      display->Screenshot(std::string(TVK_BINARY_DIR) + "/clientui_confirmation.png");
    }
    // Arrives while A is still being asked. It joins the same run, so D is asked after C and the
    // four are sent together.
    if (c.arrivingMeanwhile) TheClientUIState().pendingRequests.push_back(withMessage(4, "D"));
    Click(TheConfirmationDialog().ok);
    ExecuteUICommands();
    Pump();
    ASSERT_TRUE(ConfirmationDialog::IsOpen());
    EXPECT_EQ(TheConfirmationDialog().action, "C");
    EXPECT_TRUE(Sent().empty()) << "nothing before the last confirmation";
    Click(c.cancelSecond ? TheConfirmationDialog().cancel : TheConfirmationDialog().ok);
    ExecuteUICommands();
    Pump();
    if (c.arrivingMeanwhile) {
      ASSERT_TRUE(ConfirmationDialog::IsOpen());
      EXPECT_EQ(TheConfirmationDialog().action, "D");
      Click(TheConfirmationDialog().ok);
      ExecuteUICommands();
    }
    EXPECT_FALSE(ConfirmationDialog::IsOpen());
    EXPECT_EQ(Sent(), c.sent);
    // The pending list empties exactly in the cases that sent something.
    EXPECT_EQ(TheClientUIState().pendingRequests.empty(), !c.sent.empty());
    EXPECT_TRUE(TheActionRequestDialog().enabled);
  }
}

TEST_F(ActionRequestWindow, SnoozeTellsTheAgentWhenToRemind) {
  const char* savedZone = std::getenv("TZ");
  // Copied, because setenv may invalidate what getenv returned. The pointer serves afterwards only
  // to tell an unset TZ from an empty one, so that the end of the test restores the right one.
  const std::string saved = savedZone ? savedZone : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // Fits a signed 32-bit command argument, whose limit is 2'147'483'647, so the cast below loses
  // nothing.
  const std::int64_t deadlineSeconds = 1'900'000'000;
  // Positive minutes count from now, so 60 means the present time plus 3600 seconds, give or take
  // 5. Zero and negative minutes count from the deadline: -15 gives 1900000000 - 900.
  const struct {
    std::int32_t minutes;
    std::string check;  // python: the RemindTime as seconds since 1970 against the expected
    std::string interval;
  } cases[] = {
      {60, "abs(t - (time.time() + 3600)) < 5", "PT1H"},
      {-15, "t == 1900000000 - 900", "-PT15M"},
      {0, "t == 1900000000", "PT0S"},
  };
  for (const auto& c : cases) {
    Open({Request(1, "One")});
    PostUICommand(UICommandTypes::kSnooze, 0, 0, c.minutes, static_cast<std::int32_t>(deadlineSeconds));
    ExecuteUICommands();
    const std::vector<std::string> sent = TakeOutgoing();
    // The time comes first and the interval second; the checks below rely on that order.
    ASSERT_EQ(sent.size(), 2u) << c.minutes;
    // The date is parsed with its own zone offset and compared as seconds since 1970, so the
    // result holds whichever zone the client wrote it in.
    EXPECT_EQ(TestPeer::RunWithStdin("python3 -c 'import sys,time,email.utils,xml.etree.ElementTree as E\n"
                                     "m=E.fromstring(sys.stdin.buffer.read())[0]\n"
                                     "t=email.utils.parsedate_to_datetime(m.findtext(\"TimeObject\")).timestamp()\n"
                                     "print(m.tag, " + c.check + ")'",
                                     sent[0]),
              "RemindTime True\n")
        << sent[0];
    EXPECT_EQ(TestPeer::RunWithStdin("python3 -c 'import sys,xml.etree.ElementTree as E\n"
                                     "m=E.fromstring(sys.stdin.buffer.read())[0]\n"
                                     "print(m.tag, m.findtext(\"TimeInterval\"))'",
                                     sent[1]),
              "RemindInterval " + c.interval + "\n");
    // In microseconds. The LL makes the product 64 bits wide: 60 minutes are 3'600'000'000, too
    // much for a 32-bit int.
    EXPECT_EQ(TheClientUIState().remindInterval, c.minutes * 60'000'000LL);
  }
  if (savedZone) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(ActionRequestWindow, DetailsShowThePreviewUntilOk) {
  ActionRequestRecord previewed = Request(7, "Previewed");
  previewed.preview = "copy a b\nrun b";
  Open({previewed, Request(8, "Plain")});
  ClickLine(0);
  Click(TheActionRequestDialog().detailsButton);
  // The request window is disabled as soon as the command is posted, before the details window
  // exists.
  EXPECT_FALSE(TheActionRequestDialog().enabled);
  ExecuteUICommands();
  Pump();
  ASSERT_TRUE(ActionDetailsDialog::IsOpen());
  EXPECT_EQ(TheActionDetailsDialog().script, "copy a b\nrun b");
  // Asks for request 8 while the window for request 7 is open.
  PostUICommand(UICommandTypes::kShowDetails, 0, 8, 0, 0);
  ExecuteUICommands();
  EXPECT_EQ(TheActionDetailsDialog().script, "copy a b\nrun b") << "an open window keeps its request";
  Click(TheActionDetailsDialog().ok);
  // The click itself closes the details window, but the request window becomes usable only after
  // the queue has run.
  EXPECT_FALSE(ActionDetailsDialog::IsOpen());
  ExecuteUICommands();
  EXPECT_TRUE(TheActionRequestDialog().enabled);
  EXPECT_TRUE(XtIsSensitive(TheActionRequestDialog().takeButton));
  Pump();
  display->Screenshot(std::string(TVK_BINARY_DIR) + "/clientui_after_details.png");
}

// Reads the state from the server, which also takes unmapped ancestors into account. In "  Map
// State: IsViewable" the colon is at 11 and the newline at 23, so the result starts at 13 and is
// 23 - 11 - 2 = 10 characters long.
std::string MapState(Widget widget) {
  const std::string out = TestPeer::Run("DISPLAY=" + std::string(DisplayString(ClientDisplay())) + " xwininfo -id " +
                                        std::to_string(XtWindow(widget)) + " | grep 'Map State'");
  return out.substr(out.find(':') + 2, out.find('\n') - out.find(':') - 2);
}

TEST_F(ActionRequestWindow, MessagesHaveOneWindowPerIdUpdatedInPlace) {
  TheClientUIState().persistRunningMessage = true;
  QueueIncoming(AgentDocument("<MessageRequest><ID>5</ID><Title>Running</Title><Message>Step 1</Message>"
                              "</MessageRequest>"));
  ProcessIncomingMessages();
  Pump();
  ASSERT_EQ(OpenMessageDialogs().size(), 1u);
  // Held across the arrival of a second message, so the container has to keep the addresses of its
  // entries when it grows. The comparison of addresses below depends on that as well.
  const MessageDialogEntry& entry = OpenMessageDialogs().front();
  EXPECT_EQ(entry.title, "Running");
  EXPECT_EQ(entry.text, "Step 1");
  EXPECT_TRUE(entry.hideDismiss);
  EXPECT_EQ(MapState(entry.dismiss), "IsUnMapped") << "a running message that persists has no OK";
  Position x0 = 0, y0 = 0;
  XtVaGetValues(entry.shell, XtNx, &x0, XtNy, &y0, nullptr);

  // One document updates message 5 and opens message 6. As a completion notice, message 5 gets a
  // title and text composed by the client, and the message text sent with it is dropped.
  QueueIncoming(AgentDocument("<MessageRequest><ID>5</ID><Title>Patches</Title><IsCompletionMessage>true"
                              "</IsCompletionMessage><Message>not shown</Message></MessageRequest>"
                              "<MessageRequest><ID>6</ID><Title>Other</Title><Timeout>PT2S</Timeout></MessageRequest>"));
  ProcessIncomingMessages();
  Pump();
  ASSERT_EQ(OpenMessageDialogs().size(), 2u);
  const MessageDialogEntry& updated = OpenMessageDialogs().front();
  EXPECT_EQ(&updated, &entry) << "the same window";
  EXPECT_EQ(updated.title, "Vantor notification:");
  EXPECT_EQ(updated.text, "Action \"Patches\" has completed.");
  EXPECT_EQ(MapState(updated.dismiss), "IsViewable");
  String title = nullptr;
  XtVaGetValues(updated.shell, XtNtitle, &title, nullptr);
  EXPECT_STREQ(title, "Vantor notification:");
  Position x1 = 0, y1 = 0;
  XtVaGetValues(updated.shell, XtNx, &x1, XtNy, &y1, nullptr);
  EXPECT_EQ(std::make_pair(x1, y1), std::make_pair(x0, y0)) << "not moved";

  // The timed one goes at the first look after its two seconds.
  MessageDialog::CloseExpired();
  // Looked at before the two seconds are over, so the timed window has to survive this call.
  EXPECT_EQ(OpenMessageDialogs().size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  MessageDialog::CloseExpired();
  ASSERT_EQ(OpenMessageDialogs().size(), 1u);
  EXPECT_EQ(OpenMessageDialogs().front().id, 5u);

  QueueIncoming(AgentDocument("<RemoveRequest><ID>9</ID><RemoveType>All</RemoveType></RemoveRequest>"));
  ProcessIncomingMessages();
  EXPECT_EQ(OpenMessageDialogs().size(), 1u) << "no window of that ID";
  Click(OpenMessageDialogs().front().dismiss);
  EXPECT_TRUE(OpenMessageDialogs().empty()) << "OK closes it";
  QueueIncoming(AgentDocument("<MessageRequest><ID>5</ID><Title>Again</Title></MessageRequest>"));
  // Queued before the message ahead of it is processed. One pass handles both in order, so the
  // window it opens is gone again at the end.
  QueueIncoming(AgentDocument("<RemoveRequest><ID>5</ID><RemoveType>All</RemoveType></RemoveRequest>"));
  ProcessIncomingMessages();
  EXPECT_TRUE(OpenMessageDialogs().empty());
  EXPECT_TRUE(TakeOutgoing().empty()) << "nothing goes to the agent";
}

// A running-action message and the completion notice that follows it open beside the request
// window, not on top of each other: every window stays in sight.
TEST_F(ActionRequestWindow, LaterWindowsOpenWhereTheEarlierStayInSight) {
  Open({Request(1, "One")});
  QueueIncoming(AgentDocument("<MessageRequest><ID>7</ID><Title>Installing</Title><Message>Running.</Message>"
                              "</MessageRequest>"));
  QueueIncoming(AgentDocument("<MessageRequest><ID>8</ID><Title>One</Title><IsCompletionMessage>true"
                              "</IsCompletionMessage></MessageRequest>"));
  ProcessIncomingMessages();
  Pump();
  ASSERT_EQ(OpenMessageDialogs().size(), 2u);
  // Position is signed and Dimension unsigned, both of the sizes Xt writes for these resources;
  // plain ints would be filled only in part.
  struct Area {
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
  };
  auto AreaOf = [](Widget shell) {
    Area area;
    XtVaGetValues(shell, XtNx, &area.x, XtNy, &area.y, XtNwidth, &area.width, XtNheight, &area.height, nullptr);
    return area;
  };
  auto Overlap = [](const Area& a, const Area& b) {
    // The comparisons are strict, so windows that merely touch do not overlap: one at x = 0 with
    // width 100 and another at x = 100 fail 100 < 100.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  const Area requests = AreaOf(TheActionRequestDialog().shell);
  const Area running = AreaOf(OpenMessageDialogs().front().shell);
  const Area completion = AreaOf(OpenMessageDialogs().back().shell);
  EXPECT_FALSE(Overlap(running, requests));
  // The completion notice may cover part of another window; it just must not share a corner
  // position with either of them.
  EXPECT_NE(std::make_pair(completion.x, completion.y), std::make_pair(running.x, running.y));
  EXPECT_NE(std::make_pair(completion.x, completion.y), std::make_pair(requests.x, requests.y));
  display->Screenshot(std::string(TVK_BINARY_DIR) + "/clientui_later_windows.png");

  // A closed window gives its place back to the next one.
  const Position runningY = running.y;
  MessageDialog::Close(7);
  QueueIncoming(AgentDocument("<MessageRequest><ID>9</ID><Title>Again</Title><Message>Running.</Message>"
                              "</MessageRequest>"));
  ProcessIncomingMessages();
  Pump();
  // The newest window is at the back of the list. It takes the height that message 7 left free
  // when it closed.
  EXPECT_EQ(AreaOf(OpenMessageDialogs().back().shell).y, runningY);
}

TEST_F(ActionRequestWindow, QuietModeNoticeTellsItsTimesAndHandsTheWindowBack) {
  const char* savedZone = std::getenv("TZ");
  const std::string saved = savedZone ? savedZone : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  Open({Request(1, "One")});
  QueueIncoming(AgentDocument("<QuietModeStart><StartTime>Mon, 28 Dec 2026 20:00:00 +0000</StartTime>"
                              "<EndTime>Tue, 29 Dec 2026 05:30:00 +0000</EndTime></QuietModeStart>"));
  ProcessIncomingMessages();
  Pump();
  ASSERT_TRUE(QuietModeDialog::IsOpen());
  // In December Berlin is one hour ahead of UTC, so 20:00 becomes 21:00 and 05:30 the next day
  // becomes 06:30. Finding these shows that the notice gives local times.
  EXPECT_NE(TheQuietModeDialog().noticeText.find("21:00"), std::string::npos) << TheQuietModeDialog().noticeText;
  EXPECT_NE(TheQuietModeDialog().noticeText.find("06:30"), std::string::npos) << TheQuietModeDialog().noticeText;
  EXPECT_FALSE(TheActionRequestDialog().enabled);
  display->Screenshot(std::string(TVK_BINARY_DIR) + "/clientui_quiet_notice.png");
  Click(TheQuietModeDialog().ok);
  // The notice goes with the click, while the request window waits for the queued command before
  // it is enabled.
  EXPECT_FALSE(QuietModeDialog::IsOpen());
  ExecuteUICommands();
  EXPECT_TRUE(TheActionRequestDialog().enabled) << "OK re-enables the request window";
  if (savedZone) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
