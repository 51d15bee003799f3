// The agent restarting itself: a content encoding setting that differs from the masthead's
// asks for a restart, which the agent takes once an action (here the one that sets the
// masthead's encoding) has ended: it runs its internal "client restart" action, which stops
// this agent and has the service manager (a script under the test's root) start the next one,
// and that one registers again and runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

class SelfImposedRestartEndToEnd : public AgentEndToEndBase {
 protected:
  // The deployment's masthead, signed again declaring its content encoding.
  void WriteMastheadDeclaringLatin1() const {
    deployment.WriteMastheadWith(root.MastheadPath(), "x-tvk-qvf-charset: ISO-8859-1\r\n");
  }

  // The service manager's start command: starts the agent again and notes its process id.
  void InstallServiceManager() const {
    const std::string svcadm = root.Path() + "/usr/sbin/svcadm";
    std::filesystem::create_directories(root.Path() + "/usr/sbin");
    WriteFile(svcadm, "#!/bin/sh\necho \"$*\" >> \"$TVK_ROOT/svcadm.calls\"\n\"" + std::string(TVKCLIENT_LOCAL_PROGRAM) +
                          "\" -noservice </dev/null >/dev/null 2>&1 &\necho $! > \"$TVK_ROOT/restarted.pid\"\n");
    ::chmod(svcadm.c_str(), 0755);
  }

  std::vector<std::string> RegistrationRequests() const {
    std::vector<std::string> found;
    for (const std::string& path : RequestedPaths())
      if (path.find("clientregister.exe") != std::string::npos) found.push_back(path);
    return found;
  }
};

TEST_F(SelfImposedRestartEndToEnd, AnEncodingChangeRestartsTheAgentWhichRegistersAgain) {
  WriteMastheadDeclaringLatin1();
  AddDefaultSettings(SettingLine("_TVKClient_QvfEncoding_IANAName", "windows-1252"));
  InstallServiceManager();
  const std::string mark = root.Path() + "/encoding-set";
  const std::string script = "setting \"_TVKClient_QvfEncoding_IANAName\"=\"ISO-8859-1\" on \"{now}\" for client\r\n"
                             "folder create \"" + mark + "\"";
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {{51, script, "",
                                                                                         "not exists folder \"" + mark + "\""}})));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText() << agent.StandardError();
  ASSERT_TRUE(agent.WaitForLog("Starting self imposed client restart.", std::chrono::seconds(60))) << root.LogText();

  // The restart stops this agent: it ends as a stopped agent does.
  EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), 0) << root.LogText() << agent.StandardError();
  const std::string pidFile = root.Path() + "/restarted.pid";
  ASSERT_TRUE(PollUntil([&] { return !ReadFile(pidFile).empty(); }, std::chrono::seconds(60))) << root.LogText();
  EXPECT_EQ(ReadFile(root.Path() + "/svcadm.calls"), "enable TVKClient\n");
  const pid_t next = static_cast<pid_t>(std::stol(ReadFile(pidFile)));

  // The next agent holds the agent's lock and registers with the relay again, on the site the
  // first one stored; it takes no further restart.
  const bool registered = PollUntil(
      [&] {
        const std::string log = root.LogText();
        return CountOf(log, "Starting client version") >= 2 && CountOf(log, "Relay selected: ") >= 2;
      },
      std::chrono::seconds(90));
  EXPECT_TRUE(registered) << root.LogText();
  EXPECT_EQ(::kill(next, 0), 0);
  EXPECT_NE(ReadFile("/proc/" + std::to_string(next) + "/environ").find("TVK_ROOT=" + root.Path()), std::string::npos);
  EXPECT_GE(RegistrationRequests().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_directory(mark));
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "Starting self imposed client restart."), 1u) << log;
  EXPECT_NE(log.find("Client shutdown (Service manager stop request)"), std::string::npos) << log;

  ::kill(next, SIGTERM);
  // Its parent, the start command, is gone: what ends leaves no readable program behind.
  const bool ended = PollUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(next) + "/exe"); },
                               std::chrono::seconds(30));
  EXPECT_TRUE(ended);
  if (!ended) ::kill(next, SIGKILL);
}

}  // namespace
