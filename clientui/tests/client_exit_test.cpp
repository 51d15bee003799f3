// The built client under an X server the test starts: how it ends, and what it shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clientui/tests/running_client.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/peer.h"
#include "testsupport/virtual_display.h"

namespace {

bool HiddenWindowAppears(const VirtualDisplay& display) {
  for (int i = 0; i < 200; ++i) {
    if (!display.Run("xdotool search --classname TVKClientUIHiddenWindow").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(ClientExit, EndsWithZeroWhenTheAgentClosesItsEnd) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  ScratchTree tree;
  RunningClient client(display.Name(), tree.At("base"));
  ASSERT_TRUE(HiddenWindowAppears(display)) << "the hidden window was not made";
  client.CloseInput();
  EXPECT_EQ(client.Wait(15), 0);
}

TEST(ClientExit, EndsWithZeroWhenTheDisplayGoes) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  ScratchTree tree;
  RunningClient client(display.Name(), tree.At("base"));
  ASSERT_TRUE(HiddenWindowAppears(display));
  display.Kill();
  EXPECT_EQ(client.Wait(15), 0);
}

TEST(ClientExit, EndsWithMinusOneWithoutADisplay) {
  ScratchTree tree;
  RunningClient client(":4242.7", tree.At("base"));
  EXPECT_EQ(client.Wait(15), 255);
  EXPECT_TRUE(std::filesystem::is_directory(tree.At("base"))) << "the initialisation came first";
}

TEST(ClientExit, ATitleTheLocaleCannotShowFailsTheRefreshButNotTheClient) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  ScratchTree tree;
  TestPeer::Run("localedef -i en_US -f ISO-8859-1 '" + tree.At("en_US.ISO-8859-1") + "' >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(tree.At("en_US.ISO-8859-1"))) << "localedef made no locale";
  const std::string request = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientToUI><ActionRequest><ID>5</ID>"
                              "<Title>\xE6\xBC\xA2\xE5\xAD\x97</Title></ActionRequest></ClientToUI>";
  RunningClient client(display.Name(), tree.At("base"), {"LOCPATH=" + tree.Path(), "LC_ALL=en_US.ISO-8859-1"},
                       {request}, true);
  ASSERT_TRUE(HiddenWindowAppears(display));
  // The window opens on the tick after the request; its list cannot be filled.
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    shown = !display.Run("xdotool search --name \"Vantor Action Requests\"").empty();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(shown);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(client.Wait(0), -1) << "the client goes on";
  client.CloseInput();
  EXPECT_EQ(client.Wait(15), 0);
}

// A window manager that keeps the extended hints, on the display, for as long as it lives.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~WindowManager() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

const std::string kTopmostRunning =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientToUI><ActionRunningTopmost><Enabled>true</Enabled>"
    "</ActionRunningTopmost><MessageRequest><ID>3</ID><Title>Running now</Title><Message>Installing</Message>"
    "</MessageRequest></ClientToUI>";

TEST(ClientExit, ATopmostMessageAsksTheWindowManagerToKeepItAbove) {
  for (const bool managed : {true, false}) {
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty());
    std::unique_ptr<WindowManager> manager;
    if (managed) {
      manager = std::make_unique<WindowManager>(display.Name());
      for (int i = 0; i < 100 && display.Run("xprop -root _NET_SUPPORTED").find("_NET_WM_STATE_ABOVE") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ScratchTree tree;
    RunningClient client(display.Name(), tree.At("base"), {}, {kTopmostRunning});
    const std::string window = Window(display, "Running now");
    ASSERT_FALSE(window.empty()) << managed;
    std::string state;
    for (int i = 0; i < 40; ++i) {
      state = display.Run("xprop -id " + window + " _NET_WM_STATE");
      if (state.find("ABOVE") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE") != std::string::npos, managed) << state;
    client.CloseInput();
    EXPECT_EQ(client.Wait(15), 0);
  }
}

TEST(ClientExit, ClosingAWindowThroughTheWindowManagerEndsTheClient) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  WindowManager manager(display.Name());
  ScratchTree tree;
  RunningClient client(display.Name(), tree.At("base"), {}, {kTopmostRunning});
  ASSERT_FALSE(Window(display, "Running now").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = -1;
  display.Run("wmctrl -c \"Running now\"", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(client.Wait(15), 0);
}

TEST(ClientExit, AMessageTheLocaleCannotShowIsReportedTwiceThenTheClientEnds) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  ScratchTree tree;
  TestPeer::Run("localedef -i en_US -f ISO-8859-1 '" + tree.At("en_US.ISO-8859-1") + "' >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(tree.At("en_US.ISO-8859-1")));
  RunningClient client(display.Name(), tree.At("base"), {"LOCPATH=" + tree.Path(), "LC_ALL=en_US.ISO-8859-1"}, {}, true);
  ASSERT_TRUE(HiddenWindowAppears(display));
  client.Send("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientToUI><MessageRequest><ID>4</ID>"
              "<Title>\xE6\xBC\xA2\xE5\xAD\x97</Title><Message>x</Message></MessageRequest></ClientToUI>");
  EXPECT_EQ(client.Wait(20), 0);
  const std::vector<std::string> frames = client.Frames();
  ASSERT_EQ(frames.size(), 3u);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_NE(frames[i].find("<ClientUIErrorMessage>"), std::string::npos) << frames[i];
    EXPECT_NE(frames[i].find("<DebugString>MessageDialog</DebugString>"), std::string::npos) << frames[i];
    EXPECT_NE(frames[i].find("<ErrorCode>2</ErrorCode>"), std::string::npos) << frames[i];
  }
}

// The pixels of the action requests window once the client has shown what it was sent.
std::string ActionRequestsPixels(const std::vector<std::string>& frames) {
  VirtualDisplay display;
  if (display.Name().empty()) return "no display";
  ScratchTree tree;
  RunningClient client(display.Name(), tree.At("base"), {}, frames);
  const std::string window = Window(display, "Vantor Action Requests");
  if (window.empty()) return "no window";
  // Every frame is dispatched on the tick that opens the window; two more ticks redraw it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const std::string pixels = display.Run("xwd -silent -id " + window + " | convert xwd:- rgb:- | md5sum");
  client.CloseInput();
  if (client.Wait(15) != 0) return "the client did not end";
  return pixels;
}

TEST(ClientExit, AFrameCutOffInsideARequestChangesNothingShown) {
  const auto request = [](int id, const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientToUI><ActionRequest><ID>" + std::to_string(id) +
           "</ID><Title>" + title + "</Title><ShortDescription>About " + title +
           "</ShortDescription></ActionRequest></ClientToUI>";
  };
  const std::string expected = ActionRequestsPixels({request(41, "Patches"), request(42, "Kernel")});
  ASSERT_EQ(expected.size(), 36u) << expected;
  // Cut off inside the title, and after a whole title: neither request is listed or counted.
  EXPECT_EQ(ActionRequestsPixels({request(41, "Patches"), "<ClientToUI><ActionRequest><ID>1</ID><Title>cut off",
                                  "<ClientToUI><ActionRequest><ID>2</ID><Title>Cut off</Title><ShortDescription>",
                                  request(42, "Kernel")}),
            expected);
}

// Frames the client cannot read are dropped at once: the request behind them is listed on the
// next ticks, not after the reminder or a later message.
TEST(ClientExit, ARequestBehindUnreadableFramesIsListedAtOnce) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  ScratchTree tree;
  RunningClient client(display.Name(), tree.At("base"));
  ASSERT_TRUE(HiddenWindowAppears(display));
  std::string binary;
  for (int byte = 0; byte < 256; ++byte) binary += static_cast<char>(byte);
  for (const std::string& frame : {std::string("<ClientToUI><ActionRequest><ID>4"), std::string(), binary}) client.Send(frame);
  client.Send("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientToUI><ActionRequest><ID>77</ID><Title>Listed</Title>"
              "<ShortDescription>After the bad frames.</ShortDescription></ActionRequest></ClientToUI>");
  const auto sent = std::chrono::steady_clock::now();
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() - sent < std::chrono::seconds(10)) {
    shown = !display.Run("xdotool search --name \"Vantor Action Requests\"").empty();
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(shown);
  // A second is the client's own pace; the bound leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  EXPECT_EQ(client.Wait(0), -1) << "the client goes on";
  client.CloseInput();
  EXPECT_EQ(client.Wait(15), 0);
}

TEST(ClientExit, TheProgramOffersTheAthenaWordTest) {
  EXPECT_EQ(TestPeer::Run("nm -D --defined-only '" TVK_CLIENTUI_PROGRAM "' | awk '{print $3}' | grep -x _Xaw_iswalnum"),
            "_Xaw_iswalnum\n");
}

}  // namespace
