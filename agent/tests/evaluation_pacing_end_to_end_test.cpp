// The pace of the real agent's evaluation follows the process table: a program the settings
// name as high-priority pauses evaluation (and the actions) until it ends, and a program they
// name as trickle slows it. The programs are real processes, copies of sleep under a name of
// the test's own. The start-up speed a setting asks for serves the first completed cycle only.
// A taken action makes the evaluation go at its fast pace while it runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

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

// The shipped defaults with the event log's detail raised to 1000: the restarts are verbose
// messages.
void LogVerboseEvents(const AgentRoot& root) {
  const std::string settings = root.StorageFolder() + "/tvkclient.config.default";
  std::string defaults = ReadFile(settings);
  const std::string detail = SettingLine("_TVKClient_EMsg_Detail", "10");
  ASSERT_NE(defaults.find(detail), std::string::npos);
  defaults.replace(defaults.find(detail), detail.size(), SettingLine("_TVKClient_EMsg_Detail", "1000"));
  CoreTests::WriteFile(settings, defaults);
}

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
  LogVerboseEvents(root);
  if (HasFatalFailure()) return;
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

// A taken action makes the evaluation go at its fast pace while it runs: a line whose
// substitution costs the processor some time ends within a few times what evalq takes for it,
// where the idle pace (10 ms of work in every 490) takes some fifty times as long. The first
// action, taken while the walk still processes the gathered action site, restarts the walk at
// once; one taken later on an idle agent turns the walk to the actions at the cycle's end, and
// the walk goes back to every site once it is through.
TEST_F(AgentEvaluationPacing, ATakenActionRunsAtTheFastPaceAndTurnsTheWalkToTheActions) {
  LogVerboseEvents(root);
  if (HasFatalFailure()) return;
  const std::string r = root.Path();
  const std::string heavy = "number of (integers in (1, 80000000)) whose (it mod 7 = 0)";
  const auto line = [&](int id) {
    return "wait /bin/sh -c \"echo {" + heavy + "} > " + r + "/out" + std::to_string(id) + "\"";
  };
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {{61, line(61), "", "not exists file \"" + r + "/out61\""},
                                     {62, line(62), "", "exists file \"" + r + "/go62\" and not exists file \"" + r +
                                                            "/out62\""}})));
  // What the line costs without a throttle.
  const std::string question = r + "/heavy.qna";
  CoreTests::WriteFile(question, "Q: " + heavy + "\n");
  const auto started = std::chrono::steady_clock::now();
  const std::string answer =
      TestPeer::Run("env TVK_ROOT='" + r + "' '" TVK_BINARY_DIR "/bin/evalq' '" + question + "' 2>/dev/null");
  const auto unthrottled = std::chrono::steady_clock::now() - started;
  ASSERT_NE(answer.find("A: 11428571"), std::string::npos) << answer;
  const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(5 * unthrottled + std::chrono::seconds(10));

  AgentProcess agent(root, LocalAgent());
  struct Case {
    int id;
    const char* trigger;  // "" when the action is relevant from the gather on
  } cases[] = {{61, ""}, {62, "go62"}};
  for (const Case& c : cases) {
    const std::string id = std::to_string(c.id);
    const std::size_t from = Events().size();
    if (*c.trigger) {
      // An idle agent: the walk went back to every site at the idle pace.
      ASSERT_TRUE(PollUntil([&] { return Events().find("EvaluationManager::Restart Idle All", from) != std::string::npos; },
                            std::chrono::seconds(60)))
          << Events();
      CoreTests::WriteFile(r + "/" + c.trigger, "go\n");
    }
    ASSERT_TRUE(agent.WaitForLog("(action:" + id + ") starting action", std::chrono::seconds(60))) << root.LogText();
    const auto taken = std::chrono::steady_clock::now();
    ASSERT_TRUE(PollUntil([&] { return CoreTests::ReadFile(r + "/out" + id) == "11428571\n"; }, 2 * bound))
        << root.LogText();
    EXPECT_LT(std::chrono::steady_clock::now() - taken, bound) << c.id;
    ASSERT_TRUE(EventLogged("(action:" + id + ") DoWork: Action completed.")) << Events();
    const std::string events = Events();
    const std::size_t start = events.find("(action:" + id + ") starting action", from);
    const std::size_t end = events.find("(action:" + id + ") DoWork: Action completed.", from);
    ASSERT_NE(start, std::string::npos) << events;
    const std::size_t restart = events.find("EvaluationManager::Restart Fast Action Only", start);
    if (!*c.trigger) EXPECT_LT(restart, end) << events.substr(from);
    // The walk is on the actions, and back on every site once they are through.
    ASSERT_TRUE(PollUntil(
        [&] {
          const std::string now = Events();
          const std::size_t off = now.find("EvaluationManager::UpdateProcessingAction (off)", start);
          return off != std::string::npos && now.find("EvaluationManager::Restart Idle All", off) != std::string::npos;
        },
        std::chrono::seconds(60)))
        << Events().substr(from);
    if (*c.trigger)
      EXPECT_NE(Events().find("EvaluationManager::UpdateProcessingAction (on)", start), std::string::npos)
          << Events().substr(from);
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The start-up speed the setting asks for ends with the first completed cycle: that cycle writes
// the setting back 0, and every restart after it, one a relay's ForceRefresh makes included,
// takes the idle timing again; the next life starts at the idle timing.
class AgentStartupSpeed : public InNetworkNamespace, public AgentEndToEndBase {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  std::string Events() const { return ReadFile(EventLog()); }
  // The value line of the setting in the agent's own settings file holds "= <value>".
  bool SettingReads(const std::string& name, const std::string& value) const {
    const std::string text = ReadFile(root.StorageFolder() + "/tvkclient.config");
    const std::size_t section = text.find(std::string("[") + kSettingsKey + name + "]\n");
    if (section == std::string::npos) return false;
    const std::size_t line = text.find("\nvalue", section);
    if (line == std::string::npos) return false;
    return text.substr(line, text.find('\n', line + 1) - line).find("= " + value) != std::string::npos;
  }
};

TEST_F(AgentStartupSpeed, ServesTheFirstCompletedCycleOnlyAndNotTheNextStart) {
  LogVerboseEvents(root);
  if (HasFatalFailure()) return;
  const std::string speed = "_TVKClient_Resource_StartupNormalSpeed";
  AddDefaultSettings(SettingLine(speed, "1"));
  const std::string done = root.Path() + "/done";
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ActionFile(deployment, 34, "#!/bin/sh\ntouch '" + done + "'\n", "",
                                     "not exists file \"" + done + "\"")));
  const std::string fast = "EvaluationManager::Restart Fast Action Only", loop = "Starting Service Loop.",
                    idle = "EvaluationManager::Restart Idle All", normal = "EvaluationManager::Restart NormalLock All";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(EventLogged(loop, std::chrono::seconds(60))) << root.LogText();
    // Read at start-up: evaluation restarts with the action site first.
    const std::string start = Events();
    EXPECT_LT(start.find(fast), start.find(loop)) << start;
    ASSERT_TRUE(PollUntil([&] { return SettingReads(speed, "0"); }, std::chrono::seconds(90)))
        << ReadFile(root.StorageFolder() + "/tvkclient.config") << root.LogText();
    ASSERT_TRUE(EventLogged("ActionDebugMessage: (action:34) DoWork: Action completed.", std::chrono::seconds(60)))
        << Events();
    // The cycles that end once the action is done restart at the idle timing.
    ASSERT_TRUE(PollUntil([&] { return CountOf(Events(), idle) >= 3; }, std::chrono::seconds(60))) << Events();
    ASSERT_TRUE(EventLogged("] SetupListener success: IPV4/6", std::chrono::seconds(60))) << Events();

    // A relay's ForceRefresh: the cycle that ends after it restarts all sites at the idle timing.
    const std::size_t before = Events().size();
    SendDatagram(Tvk10(1, 4, 2));
    ASSERT_TRUE(PollUntil(
        [&] {
          const std::string events = Events();
          const std::size_t refresh = events.find("ForceRefresh command received.", before);
          return refresh != std::string::npos && events.find(idle, refresh) != std::string::npos;
        },
        std::chrono::seconds(90)))
        << Events().substr(before);
    EXPECT_EQ(Events().find(normal), std::string::npos) << Events();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }

  // The next start reads 0: no restart with the action site first, and idle restarts from the
  // first cycle on.
  const std::size_t lifeStart = Events().size();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return CountOf(Events().substr(lifeStart), idle) >= 3; }, std::chrono::seconds(90)))
      << Events().substr(lifeStart) << root.LogText();
  const std::string second = Events().substr(lifeStart);
  ASSERT_NE(second.find(loop), std::string::npos) << second;
  EXPECT_EQ(second.substr(0, second.find(loop)).find(fast), std::string::npos) << second;
  EXPECT_EQ(second.find(normal), std::string::npos) << second;
  EXPECT_TRUE(SettingReads(speed, "0")) << ReadFile(root.StorageFolder() + "/tvkclient.config");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
