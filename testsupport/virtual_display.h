// An Xvfb for window tests: the server picks a free display itself and says which
// (-displayfd), so tests running at the same time never race for one; -noreset keeps it from
// refusing clients after the last one leaves. Header only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/peer.h"

class VirtualDisplay {
 public:
  // `extra` arguments go to the server (a font path: {"-fp", "built-ins"}).
  explicit VirtualDisplay(std::vector<std::string> extra = {}) {
    for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) Start(extra);
  }
  ~VirtualDisplay() { Kill(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or empty when no server started.
  const std::string& Name() const { return name_; }
  pid_t Server() const { return server_; }
  // A shell command's output with DISPLAY set, at most 20 s.
  std::string Run(const std::string& command, int* status = nullptr) const {
    return TestPeer::Run("DISPLAY=" + name_ + " timeout 20 sh -c '" + command + "' 2>/dev/null", status);
  }
  // The whole screen as a PNG file.
  void Screenshot(const std::string& path) const { Run("xwd -root -silent | convert xwd:- png:" + path); }
  void Kill() {
    if (server_ <= 0) return;
    ::kill(server_, SIGKILL);
    ::waitpid(server_, nullptr, 0);
    server_ = -1;
  }

 private:
  void Start(const std::vector<std::string>& extra) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    server_ = ::fork();
    if (server_ == 0) {
      ::dup2(ready[1], 3);
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      std::vector<std::string> words{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset",
                                     "-screen", "0", "1024x768x24"};
      words.insert(words.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string said;
    pollfd wait{ready[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (::poll(&wait, 1, 200) <= 0) continue;
      char buffer[16];
      const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    if (said.find('\n') == std::string::npos) {
      Kill();
      return;
    }
    name_ = ":" + said.substr(0, said.find('\n'));
  }

  std::string name_;
  pid_t server_ = -1;
};
