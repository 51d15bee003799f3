// The agent restarting itself: an action turns off the FIPS mode that the masthead asked for,
// the agent runs its internal "client restart" action, which stops this agent and has the
// service manager (a script under the test's root) start the next one, and that one registers
// again and runs.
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
  // The deployment's masthead, signed again with the header that asks for FIPS mode: without a
  // FIPS provider the agent goes on in ordinary mode, its FIPS flag set.
  void WriteFipsMasthead() const {
    std::string masthead = ReadFile(deployment.Folder() + "/masthead.eml");
    const std::size_t firstLine = masthead.find("\r\n") + 2;
    masthead.insert(firstLine, "x-tvk-require-fips-cryptography: 1\r\n");
    WriteFile(deployment.Folder() + "/masthead-fips.eml", masthead);
    TestPeer::Run("cd " + deployment.Folder() +
                  " && openssl smime -sign -in masthead-fips.eml -signer action-signer.pem -inkey action-signer.key "
                  "-md sha256 -certfile registrar-sha384.pem -out '" + root.MastheadPath() + "'");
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
      if (path.find("/cgi-bin/register.exe") != std::string::npos) found.push_back(path);
    return found;
  }
};

TEST_F(SelfImposedRestartEndToEnd, TurningFipsModeOffRestartsTheAgentWhichRegistersAgain) {
  WriteFipsMasthead();
  InstallServiceManager();
  const std::string mark = root.Path() + "/fips-off";
  const std::string script = "setting \"_TVKClient_Cryptography_FipsMode\"=\"none\" on \"{now}\" for client\r\n"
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

  // The next agent runs in ordinary mode and registers with the relay again.
  const std::size_t registrationsBefore = RegistrationRequests().size();
  const bool registered = PollUntil(
      [&] {
        const std::string log = root.LogText();
        return CountOf(log, "Starting client version") >= 2 && CountOf(log, "Successful Synchronization") >= 2;
      },
      std::chrono::seconds(90));
  const std::vector<pid_t> running = AgentProcessesUnder(root.Path());
  EXPECT_TRUE(registered) << root.LogText();
  EXPECT_EQ(running, std::vector<pid_t>{next});
  EXPECT_GE(registrationsBefore, 1u);
  EXPECT_TRUE(std::filesystem::is_directory(mark));
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("Client shutdown (Failed setting up FIPS"), std::string::npos) << log;

  ::kill(next, SIGTERM);
  EXPECT_TRUE(PollUntil([&] { return AgentProcessesUnder(root.Path()).empty(); }, std::chrono::seconds(30)));
  if (!AgentProcessesUnder(root.Path()).empty()) ::kill(next, SIGKILL);
}

}  // namespace
