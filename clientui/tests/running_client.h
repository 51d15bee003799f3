// The built client on two pipes of a test's, under the test's X server: the frames of the
// agent's protocol, the client process, and its windows found by name. Header only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/virtual_display.h"

// One frame of the pipes: the payload after its length, four bytes most significant first.
inline std::string Frame(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         payload;
}

// The client on two pipes of the test's, initialised for a base folder.
class RunningClient {
 public:
  // `environment` entries ("NAME=value") are added to the client's; `frames` follow the
  // initialisation, which carries `supportFiles` (SupportFiles elements).
  RunningClient(const std::string& display, const std::string& base, const std::vector<std::string>& environment = {},
                const std::vector<std::string>& frames = {}, bool useLocale = false,
                const std::string& supportFiles = "") {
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
        "</BaseDirectory>" + supportFiles + "<InitialUISettings><UseLocale>" + (useLocale ? "true" : "false") +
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
  // Every frame the client wrote until it closed its output (call after it ended).
  std::vector<std::string> Frames() {
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fromClient_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
      const std::size_t length = (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
                                 (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
      frames.push_back(bytes.substr(at + 4, length));
      at += 4 + length;
    }
    return frames;
  }
  void Send(const std::string& payload) {
    const std::string frame = Frame(payload);
    if (::write(toClient_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) CloseInput();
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

// The first window named `name` (a pattern of xdotool's), waiting up to ten seconds; "" when none.
inline std::string Window(const VirtualDisplay& display, const std::string& name) {
  for (int i = 0; i < 200; ++i) {
    const std::string found = display.Run("xdotool search --name \"" + name + "\" | head -1");
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}
