#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/agent/console_user.h"
#include "inspectors/agent/tests/fixture_logins.h"
#include "testsupport/peer.h"
#include "uichannel/transport/io_channel.h"

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

template <class Predicate>
bool Eventually(Predicate done, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

void Stop(pid_t& child) {
  if (child <= 0) return;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  child = -1;
}

struct passwd Nobody() {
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
  ~AuthorizedDisplay() { Stop(server_); }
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
    Stop(server_);
    return false;
  }

  std::string authority_;
  std::string name_;
  pid_t server_ = -1;
};

// The agent's environment for one launch, in this order; put back afterwards.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& entries) {
    for (char** entry = environ; *entry; ++entry) saved_.emplace_back(*entry);
    ::clearenv();
    for (const auto& [name, value] : entries) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    ::clearenv();
    for (const std::string& entry : saved_) {
      const std::size_t equals = entry.find('=');
      ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }

 private:
  std::vector<std::string> saved_;
};

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(tree_.Path().c_str(), 0755);
    reports_ = tree_.Folder("reports");
    ::chmod(reports_.c_str(), 0777);
    // A copy the user can run: the build tree need not be open to everyone.
    program_ = tree_.At("XTVKClientUI");
    std::filesystem::copy_file(TVK_CLIENT_STUB, program_);
    ::chmod(program_.c_str(), 0755);
    channel_ = new IOChannel(5, &incoming_, UText("nobody"), 1);
    channel_->AddRef();
  }
  void TearDown() override {
    channel_->Close(IOChannelCode::kCloseRequested);
    EXPECT_TRUE(Eventually([this] { return channel_->RefCount() == 1; }));
    if (channel_->Release() == 0) delete channel_;
    Stop(login_);
    RecordConsoleLogin(-1);
  }

  // The console login of the service loop's cache: `pid` as nobody's, or none for -1.
  void RecordConsoleLogin(pid_t pid) {
    const FixtureLogins logins(pid < 0 ? "" : Login(7, pid, "nobody", "console"));
    const std::string spec = ";nobody";
    RefreshConsoleUserCache(pid < 0 ? nullptr : &spec);
  }

  // A process of nobody's with the session's display and authority, like a login shell.
  void StartLogin(const std::string& display, const std::string& authority) {
    const struct passwd user = Nobody();
    login_ = ::fork();
    if (login_ == 0) {
      if (::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0) ::_exit(126);
      std::string displayEntry = "DISPLAY=" + display, authorityEntry = "XAUTHORITY=" + authority;
      char* const env[] = {displayEntry.data(), authorityEntry.data(), nullptr};
      ::execle("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr), env);
      ::_exit(127);
    }
    // The environment is readable once the program runs.
    ASSERT_TRUE(Eventually([this] { return ReadFile("/proc/" + std::to_string(login_) + "/cmdline").starts_with("sleep"); }));
    RecordConsoleLogin(login_);
    ASSERT_EQ(ReadConsoleUserCache().pid, login_);
  }

  std::vector<std::string> Incoming() {
    TaggedTextList list;
    incoming_.TakeAll(list);
    std::vector<std::string> texts;
    for (const TaggedText& message : list) texts.emplace_back(message.text.AsUText().View());
    return texts;
  }
  std::string Report(const char* name) const { return ReadFile(reports_ + "/" + name); }

  ScratchTree tree_;
  std::string reports_, program_;
  TaggedTextQueue incoming_;
  IOChannel* channel_ = nullptr;
  pid_t login_ = -1;
};

TEST_F(LaunchTest, TheClientRunsInTheConsoleUsersSessionAsThatUser) {
  const std::string authority = tree_.At("xauth");
  const AuthorizedDisplay display(authority);
  ASSERT_FALSE(display.Name().empty()) << "no X server started";
  StartLogin(display.Name(), authority);

  IOChannelStatus status;
  {
    const ScopedEnvironment agent(
        {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "de"}, {"PATH", "/usr/bin:/bin"}, {"HOME", "/root"}});
    status = channel_->Launch(UText("nobody"), FileLocation(program_), UText(reports_), 0);
  }
  ASSERT_EQ(status.code, IOChannelCode::kLaunched);
  EXPECT_FALSE(status.preStartFailure);
  ASSERT_TRUE(Eventually([this] { return !Report("display").empty(); })) << "the client did not start";

  EXPECT_EQ(Report("argv"), "XTVKClientUI\n" + reports_ + "\n");
  EXPECT_EQ(Report("environ"), "LANG=C.UTF-8\nLC_ALL=C.UTF-8\nLANGUAGE=de\nDISPLAY=" + display.Name() +
                                   "\nXAUTHORITY=" + authority + "\nXAUTHLOCALHOSTNAME=localhost\n");
  // A root agent's client is the user's; any other agent's is the agent's own.
  const struct passwd user = Nobody();
  const bool root = ::geteuid() == 0;
  const std::string uid = std::to_string(root ? user.pw_uid : ::getuid());
  const std::string gid = std::to_string(root ? user.pw_gid : ::getgid());
  EXPECT_EQ(Report("ids").substr(0, Report("ids").find('\n')), uid + " " + uid + " " + gid + " " + gid);
  if (root) {
    EXPECT_EQ(Report("ids").substr(Report("ids").find('\n') + 1), TestPeer::Run("id -G nobody | tr -d '\\n'") + "\n");
  }
  EXPECT_EQ(Report("fds"), "0\n1\n") << "only the two pipe ends reach the client";
  EXPECT_EQ(Report("display"), "open\n");
  EXPECT_NE(display.Run("xwininfo -root -tree").find("\"XTVKClientUI stub\""), std::string::npos);

  // The client echoes what it reads: the frame comes back whole.
  const std::string message = "<?xml version=\"1.0\"?><ClientToUI><Ping>\xC3\xA9</Ping></ClientToUI>";
  channel_->Post(UText(message));
  std::vector<std::string> got;
  ASSERT_TRUE(Eventually([&] {
    for (std::string& text : Incoming()) got.push_back(std::move(text));
    return !got.empty();
  }));
  EXPECT_EQ(got, std::vector<std::string>{message});
}

TEST_F(LaunchTest, RefusalsComeBeforeAnyPipeOrProcess) {
  const struct {
    const char* user;
    std::uint32_t mode;
    std::uint32_t code;
  } cases[] = {
      {"nobody", 2, IOChannelCode::kLaunchDisabled},
      {"", 2, IOChannelCode::kLaunchDisabled},
      {"", 0, IOChannelCode::kEmptyUserName},
      {"no_such_user_5113", 0, IOChannelCode::kUnknownUser},
  };
  // No child is started: every child process afterwards was there before.
  const auto children = [] {
    std::vector<std::string> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string stat = ReadFile(entry.path().string() + "/stat");
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 1));
      std::string state, parent;
      fields >> state >> parent;
      if (parent == std::to_string(::getpid())) pids.push_back(entry.path().filename().string());
    }
    return pids;
  };
  const std::vector<std::string> before = children();
  for (const auto& c : cases) {
    channel_->attempts.store(2);
    const IOChannelStatus status = channel_->Launch(UText(c.user), FileLocation(program_), UText(), c.mode);
    EXPECT_EQ(status.code, c.code) << c.user;
    EXPECT_TRUE(status.preStartFailure) << c.user;
    EXPECT_EQ(status.attempts, 2u);
    EXPECT_EQ(status.systemError, 0);
  }
  for (const std::string& pid : children())
    EXPECT_NE(std::find(before.begin(), before.end(), pid), before.end()) << pid;
}

TEST_F(LaunchTest, AMissingProgramClosesTheChannelAsAnOverlongFrame) {
  RecordConsoleLogin(-1);
  const IOChannelStatus status =
      channel_->Launch(UText("nobody"), FileLocation(tree_.At("missing/XTVKClientUI")), UText(), 0);
  ASSERT_EQ(status.code, IOChannelCode::kLaunched);
  EXPECT_FALSE(status.preStartFailure);
  ASSERT_TRUE(Eventually([this] { return channel_->IsClosed(); }));
  EXPECT_EQ(channel_->LastStatus().code, IOChannelCode::kFrameTooLong);
  EXPECT_TRUE(Incoming().empty());
}

}  // namespace
