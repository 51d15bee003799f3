// What the tests that start a UI client in a real X session share: an Xvfb that admits only
// the holders of its authority file's cookie, a console login of nobody's carrying that
// session's display and authority, and the console-user record that points at it.
#pragma once

#include <gtest/gtest.h>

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
#include "testsupport/virtual_display.h"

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

// An X server that admits only the holders of its authority file's cookie. The server picks
// its display itself; it takes the cookie from the file whatever display an entry names, and
// the entry for the display it took is added once it says which.
class AuthorizedDisplay {
 public:
  explicit AuthorizedDisplay(const std::string& authority)
      : authority_(authority), cookie_(MakeCookie(authority)), server_({"-auth", authority}) {
    if (server_.Name().empty()) return;
    TestPeer::Run("xauth -q -f '" + authority + "' add " + server_.Name() + " . " + cookie_ + " 2>/dev/null");
    ::chmod(authority.c_str(), 0644);
  }
  const std::string& Name() const { return server_.Name(); }
  std::string Run(const std::string& command) const {
    return TestPeer::Run("DISPLAY=" + Name() + " XAUTHORITY='" + authority_ + "' timeout 20 " + command + " 2>&1");
  }

 private:
  static std::string MakeCookie(const std::string& authority) {
    std::string cookie = TestPeer::Run("mcookie");
    while (!cookie.empty() && (cookie.back() == '\n' || cookie.back() == ' ')) cookie.pop_back();
    TestPeer::Run("xauth -q -f '" + authority + "' add :0 . " + cookie + " 2>/dev/null");
    return cookie;
  }

  std::string authority_;
  std::string cookie_;
  VirtualDisplay server_;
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
