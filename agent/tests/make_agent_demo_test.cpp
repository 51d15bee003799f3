// The flow `make agent` shows a newcomer, run through its own script: the agent beside the relay
// stand-in on 127.0.0.1:52311 (in a network namespace of the test's own, for the fixed port)
// registers, gathers the demo site, runs both actions, posts its reports, and on Ctrl-C prints
// what the stand-in received; run again, it goes on from what it stored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/agent_process.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/network_namespace.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

// The script in a session of its own, so that the test's Ctrl-C reaches its whole group as a
// terminal's would.
pid_t StartScript(const std::string& root, const std::string& build, const std::string& output) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::setenv("TVK_ROOT", root.c_str(), 1);
    ::setenv("TVK_DEPLOYMENT", (root + "/deployment").c_str(), 1);
    ::unsetenv("RELAY");
    const std::string script = std::string(TVK_SOURCE_DIR) + "/scripts/run_agent.sh";
    const std::string command = "exec bash '" + script + "' '" + build + "' > '" + output + "' 2>&1";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

TEST(MakeAgentDemo, TheAgentRunsTheDemoSiteAndTheSummaryShowsWhatTheRelayReceived) {
  const std::string failure = TestPeer::EnterNetworkNamespace();
  ASSERT_EQ(failure, "");
  AgentRoot root;
  // The program the tests trust, under the name the script runs.
  const std::string build = root.Path() + "/build";
  std::filesystem::create_directories(build + "/bin");
  std::filesystem::create_symlink(TVKCLIENT_LOCAL_PROGRAM, build + "/bin/TVKClient");
  LocalDeployment deployment(root.Path() + "/deployment");
  deployment.WriteMasthead(root.MastheadPath(), 52311);

  const std::string output = root.Path() + "/script.out";
  const pid_t script = StartScript(root.Path(), build, output);
  ASSERT_GT(script, 0);
  const std::string hello = root.Path() + "/demo/hello.txt";
  const std::string downloaded = root.Path() + "/demo/downloaded.txt";
  const bool done = PollUntil(
      [&] {
        const std::string requests = ReadFile(root.Path() + "/demo-relay-requests.log");
        return std::filesystem::exists(hello) && std::filesystem::exists(downloaded) &&
               requests.find("ActionResults") != std::string::npos;
      },
      std::chrono::seconds(90));
  ::kill(-script, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(script, &status, 0), script);
  const std::string shown = ReadFile(output);
  ASSERT_TRUE(done) << shown << root.LogText();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;

  EXPECT_NE(ReadFile(hello).find("Hello from the demo action site."), std::string::npos);
  EXPECT_NE(ReadFile(downloaded).find("checked against its size and hashes"), std::string::npos);
  for (const char* text : {"Relay stand-in on 127.0.0.1:52311", "Successful Synchronization",
                           "TVKClient exited with status 0", "The relay stand-in received 1 registration",
                           "action 31", "action 32", "Operating system", "Agent version"})
    EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;

  // A second `make agent` loads the site the first one saved: nothing to gather, no full report.
  const pid_t again = StartScript(root.Path(), build, output);
  ASSERT_GT(again, 0);
  const bool registered = PollUntil([&] { return CountOf(root.LogText(), "Relay selected: ") == 2; },
                                    std::chrono::seconds(60));
  ::kill(-again, SIGINT);
  ASSERT_EQ(::waitpid(again, &status, 0), again);
  const std::string second = ReadFile(output);
  ASSERT_TRUE(registered) << second << root.LogText();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << second;
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("CRC mismatch"), std::string::npos) << log;
  EXPECT_EQ(CountOf(log, "Full Report posted successfully"), 1u) << log;
  EXPECT_NE(second.find("The relay stand-in received 1 registration, 0 gathers"), std::string::npos) << second;
}

}  // namespace
