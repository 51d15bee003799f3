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
#include "testsupport/peer.h"
#include "uichannel/transport/io_channel.h"
#include "uichannel/transport/tests/x_session_fixtures.h"

extern char** environ;

namespace {

using xfixtures::AuthorizedDisplay;
using xfixtures::Nobody;
using xfixtures::ReadFile;
using xfixtures::RecordConsoleLogin;

template <class Predicate>
bool Eventually(Predicate done) {
  return xfixtures::EventuallyWithin(done);
}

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
    xfixtures::StopChild(login_);
    RecordConsoleLogin(-1);
  }

  void StartLogin(const std::string& display, const std::string& authority) {
    login_ = xfixtures::StartNobodyLogin(display, authority);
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
  // Only the two pipe ends reach the client, and a standard error that is no file of the agent's.
  EXPECT_EQ(Report("fds"), "0\n1\n2\n");
  EXPECT_EQ(Report("stderr"), "/dev/null\n");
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
