// A program run on a terminal of the test's own, as a person runs it: what the terminal shows
// (carriage returns dropped) and keys typed on it. Header only.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestPeer {

class Terminal {
 public:
  // Runs `arguments` (the program found on PATH) in a new session on the terminal, after
  // `prepare` has run in the child (to set its environment).
  explicit Terminal(const std::vector<std::string>& arguments, const std::function<void()>& prepare = {}) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (prepare) prepare();
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid_ > 0) reader_ = std::thread([this] { Read(); });
  }
  ~Terminal() {
    if (pid_ > 0 && status_ == -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
    }
    // A straggler holding the terminal keeps it open: the reader stops once it has gone quiet.
    done_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  std::string Shown() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string text;
    for (char c : shown_)
      if (c != '\r') text += c;
    return text;
  }
  // Waits until the screen holds `text` after its first `from` characters; false after `timeout`.
  bool WaitForShown(const std::string& text, std::size_t from = 0,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::string shown = Shown();
      if (shown.size() > from && shown.find(text, from) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void Type(const std::string& keys) const { (void)!::write(master_, keys.data(), keys.size()); }
  void TypeCtrlC() const { Type("\x03"); }
  // The wait status of the program; -1 when it has not ended within `timeout`.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (status_ == -1) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

 private:
  void Read() {
    char buffer[4096];
    for (;;) {
      pollfd ready{master_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, 200);
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) return;
      if (polled == 0) {
        if (done_) return;
        continue;
      }
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // EIO once the terminal's last user is gone
      std::lock_guard<std::mutex> hold(lock_);
      shown_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::atomic<bool> done_{false};
  std::mutex lock_;
  std::string shown_;
  std::thread reader_;
};

}  // namespace TestPeer
