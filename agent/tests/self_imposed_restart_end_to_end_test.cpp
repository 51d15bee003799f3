// The agent restarting itself: a masthead put in place while the agent runs that declares
// another content encoding asks for a restart, which the agent takes once an action (here the
// one that subscribes to that masthead) has ended: it runs its internal "client restart"
// action, which stops this agent and has the service manager (a script under the test's root)
// start the next one, and that one registers again, takes the new encoding and wants no
// further restart. A setting that names an encoding is what every start takes, as the
// masthead's application does: it never asks for a restart.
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

  // A restart the test did not wait for leaves the next agent running: it ends with the test.
  void TearDown() override {
    const std::string pid = ReadFile(root.Path() + "/restarted.pid");
    if (pid.empty()) return;
    const pid_t next = static_cast<pid_t>(std::stol(pid));
    if (ReadFile("/proc/" + std::to_string(next) + "/environ").find("TVK_ROOT=" + root.Path()) != std::string::npos)
      ::kill(next, SIGKILL);
  }

  std::vector<std::string> RegistrationRequests() const {
    std::vector<std::string> found;
    for (const std::string& path : RequestedPaths())
      if (path.find("clientregister.exe") != std::string::npos) found.push_back(path);
    return found;
  }
};

TEST_F(SelfImposedRestartEndToEnd, AnEncodingChangeRestartsTheAgentWhichRegistersAgain) {
  const std::string latin1 = root.Path() + "/latin1.kvmh";
  deployment.WriteMastheadWith(latin1, "x-tvk-qvf-charset: ISO-8859-1\r\n");
  InstallServiceManager();
  const std::string mark = root.Path() + "/encoding-set";
  const std::string script = "subscribe \"" + latin1 + "\"\r\nfolder create \"" + mark + "\"";
  const ScriptAction subscribing(51, script, "", "not exists folder \"" + mark + "\"");
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {subscribing})));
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
  EXPECT_EQ(CountOf(log, "Scheduling restart"), 1u) << "the next start agrees with the masthead\n" << log;
  EXPECT_NE(log.find("Detected Masthead QVF Encoding change from "), std::string::npos) << log;
  EXPECT_NE(log.find("Client shutdown (Service manager stop request)"), std::string::npos) << log;

  ::kill(next, SIGTERM);
  // Its parent, the start command, is gone: what ends leaves no readable program behind.
  const bool ended = PollUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(next) + "/exe"); },
                               std::chrono::seconds(30));
  EXPECT_TRUE(ended);
  if (!ended) ::kill(next, SIGKILL);
}

// A masthead that declares ISO-8859-1 while the setting names UTF-8: every start takes the
// setting, which is what the masthead's application wants too, so no life asks for a restart.
// Over three lives, ended by SIGTERM, kill -9 and SIGTERM, the content reads as UTF-8 (each
// action goes on only while "\xC3\xA9" in its script reads as one character, as it does in
// UTF-8 and not in ISO-8859-1), the actions run and their reports are posted.
TEST_F(SelfImposedRestartEndToEnd, ASettingOverTheMastheadsEncodingIsTakenAtEveryStartWithoutARestart) {
  WriteMastheadDeclaringLatin1();
  AddDefaultSettings(SettingLine("_TVKClient_QvfEncoding_IANAName", "UTF-8"));
  InstallServiceManager();
  const std::string r = root.Path();
  std::vector<ScriptAction> actions;
  for (int id = 71; id <= 73; ++id) {
    const std::string n = std::to_string(id);
    actions.push_back({id, "continue if {length of \"\xC3\xA9\" = 1}\r\nfolder create \"" + r + "/made" + n + "\"",
                       "", "exists file \"" + r + "/go" + n + "\" and not exists folder \"" + r + "/made" + n + "\""});
  }
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  const int stops[] = {SIGTERM, SIGKILL, SIGTERM};
  for (int id = 71; id <= 73; ++id) {
    const std::string n = std::to_string(id);
    SCOPED_TRACE("action " + n);
    const std::size_t seen = Reports().size();
    AgentProcess agent(root, LocalAgent());
    WriteFile(r + "/go" + n, "");
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::is_directory(r + "/made" + n); }, std::chrono::seconds(90)))
        << root.LogText();
    EXPECT_TRUE(ReportedAfter(seen, id, ":s=Executed:")) << LastResultLine(Reports(), id) << root.LogText();
    agent.Signal(stops[id - 71]);
    agent.Wait();
  }
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "Scheduling restart"), 0u) << log;
  EXPECT_EQ(CountOf(log, "Starting self imposed client restart."), 0u) << log;
  EXPECT_FALSE(std::filesystem::exists(r + "/svcadm.calls"));
  EXPECT_EQ(CountOf(log, "Starting client version"), 3u);
}

}  // namespace
