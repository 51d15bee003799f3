// The flow `make agent` shows a newcomer, run through its own script under make on a terminal of
// the test's own: the agent beside the relay stand-in on 127.0.0.1:52311 (in a network namespace
// of the test's own, for the fixed port) registers, gathers the demo site, runs both actions,
// posts its reports, says that it idles, and on Ctrl-C stops cleanly and prints what the
// stand-in received; run again, it goes on from what it stored. With the port taken, the demo says so in one message.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/agent_process.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/network_namespace.h"
#include "testsupport/peer.h"
#include "testsupport/terminal.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

constexpr char kIdleNote[] = "-- The agent has posted its reports.";

// A root with the program the tests trust under the name the script runs, and the deployment
// whose masthead names the stand-in's port.
struct DemoRoot {
  AgentRoot root;
  std::string build = root.Path() + "/build";
  DemoRoot() {
    std::filesystem::create_directories(build + "/bin");
    std::filesystem::create_symlink(TVKCLIENT_LOCAL_PROGRAM, build + "/bin/TVKClient");
    LocalDeployment deployment(root.Path() + "/deployment");
    deployment.WriteMasthead(root.MastheadPath(), 52311);
  }
  // The make rule that runs the script, as the project's Makefile does.
  std::string Makefile() const {
    const std::string path = root.Path() + "/Makefile";
    WriteFile(path, ".PHONY: agent\nagent:\n\t@bash '" + std::string(TVK_SOURCE_DIR) + "/scripts/run_agent.sh' '" +
                        build + "'\n");
    return path;
  }
};

void PrepareScriptEnvironment(const std::string& root) {
  ::setenv("TVK_ROOT", root.c_str(), 1);
  ::setenv("TVK_DEPLOYMENT", (root + "/deployment").c_str(), 1);
  ::unsetenv("RELAY");
  ::unsetenv("MAKEFLAGS");
}

// `make agent` on a terminal: what the terminal shows, and Ctrl-C typed on it.
class Terminal : public TestPeer::Terminal {
 public:
  Terminal(const std::string& root, const std::string& makefile)
      : TestPeer::Terminal({"make", "-s", "-f", makefile, "agent"}, [root] { PrepareScriptEnvironment(root); }) {}
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(MakeAgentDemo, TheAgentRunsTheDemoSiteAndTheSummaryShowsWhatTheRelayReceived) {
  const std::string failure = TestPeer::EnterNetworkNamespace();
  ASSERT_EQ(failure, "");
  DemoRoot demo;
  const std::string root = demo.root.Path();
  Terminal terminal(root, demo.Makefile());
  ASSERT_TRUE(terminal.Started());
  const std::string hello = root + "/demo/hello.txt";
  const std::string downloaded = root + "/demo/downloaded.txt";
  const bool done = PollUntil(
      [&] {
        const std::string requests = ReadFile(root + "/demo-relay-requests.log");
        return std::filesystem::exists(hello) && std::filesystem::exists(downloaded) &&
               requests.find("ActionResults") != std::string::npos &&
               terminal.Shown().find(kIdleNote) != std::string::npos;
      },
      std::chrono::seconds(120));
  terminal.TypeCtrlC();
  const int status = terminal.Wait();
  // The stand-in's summary follows the agent's end.
  PollUntil([&] { return terminal.Shown().find("The relay stand-in received") != std::string::npos; });
  const std::string shown = terminal.Shown();
  ASSERT_TRUE(done) << shown << demo.root.LogText();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << shown;
  EXPECT_EQ(shown.find("make: ***"), std::string::npos) << "a clean stop is no interruption\n" << shown;

  EXPECT_NE(ReadFile(hello).find("Hello from the demo action site."), std::string::npos);
  EXPECT_NE(ReadFile(downloaded).find("checked against its size and hashes"), std::string::npos);
  for (const char* text : {"Successful Synchronization", "TVKClient exited with status 0",
                           "The relay stand-in received 1 registration", "action 31", "action 32", "Operating system",
                           "Agent version", "action 31        Executed, not relevant"})
    EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;

  // The log to its last line: the stop that Ctrl-C asked for is on the terminal before the
  // agent's status, though the run began with no day log for the follower to open.
  const std::size_t stopped = shown.find("Client shutdown (Service manager stop request)");
  EXPECT_NE(stopped, std::string::npos) << shown;
  EXPECT_LT(stopped, shown.find("TVKClient exited with status 0")) << shown;

  // The log from its first line: the stand-in's line, then the log file's own first lines, whose
  // byte-order mark stays in the file.
  const std::vector<std::string> lines = Lines(shown);
  const std::string log = demo.root.LogsFolder() + "/" + CoreTests::DateText("%Y%m%d") + ".log";
  const std::vector<std::string> logged = Lines(ReadFile(log));
  ASSERT_GE(lines.size(), 3u) << shown;
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Relay stand-in on 127.0.0.1:52311", 0), 0u) << shown;
  EXPECT_EQ(logged[0].rfind("\xEF\xBB\xBF", 0), 0u) << logged[0];
  EXPECT_EQ(lines[1], logged[0].substr(3)) << shown;
  EXPECT_EQ(lines[2], logged[1]) << shown;
  const std::size_t starting = shown.find("Starting client version");
  EXPECT_NE(starting, std::string::npos) << shown;
  EXPECT_LT(starting, shown.find("FIPS mode disabled by default.")) << shown;
  EXPECT_LT(shown.find("FIPS mode disabled by default."), shown.find("Cryptographic module initialized successfully."))
      << shown;

  // Said once, after the reports, with the way out and where to look.
  EXPECT_EQ(Count(shown, kIdleNote), 1u) << shown;
  EXPECT_LT(shown.find("Report posted successfully"), shown.find(kIdleNote)) << shown;
  const std::string note = shown.substr(shown.find(kIdleNote), 400);
  for (const std::string& text : {std::string("Ctrl-C"), log, root + "/var/opt/TVKClient"})
    EXPECT_NE(note.find(text), std::string::npos) << text << "\n" << note;

  // A second `make agent` loads the site the first one saved: nothing to gather, no full report.
  Terminal again(root, demo.Makefile());
  ASSERT_TRUE(again.Started());
  const bool registered =
      PollUntil([&] { return Count(demo.root.LogText(), "Relay selected: ") == 2; }, std::chrono::seconds(60));
  again.TypeCtrlC();
  const int againStatus = again.Wait();
  PollUntil([&] { return again.Shown().find("The relay stand-in received") != std::string::npos; });
  const std::string secondShown = again.Shown();
  const std::string secondLog = demo.root.LogText();
  ASSERT_TRUE(registered) << secondShown << secondLog;
  EXPECT_TRUE(WIFEXITED(againStatus) && WEXITSTATUS(againStatus) == 0) << againStatus << "\n" << secondShown;
  EXPECT_EQ(secondLog.find("CRC mismatch"), std::string::npos) << secondLog;
  EXPECT_EQ(Count(secondLog, "Full Report posted successfully"), 1u) << secondLog;
  EXPECT_NE(secondShown.find("The relay stand-in received 1 registration, 0 gathers"), std::string::npos)
      << secondShown;
}

TEST(MakeAgentDemo, ATakenRelayPortIsOneClearMessage) {
  const std::string failure = TestPeer::EnterNetworkNamespace();
  ASSERT_EQ(failure, "");
  // Another demo's relay holds the port.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(52311);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 4), 0);

  DemoRoot demo;
  const std::string output = demo.root.Path() + "/script.out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    PrepareScriptEnvironment(demo.root.Path());
    const std::string command = "exec bash '" + std::string(TVK_SOURCE_DIR) + "/scripts/run_agent.sh' '" + demo.build +
                                "' < /dev/null > '" + output + "' 2>&1";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_EQ(ReadFile(output),
            "The demo's relay stand-in needs 127.0.0.1:52311, which something else holds (another `make agent`?).\n"
            "Run one demo per machine, or this one in a network namespace of its own.\n");
  EXPECT_TRUE(std::filesystem::is_empty(demo.root.LogsFolder()) || !std::filesystem::exists(demo.root.LogsFolder()))
      << "no agent started";
}

}  // namespace
