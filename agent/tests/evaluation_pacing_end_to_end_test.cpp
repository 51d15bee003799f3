// The pace of the real agent's evaluation follows the process table: a program the settings
// name as high-priority pauses evaluation (and the actions) until it ends, and a program they
// name as trickle slows it. The programs are real processes, copies of sleep under a name of
// the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

// A process whose program name is `name`, sleeping until the object ends it.
class NamedProcess {
 public:
  NamedProcess(const std::string& folder, const std::string& name) {
    const std::string program = folder + "/" + name;
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~NamedProcess() { End(); }
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class AgentEvaluationPacing : public AgentEndToEndBase {
 protected:
  // Unique on the machine, short enough for the kernel's program name.
  std::string Name(const char* prefix) const { return prefix + std::to_string(::getpid()); }
  std::string Events() const { return ReadFile(EventLog()); }
};

TEST_F(AgentEvaluationPacing, AHighPriorityProcessPausesEvaluationAndActionsUntilItEnds) {
  const std::string name = Name("hp");
  AddDefaultSettings(SettingLine("_TVKClient_Resource_HighPriorityProcesses", "nosuchprogram, " + name) +
                     SettingLine("_TVKClient_Resource_SleepIdle", "100"));
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 31, "#!/bin/sh\nexit 0\n")));
  NamedProcess process(root.Path(), name);

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(EventLogged("High Priority Process Found : " + name, std::chrono::seconds(60)))
      << Events() << root.LogText();
  ASSERT_TRUE(EventLogged("Pausing")) << Events();
  // While it runs the action waits.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(Events().find("(action:31) DoWork: Action completed."), std::string::npos) << Events();
  EXPECT_EQ(Events().find("Resuming"), std::string::npos) << Events();

  process.End();
  ASSERT_TRUE(EventLogged("Resuming", std::chrono::seconds(30))) << Events();
  EXPECT_TRUE(EventLogged("ActionDebugMessage: (action:31) DoWork: Action completed.", std::chrono::seconds(30)))
      << Events();
  EXPECT_EQ(CountOf(Events(), "Pausing"), 1u) << Events();
  EXPECT_EQ(CountOf(Events(), "Resuming"), 1u) << Events();

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

TEST_F(AgentEvaluationPacing, ATrickleProcessSlowsEvaluationWithoutStoppingIt) {
  const std::string name = Name("tr");
  AddDefaultSettings(SettingLine("_TVKClient_Resource_TrickleProcesses", name));
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 32, "#!/bin/sh\nexit 0\n")));
  NamedProcess process(root.Path(), name);

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(EventLogged("Trickle Process Running : " + name, std::chrono::seconds(60)))
      << Events() << root.LogText();
  // Slower, not paused: the action still runs and nothing pauses.
  EXPECT_TRUE(EventLogged("ActionDebugMessage: (action:32) DoWork: Action completed.", std::chrono::seconds(60)))
      << Events();
  EXPECT_EQ(Events().find("Pausing"), std::string::npos) << Events();
  EXPECT_EQ(Events().find("High Priority Process Found"), std::string::npos) << Events();

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// With its content evaluated and nothing changing, the agent goes over its sites once per idle
// sleep (480 ms): the restart that ends each cycle does not begin the next pass at once.
TEST_F(AgentEvaluationPacing, AnIdleAgentGoesOverItsSitesOncePerIdleSleep) {
  // The restarts are verbose messages.
  const std::string settings = root.StorageFolder() + "/tvkclient.config.default";
  std::string defaults = ReadFile(settings);
  const std::string detail = SettingLine("_TVKClient_EMsg_Detail", "10");
  ASSERT_NE(defaults.find(detail), std::string::npos);
  defaults.replace(defaults.find(detail), detail.size(), SettingLine("_TVKClient_EMsg_Detail", "1000"));
  CoreTests::WriteFile(settings, defaults);
  const std::string done = root.Path() + "/done";
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ActionFile(deployment, 33, "#!/bin/sh\ntouch '" + done + "'\n", "",
                                     "not exists file \"" + done + "\"")));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(EventLogged("ActionDebugMessage: (action:33) DoWork: Action completed.", std::chrono::seconds(60)))
      << Events() << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return !Reports().empty(); }, std::chrono::seconds(60))) << root.LogText();
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const std::string restart = "EvaluationManager::Restart";
  const std::size_t before = CountOf(Events(), restart);
  std::this_thread::sleep_for(std::chrono::seconds(6));
  const std::size_t after = CountOf(Events(), restart);
  ASSERT_GE(after, before) << "the event log was rotated";
  // Six seconds hold twelve idle sleeps; the cycles go on at that pace, and no faster.
  EXPECT_GE(after - before, 1u) << Events();
  EXPECT_LE(after - before, 14u) << Events().substr(Events().size() > 20000 ? Events().size() - 20000 : 0);

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
