// What the tests that start a UI client in a real X session share: an Xvfb that admits only
// the holders of its authority file's cookie, a console login of nobody's carrying that
// session's display and authority, and the console-user record that points at it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "inspectors/agent/console_user.h"
#include "inspectors/agent/tests/fixture_logins.h"
#include "testsupport/peer.h"

namespace xfixtures {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

template <class Predicate>
bool EventuallyWithin(Predicate done, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

inline void StopChild(pid_t& child) {
  if (child <= 0) return;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  child = -1;
}

inline struct passwd Nobody() {
  struct passwd* entry = ::getpwnam("nobody");
  EXPECT_NE(entry, nullptr);
  return entry ? *entry : passwd{};
}

// An X server that admits only the holders of its authority file's cookie, on a display
// number it was free to take.
class AuthorizedDisplay {
 public:
  explicit AuthorizedDisplay(const std::string& authority) : authority_(authority) {
    for (int attempt = 0; attempt < 20 && name_.empty(); ++attempt) {
      const int number = 200 + static_cast<int>((::getpid() * 7 + attempt * 13) % 700);
      const std::string display = ":" + std::to_string(number);
      TestPeer::Run("xauth -q -f '" + authority + "' add " + display + " . $(mcookie) 2>/dev/null");
      if (Start(number)) name_ = display;
    }
    ::chmod(authority.c_str(), 0644);
  }
  ~AuthorizedDisplay() { StopChild(server_); }
  const std::string& Name() const { return name_; }
  std::string Run(const std::string& command) const {
    return TestPeer::Run("DISPLAY=" + name_ + " XAUTHORITY='" + authority_ + "' timeout 20 " + command + " 2>&1");
  }

 private:
  bool Start(int number) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    server_ = ::fork();
    if (server_ == 0) {
      ::dup2(ready[1], 3);
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      const std::string display = ":" + std::to_string(number);
      ::execlp("Xvfb", "Xvfb", display.c_str(), "-auth", authority_.c_str(), "-displayfd", "3", "-nolisten", "tcp",
               "-noreset", "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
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
      if (n <= 0) break;  // the display was taken
      said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    if (said.find('\n') != std::string::npos) return true;
    StopChild(server_);
    return false;
  }

  std::string authority_;
  std::string name_;
  pid_t server_ = -1;
};

// The console login of the service loop's cache: `pid` as nobody's, or none for -1.
inline void RecordConsoleLogin(pid_t pid) {
  const FixtureLogins logins(pid < 0 ? "" : Login(7, pid, "nobody", "console"));
  const std::string spec = ";nobody";
  RefreshConsoleUserCache(pid < 0 ? nullptr : &spec);
}

// A process of nobody's with the session's display and authority, like a login shell; recorded
// as the console login once its own environment can be read (before its exec, /proc shows the
// parent's, which names no display).
inline pid_t StartNobodyLogin(const std::string& display, const std::string& authority) {
  const struct passwd user = Nobody();
  const pid_t login = ::fork();
  if (login == 0) {
    if (::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0) ::_exit(126);
    std::string displayEntry = "DISPLAY=" + display, authorityEntry = "XAUTHORITY=" + authority;
    char* const env[] = {displayEntry.data(), authorityEntry.data(), nullptr};
    ::execle("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr), env);
    ::_exit(127);
  }
  const std::string environ = "/proc/" + std::to_string(login) + "/environ";
  EXPECT_TRUE(EventuallyWithin([&] { return ReadFile(environ).find("DISPLAY=" + display) != std::string::npos; }));
  RecordConsoleLogin(login);
  EXPECT_EQ(ReadConsoleUserCache().pid, login);
  return login;
}

}  // namespace xfixtures
