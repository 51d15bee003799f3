// The built client under an X server the test starts: how it ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "testsupport/peer.h"
#include "testsupport/virtual_display.h"

namespace {

std::string Frame(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         payload;
}

// The client on two pipes of the test's, initialised for a base folder.
class RunningClient {
 public:
  // `environment` entries ("NAME=value") are added to the client's; `frames` follow the
  // initialisation.
  RunningClient(const std::string& display, const std::string& base, const std::vector<std::string>& environment = {},
                const std::vector<std::string>& frames = {}, bool useLocale = false) {
    int toClient[2], fromClient[2];
    if (::pipe2(toClient, O_CLOEXEC) != 0 || ::pipe2(fromClient, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toClient[0], 0);
      ::dup2(fromClient[1], 1);
      ::setenv("DISPLAY", display.c_str(), 1);
      for (const std::string& entry : environment)
        ::setenv(entry.substr(0, entry.find('=')).c_str(), entry.substr(entry.find('=') + 1).c_str(), 1);
      ::execl(TVK_CLIENTUI_PROGRAM, "TVKClientUI", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toClient[0]);
    ::close(fromClient[1]);
    toClient_ = toClient[1];
    fromClient_ = fromClient[0];
    std::string bytes = Frame(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientToUI><InitializationInfo><BaseDirectory>" + base +
        "</BaseDirectory><InitialUISettings><UseLocale>" + (useLocale ? "true" : "false") +
        "</UseLocale></InitialUISettings></InitializationInfo></ClientToUI>");
    for (const std::string& frame : frames) bytes += Frame(frame);
    if (::write(toClient_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) CloseInput();
  }
  ~RunningClient() {
    CloseInput();
    if (pid_ > 0 && Wait(10) == -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fromClient_ >= 0) ::close(fromClient_);
  }
  void CloseInput() {
    if (toClient_ >= 0) ::close(toClient_);
    toClient_ = -1;
  }
  // The exit status, -1 when it did not end within `seconds`.
  int Wait(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Looks at least once, also for no time at all.
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int toClient_ = -1, fromClient_ = -1;
};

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

TEST(ClientExit, TheProgramOffersTheAthenaWordTest) {
  EXPECT_EQ(TestPeer::Run("nm -D --defined-only '" TVK_CLIENTUI_PROGRAM "' | awk '{print $3}' | grep -x _Xaw_iswalnum"),
            "_Xaw_iswalnum\n");
}

}  // namespace
