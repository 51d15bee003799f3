// The agent started as a daemon, as an init script starts it, against the fake relay: the
// starting command ends 0 once the daemon is past what the root holds, the daemon alone then
// holds the single-instance lock (a second start ends 26 with its message), and a daemon
// killed with kill -9 leaves nothing that keeps the next start from running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "agent/tests/end_to_end_support.h"
#include "platform/files/file_location.h"
#include "settings/lock_file.h"

namespace {

using namespace AgentTests;

std::string Link(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

class DaemonStartEndToEnd : public AgentEndToEndBase {
 protected:
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    // Orphans come to this process, so the daemon's exit status can be read.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\n")));
  }
  AgentOptions Daemon() const {
    AgentOptions options = LocalAgent();
    options.arguments = {};
    return options;
  }
  // The process that holds the root's single-instance lock, 0 when none does.
  pid_t LockHolderPid() const {
    return static_cast<pid_t>(
        LockFile::WriteLockHolder(FileLocation(UText(root.StorageFolder() + "/.TVKClientRunning"))));
  }
  int Reap(pid_t daemon) const {
    int status = 0;
    if (::waitpid(daemon, &status, 0) != daemon) return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
};

TEST_F(DaemonStartEndToEnd, TheStartEndsOnceTheDaemonRunsWhichAloneHoldsTheLock) {
  for (const int stop : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(stop == SIGKILL ? "then kill -9" : "then SIGTERM");
    AgentProcess starter(root, Daemon());
    EXPECT_EQ(starter.Wait(), 0) << starter.StandardError();
    EXPECT_EQ(starter.StandardError(), "");
    // The lock is the daemon's, taken before its word: neither the starter nor its first child.
    const pid_t daemon = LockHolderPid();
    ASSERT_GT(daemon, 0);
    EXPECT_NE(daemon, starter.Pid());
    // Past its word the daemon keeps nothing of its starter's.
    for (int fd : {0, 1, 2})
      EXPECT_EQ(Link("/proc/" + std::to_string(daemon) + "/fd/" + std::to_string(fd)), "/dev/null") << fd;
    ASSERT_TRUE(starter.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();

    AgentProcess second(root, Daemon());
    EXPECT_EQ(second.Wait(), 26);
    EXPECT_EQ(second.StandardError(), "TVKClient is already running.\n");
    EXPECT_EQ(LockHolderPid(), daemon);

    ::kill(daemon, stop);
    EXPECT_EQ(Reap(daemon), stop == SIGKILL ? 128 + SIGKILL : 0);
  }
  const std::string log = root.LogText();
  // Two daemons started, the second after the first was killed; the first never shut down.
  EXPECT_EQ(CountOf(log, "   Starting client version 11.0.5.203\n"), 2u) << log;
  EXPECT_EQ(CountOf(log, "Client shutdown ("), 1u) << log;
  EXPECT_NE(log.find("   Client shutdown (Service manager stop request)\n"), std::string::npos) << log;
}

}  // namespace
