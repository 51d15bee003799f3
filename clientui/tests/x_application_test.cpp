#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "clientui/font_set_selection.h"
#include "clientui/tests/client_test_support.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/peer.h"
#include "testsupport/virtual_display.h"

// The X headers last: their macros (None, Status) would break the others.
#include <X11/Xlib.h>

#include "clientui/ui_support.h"
#include "clientui/x_application.h"
#include <algorithm>
#include <cstring>

namespace {

std::int64_t fixedNow = 0;
std::int64_t FixedClock() { return fixedNow; }

// The children of a document's message element as "name=text" lines, by python's xml.etree.
std::string Children(const std::string& document) {
  return TestPeer::RunWithStdin(
      "python3 -c 'import sys,xml.etree.ElementTree as E\n"
      "r=E.fromstring(sys.stdin.buffer.read())\n"
      "for m in r:\n"
      "  print(m.tag)\n"
      "  for c in m: print(\"%s=%s\" % (c.tag, c.text or \"\"))'",
      document);
}

class XApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display = new VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(display->Name().empty()) << "no X server started";
    ResetClient();
    SetClientWindows(&windows);
    Open(display->Name());
  }
  void TearDown() override {
    EndXApplication();
    ResetClient();
  }
  void Open(const std::string& name) {
    ::setenv("DISPLAY", name.c_str(), 1);
    static char program[] = "clientui_tests";
    char* argv[] = {program, nullptr};
    ASSERT_TRUE(OpenXApplication(1, argv, false));
  }
  // Handles X events (not timers) until `done` holds, for at most 10 s.
  template <class Done>
  bool Pump(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      XSync(ClientDisplay(), False);
      while (XtAppPending(ClientAppContext()) & XtIMXEvent) XtAppProcessEvent(ClientAppContext(), XtIMXEvent);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  void Tick() { OnUITimer(nullptr, nullptr); }

  static VirtualDisplay* display;
  RecordingWindows windows;
};
VirtualDisplay* XApplicationTest::display = nullptr;

TEST_F(XApplicationTest, TheHiddenWindowOpensTheRequestWindowOnlyForOpen) {
  Tick();
  EXPECT_EQ(display->Run("xdotool search --classname TVKClientUIHiddenWindow"), "")
      << "no window before the initialisation";
  InitializationReceived = true;
  Tick();
  const std::string found = display->Run("xdotool search --classname TVKClientUIHiddenWindow");
  ASSERT_FALSE(found.empty()) << "the hidden window was not made";
  const Window hidden = std::stoul(found);
  EXPECT_EQ(display->Run("xwininfo -id " + std::to_string(hidden) + " | grep -c IsUnMapped"), "1\n");

  Display* other = XOpenDisplay(display->Name().c_str());
  ASSERT_NE(other, nullptr);
  const struct {
    const char* data;
    std::vector<std::int32_t> commands;
  } cases[] = {{"shut", {}}, {"ope", {}}, {"openness", {UICommandTypes::kOpenRequests}},
               {"open", {UICommandTypes::kOpenRequests}}};
  const auto send = [&](const char* data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = hidden;
    event.xclient.message_type = XInternAtom(other, "TVK_TEST_MESSAGE", False);
    event.xclient.format = 8;
    std::memcpy(event.xclient.data.b, data, std::min<std::size_t>(std::strlen(data), 20));
    XSendEvent(other, hidden, False, NoEventMask, &event);
    XSync(other, False);
  };
  for (const auto& c : cases) {
    // An "open" behind each message shows when both were handled.
    send(c.data);
    send("open");
    std::vector<std::int32_t> got;
    Pump([&] {
      for (std::int32_t type : TakeCommandTypes()) got.push_back(type);
      return got.size() > c.commands.size();
    });
    got.pop_back();
    EXPECT_EQ(got, c.commands) << c.data;
  }
  XCloseDisplay(other);
}

TEST_F(XApplicationTest, ForcedRequestsPastTheirDeadlineAreTakenOnce) {
  InitializationReceived = true;
  fixedNow = 1'700'000'000'000'000;
  SetClientClock(FixedClock);
  const struct {
    std::int64_t offset;  // of the deadline from now
    bool quiet;
    bool sent;
    bool refreshed;
  } cases[] = {
      {-1'000'000, false, true, true},   {0, false, false, true},       {240'000'000, false, false, true},
      {300'000'000, false, false, false}, {-1'000'000, true, false, false},
  };
  for (const auto& c : cases) {
    ClientUIState& state = TheClientUIState();
    state.pendingRequests.clear();
    state.quietMode = c.quiet;
    state.nextReminderTime = fixedNow + 1;
    ActionRequestRecord plain, forced, noDeadline;
    plain.id = 1;
    plain.deadline = DateTime::FromMicroseconds(fixedNow - 10'000'000, ZoneOffset{});
    forced.id = 4'294'967'298;
    forced.forceRun = true;
    forced.deadline = DateTime::FromMicroseconds(fixedNow + c.offset, ZoneOffset::FromSeconds(3600));
    noDeadline.id = 3;
    noDeadline.forceRun = true;
    state.pendingRequests = {plain, forced, noDeadline};
    windows.calls.clear();
    Tick();
    const std::vector<std::string> sent = TakeOutgoing();
    std::vector<std::uint64_t> left;
    for (const ActionRequestRecord& request : state.pendingRequests) left.push_back(request.id);
    if (c.sent) {
      ASSERT_EQ(sent.size(), 1u) << c.offset;
      EXPECT_EQ(Children(sent[0]), "ActionTaken\nIsCancel=false\nIsOffer=false\nID=4294967298\nOriginator=ClientUI\n");
      EXPECT_EQ(left, (std::vector<std::uint64_t>{1, 3}));
    } else {
      EXPECT_TRUE(sent.empty()) << c.offset;
      EXPECT_EQ(left, (std::vector<std::uint64_t>{1, 4'294'967'298, 3})) << c.offset;
    }
    EXPECT_EQ(windows.calls, c.refreshed ? std::vector<std::string>{"refresh"} : std::vector<std::string>{})
        << c.offset << (c.quiet ? " quiet" : "");
  }
}

TEST_F(XApplicationTest, ARunOutSnoozeReopensTheRequestWindow) {
  InitializationReceived = true;
  fixedNow = 1'700'000'000'000'000;
  SetClientClock(FixedClock);
  ClientUIState& state = TheClientUIState();
  const struct {
    std::int64_t next;
    bool pending;
    bool shown;
  } cases[] = {{0, true, true}, {fixedNow - 1, true, true}, {fixedNow, true, false}, {0, false, false}};
  for (const auto& c : cases) {
    state.nextReminderTime = c.next;
    state.pendingRequests.clear();
    if (c.pending) state.pendingRequests.push_back(ActionRequestRecord{});
    windows.calls.clear();
    Tick();
    EXPECT_EQ(windows.calls, c.shown ? std::vector<std::string>{"show"} : std::vector<std::string>{}) << c.next;
  }
}

// A locale whose charset the built-in fonts lack, made by localedef once for the binary in a
// folder that goes with the binary's static objects.
const std::string& CyrillicLocaleFolder() {
  static const ScratchTree folder;
  static const bool made = [] {
    TestPeer::Run("localedef -i ru_RU -f KOI8-R '" + folder.At("ru_RU.KOI8-R") + "' >/dev/null 2>&1");
    return true;
  }();
  (void)made;
  return folder.Path();
}

// Once the toolkit has set the locale, a plain C or POSIX locale takes the locale and its
// text overrides away again; a UTF-8 codeset keeps both, whatever its language part.
TEST(XApplicationLocale, AUTF8CodesetKeepsTheLocaleAndItsOverrides) {
  const VirtualDisplay server;
  ASSERT_FALSE(server.Name().empty());
  ::setenv("DISPLAY", server.Name().c_str(), 1);
  const ScratchTree tree;
  const std::string overrides = tree.Write("texts.xlat", "Cancel\tAbbrechen\n");
  const struct {
    const char* locale;
    bool kept;
  } cases[] = {{"C.UTF-8", true}, {"POSIX", false}, {"C", false}};
  for (const auto& c : cases) {
    ResetClient();
    ::setenv("LC_ALL", c.locale, 1);
    TheClientUIState().localeInUse = true;
    InstallTextOverrides(FileLocation(overrides));
    static char program[] = "clientui_tests";
    char* argv[] = {program, nullptr};
    ASSERT_TRUE(OpenXApplication(1, argv, false)) << c.locale;
    EXPECT_EQ(TheClientUIState().localeInUse, c.kept) << c.locale;
    EXPECT_EQ(UIText(UText("Cancel")), c.kept ? "Abbrechen" : "Cancel") << c.locale;
    EndXApplication();
  }
  ResetClient();
  ::setenv("LC_ALL", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
}

// A configured font set that misses the locale's charset, where the built-in default covers it:
// the default is used and nothing stays on the list for the warning handler.
TEST(XApplicationFonts, ADefaultThatCoversLeavesNothingOfTheConfiguredFontSetToReport) {
  ResetClient();
  const VirtualDisplay server;
  ASSERT_FALSE(server.Name().empty());
  const ScratchTree tree;
  const std::string resources =
      tree.Write("resources", "*xtDefaultFontSet: -misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1\n");
  ::setenv("XENVIRONMENT", resources.c_str(), 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("DISPLAY", server.Name().c_str(), 1);
  TheClientUIState().localeInUse = true;
  static char program[] = "clientui_tests";
  char* argv[] = {program, nullptr};
  ASSERT_TRUE(OpenXApplication(1, argv, false));
  EXPECT_TRUE(FontSetMessages().empty()) << FontSetMessages().front();
  XtAppWarningMsg(ClientAppContext(), "someWarning", "someType", "SomeClass", "a warning", nullptr, nullptr);
  EXPECT_TRUE(TakeOutgoing().empty());

  EndXApplication();
  ResetClient();
  ::unsetenv("XENVIRONMENT");
  std::setlocale(LC_ALL, "C.UTF-8");
}

TEST(XApplicationFonts, CharsetsTheFontsCannotCoverAreReportedWithTheNextWarning) {
  ResetClient();
  // Only the server's built-in fonts: the locale's KOI8-R charset stays uncovered.
  const VirtualDisplay bare({"-fp", "built-ins"});
  ASSERT_FALSE(bare.Name().empty());
  ::setenv("LOCPATH", CyrillicLocaleFolder().c_str(), 1);
  ::setenv("LC_ALL", "ru_RU.KOI8-R", 1);
  ::setenv("DISPLAY", bare.Name().c_str(), 1);
  TheClientUIState().localeInUse = true;
  static char program[] = "clientui_tests";
  char* argv[] = {program, nullptr};
  ASSERT_TRUE(OpenXApplication(1, argv, false));
  EXPECT_TRUE(TheClientUIState().localeInUse);
  ASSERT_FALSE(FontSetMessages().empty());
  EXPECT_TRUE(TakeOutgoing().empty()) << "nothing is reported before a warning";

  XtAppWarningMsg(ClientAppContext(), "someWarning", "someType", "SomeClass", "a warning", nullptr, nullptr);
  const std::vector<std::string> sent = TakeOutgoing();
  ASSERT_EQ(sent.size(), 1u);
  const std::string children = Children(sent[0]);
  EXPECT_EQ(children.substr(0, children.find("( missing charsets:")),
            "ClientUIErrorMessage\nDebugString=someWarning (SomeClass) ");
  EXPECT_NE(children.find(" " + FontSetMessages()[0] + " "), std::string::npos) << children;
  EXPECT_TRUE(children.ends_with(" )\nErrorCode=1\n")) << children;

  EndXApplication();
  ResetClient();
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("LOCPATH");
  std::setlocale(LC_ALL, "C.UTF-8");
}

}  // namespace
