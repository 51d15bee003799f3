// The console user and the "logged on user" family over fixture login records: console specs
// matched as prefixes, dead sessions skipped, the X display socket trusted only in a
// root-owned sticky folder, and the console session listed first without its own login twice.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "inspectors/agent/console_user.h"
#include "inspectors/agent/tests/fixture_logins.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

int DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The X display's socket folder of the fixture root, with the mode given.
void MakeXDisplay(const ScratchTree& tree, mode_t folderMode, const char* socketName = "X0") {
  const std::string folder = tree.Folder("tmp/.X11-unix");
  ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = folder + "/" + socketName;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

std::string Found(const char* spec) {
  const std::string text = spec ? spec : "";
  const std::optional<ConsoleLogin> login = FindConsoleUser(spec ? &text : nullptr);
  return login ? login->user + " " + login->line : "none";
}

const int live = static_cast<int>(::getpid());

// Empties the process-wide console-user cache and session list when made and again when gone,
// so a test starts with no console user and leaves none behind for the next.
class NoConsoleUser {
 public:
  NoConsoleUser() { Forget(); }
  ~NoConsoleUser() { Forget(); }
  NoConsoleUser(const NoConsoleUser&) = delete;
  NoConsoleUser& operator=(const NoConsoleUser&) = delete;

 private:
  static void Forget() {
    const FixtureLogins none("");
    RefreshConsoleUserCache(nullptr);
    UserSessionList::Global().Refresh();
  }
};

TEST(ConsoleUser, SpecsMatchAsPrefixes) {
  // A process id of 0 would name the process group to kill(), not a live login.
  const FixtureLogins logins(Login(7, 0, "zed", "console") + Login(7, DeadPid(), "carol", "console") +
                             Login(7, live, "alice2", "pts/1", "far.example") +
                             Login(7, live, "root", "console", ":0") + Login(8, live, "dave", "pts/4", "far.example"));
  struct Case {
    const char* spec;
    const char* found;
  } cases[] = {
      {"far;alice", "alice2 pts/1"},  {";alice;", "alice2 pts/1"}, {"far.example;;pts/", "alice2 pts/1"},
      {"near;alice", "none"},         {";root;pts", "none"},       {";;", "alice2 pts/1"},
      {";zed", "none"},
      {"no separator", "root console"},  // no spec, and no X display check
      {nullptr, "none"},                 // no X display
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.spec), c.found) << (c.spec ? c.spec : "(none)");
}

TEST(ConsoleUser, TheXDisplayCountsOnlyInARootOwnedStickyFolder) {
  {
    const FixtureLogins logins(Login(7, live, "root", "console", ":0"));
    MakeXDisplay(logins.Tree(), 01777);
    EXPECT_EQ(Found(nullptr), "root console");
  }
  {
    const FixtureLogins logins(Login(7, live, "root", "console", ":0"));
    MakeXDisplay(logins.Tree(), 0777);
    EXPECT_EQ(Found(nullptr), "none");
  }
  {
    const FixtureLogins logins(Login(7, live, "root", "console", ":0"));
    MakeXDisplay(logins.Tree(), 01777, "X0-lock");
    EXPECT_EQ(Found(nullptr), "none");
  }
  {
    // The display's own login: line "vt/7" with id ":0".
    const FixtureLogins logins(Login(7, live, "carol", "vt/7", "", "vt/7") + Login(7, live, "root", "vt/7", "", ":0"));
    MakeXDisplay(logins.Tree(), 01777);
    const std::optional<ConsoleLogin> login = FindConsoleUser(nullptr);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->user, "root");
  }
}

// Without a console setting, display 0's session is also found as a Linux display manager
// records it: on the line ":0", or on a virtual terminal with the host ":0". A terminal window
// of the session, another display, or a terminal without that host is not the console.
TEST(ConsoleUser, ADisplayManagersLoginOfDisplayZeroIsTheConsole) {
  struct Case {
    const char* name;
    std::string logins;
    const char* found;
  } cases[] = {
      {"LineOfTheDisplay", Login(7, live, "carol", ":0", ":0"), "carol :0"},
      {"LineOfTheDisplayWithoutHost", Login(7, live, "carol", ":0"), "carol :0"},
      {"VirtualTerminalWithTheDisplaysHost", Login(7, live, "carol", "tty7", ":0"), "carol tty7"},
      {"TheFirstLiveOneCounts",
       Login(7, DeadPid(), "dave", ":0", ":0") + Login(7, live, "root", "pts/1", ":0") + Login(7, live, "carol", "tty2", ":0"),
       "carol tty2"},
      {"BothKindsInFileOrder", Login(7, live, "root", "console") + Login(7, live, "carol", "tty2", ":0"), "root console"},
      {"ATerminalWindowOfTheSession", Login(7, live, "carol", "pts/0", ":0"), "none"},
      {"VirtualTerminalWithoutTheDisplay", Login(7, live, "carol", "tty1"), "none"},
      {"VirtualTerminalOfAnotherDisplay", Login(7, live, "carol", "tty8", ":1"), "none"},
      {"AnotherDisplaysLine", Login(7, live, "carol", ":1", ":1"), "none"},
      {"NotAUserProcess", Login(6, live, "LOGIN", "tty7", ":0"), "none"},
      {"ATerminalNamedLikeATty", Login(7, live, "carol", "ttyS0", ":0"), "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FixtureLogins logins(c.logins);
    MakeXDisplay(logins.Tree(), 01777);
    EXPECT_EQ(Found(nullptr), c.found);
  }
  // Without display 0 none of them is the console.
  const FixtureLogins logins(Login(7, live, "carol", ":0", ":0"));
  EXPECT_EQ(Found(nullptr), "none");
}

TEST(LoggedOnUsers, TheConsoleSessionComesFirstAndOnce) {
  const NoConsoleUser noConsoleUser;
  const FixtureLogins logins(Login(7, live + 0, "alice2", "pts/1", "far.example") + Login(7, live, "root", "console", ":0") +
                             Login(7, live, "root", "pts/2", ":0.0") + Login(7, live, "root", "pts/3", ""));
  MakeXDisplay(logins.Tree(), 01777);
  EXPECT_EQ(Evaluate("exists current user"), "boolean: False");  // no refresh of the cache yet
  RefreshConsoleUserCache(nullptr);
  UserSessionList::Global().Refresh();
  std::int32_t console = 0, others = 0;
  UserSessionList::Global().CountListEntries(console, others);
  EXPECT_EQ(console, 1);
  EXPECT_EQ(others, 0);
  const std::string pid = std::to_string(live);
  CheckAnswers({
      // The session takes the tty of root's first login: "console", so that login is not listed again.
      {"(name of it & \" \" & tty of it & \" \" & (remote of it as string)) of logged on users",
       "string: root console False; alice2 pts/1 True; root pts/2 False; root pts/3 True"},
      {"(name of it & \" \" & tty of it) of current user", "string: root console"},
      {"process id of current user = " + pid, "boolean: True"},
      {"tty of user of current user", "string: console"},
      {"conjunction of actives of logged on users", "boolean: True"},
      {"exists user of logged on user whose (name of it = \"alice2\")", "boolean: False"},
  });
  RefreshConsoleUserCache(nullptr);
  EXPECT_FALSE(UserSessionList::Global().Refresh());
}

// The service loop refreshes the cache while the user-interface channel refreshes and reads
// the session list.
TEST(UserSessionList, RefreshesAndReadsFromSeveralThreads) {
  const NoConsoleUser noConsoleUser;
  const FixtureLogins logins(Login(7, live, "root", "console", ":0"));
  std::thread serviceLoop([] {
    for (int i = 0; i < 200; ++i) {
      const std::string spec = i % 2 ? ";root" : ";nobody";
      RefreshConsoleUserCache(&spec);
    }
  });
  std::thread channel([] {
    for (int i = 0; i < 200; ++i) {
      UserSessionList::Global().Refresh();
      for (const UserSessionRecord& session : UserSessionList::Global().Snapshot()) EXPECT_EQ(session.name, "root");
    }
  });
  serviceLoop.join();
  channel.join();
}

TEST(LoggedOnUsers, NoneWithoutLogins) {
  const NoConsoleUser noConsoleUser;
  const FixtureLogins logins("");
  RefreshConsoleUserCache(nullptr);
  UserSessionList::Global().Refresh();
  CheckAnswers({{"number of logged on users", "integer: 0"}, {"exists current user", "boolean: False"}});
  std::int32_t console = 1, others = 1;
  UserSessionList::Global().CountListEntries(console, others);
  EXPECT_EQ(console + others, 0);
}

}  // namespace
