// The property pass of the real agent under its CPU budget. A first life answers a few
// properties, once a day, and the relay takes the report, so that their schedules are saved;
// with the agent stopped, the results it keeps as the baseline are made those of many long
// answers, as a property with a long plural answer leaves them. The next life, with a small share
// of the processor, carries the answers over in its first report: the pass yields between the
// pieces it copies, so it takes far longer than its processor time, and a stop in the middle of
// the copy ends the pass there and then.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

constexpr int kProperties = 4;
constexpr const char* kWork[] = {"_TVKClient_Resource_WorkNormal", "_TVKClient_Resource_WorkIdle"};
constexpr const char* kSleep[] = {"_TVKClient_Resource_SleepNormal", "_TVKClient_Resource_SleepIdle"};
// About the same processor time for the copy in every build: the sanitizers slow it down.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kAnswers = 1000;
#else
constexpr int kAnswers = 4500;
#endif

// The processor time the agent's main thread has used, in microseconds.
std::int64_t MainThreadProcessorTime(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  return stat.empty() ? -1 : static_cast<std::int64_t>(std::stoull(stat) / 1000);
}

// A current relay: a server of unknown version would drop the saved schedules at the first pass.
class PropertyPassBudget : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  PropertyPassBudget() : AgentEndToEndBase(CurrentRelayOptions()) {}
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    // The report's step timer names the start and the end of the pass.
    SetEventDetail(2000);
    std::vector<Property> properties;
    for (int id = 1; id <= kProperties; ++id) properties.push_back({id, std::to_string(id)});
    relay.SetScript(StandardRelayScript(
        deployment, Base(), DigestContent(AnalysisItem(300, properties, "1 day") + ActivationItem(301, 300, properties))));
  }
  // The results of the action site's list, which last across restarts.
  std::string Results() const { return root.StorageFolder() + "/__TVKData/__Global/__results"; }
  std::string Pending() const { return root.StorageFolder() + "/__TVKData/__Global/__resultmp"; }
  // The report step timer's stages, in order.
  std::vector<std::string> Stages() const {
    std::vector<std::string> stages;
    const std::string log = ReadFile(EventLog());
    for (std::size_t at = log.find("ReportTimer "); at != std::string::npos; at = log.find("ReportTimer ", at + 1))
      stages.push_back(log.substr(at + 12, log.find(' ', at + 12) - at - 12));
    return stages;
  }
  std::string TimerLines() const {
    std::string lines;
    const std::string log = ReadFile(EventLog());
    for (std::size_t at = log.find("ReportTimer "); at != std::string::npos; at = log.find("ReportTimer ", at + 1))
      lines += log.substr(at, log.find('\n', at) - at) + "\n";
    return lines;
  }

  // The first life answers every property and the relay takes its report. Then the baseline is
  // made long, and the agent works a millisecond and pauses a quarter of a second.
  void AnswerEveryPropertyOnce() {
    {
      AgentProcess agent(root, LocalAgent());
      const std::string schedules = root.StorageFolder() + "/__TVKData/__Global/__PropertyList";
      const std::string marker = root.StorageFolder() + "/__TVKData/__Global/__fullReportNeeded";
      ASSERT_TRUE(PollUntil(
          [&] {
            std::error_code error;
            return ReadFile(Results()).find("1004: 4\r\n") != std::string::npos &&
                   std::filesystem::file_size(schedules, error) > 0 && !error && !std::filesystem::exists(marker);
          },
          std::chrono::seconds(120)))
          << root.LogText();
      agent.Signal(SIGTERM);
      ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
    }
    ASSERT_FALSE(std::filesystem::exists(Pending()));
    const std::string padding(900, 'x');
    baseline.clear();
    for (int id = 1001; id < 1001 + kProperties; ++id) {
      const std::string tag = std::to_string(id) + "m: ";
      baseline += tag + "\r\n";
      for (int n = 0; n < kAnswers; ++n) baseline += tag + std::to_string(n) + padding + "\r\n";
    }
    CoreTests::WriteFile(Results(), baseline);
    for (const char* name : kWork) AppendSettingByHand(root, name, "1");
    for (const char* name : kSleep) AppendSettingByHand(root, name, "250");
    begun = Stages().size();
  }
  // Waits until a pass has begun after `begun`: the index of its stage, 0 after the timeout. A
  // report that evaluates nothing goes from that stage to its end at once.
  std::size_t PassBegun(std::chrono::seconds timeout) const {
    std::size_t at = 0;
    PollUntil(
        [&] {
          const std::vector<std::string> stages = Stages();
          if (stages.size() <= begun || stages.back() != "TimeToEvaluateProperty") return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          if (Stages().size() != stages.size()) return false;
          at = stages.size() - 1;
          return true;
        },
        timeout);
    return at;
  }
  // Waits until the agent's main thread has worked `microseconds` more: a pass that begins with
  // the pause it owes for the work before it is then at its copy.
  static bool Worked(pid_t pid, std::int64_t microseconds) {
    const std::int64_t start = MainThreadProcessorTime(pid);
    return PollUntil([&] { return MainThreadProcessorTime(pid) - start >= microseconds; }, std::chrono::seconds(120));
  }
  // Whether the stage after the one at `index` is the end of a property pass, once there is one.
  bool EndsAPass(std::size_t index, std::chrono::seconds timeout) const {
    PollUntil([&] { return Stages().size() > index + 1; }, timeout);
    const std::vector<std::string> stages = Stages();
    return stages.size() > index + 1 && stages[index + 1] == "EvaluateProperties";
  }

  std::string baseline;
  std::size_t begun = 0;
};

TEST_F(PropertyPassBudget, ACarryOverUnderASmallShareYieldsBetweenItsPieces) {
  AnswerEveryPropertyOnce();
  AgentProcess agent(root, LocalAgent());
  const std::size_t pass = PassBegun(std::chrono::seconds(300));
  ASSERT_NE(pass, 0u) << TimerLines();
  ASSERT_TRUE(Worked(agent.Pid(), 2000));
  // A window of two seconds inside the pass: the main thread worked a small part of it.
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t before = MainThreadProcessorTime(agent.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::int64_t used = MainThreadProcessorTime(agent.Pid()) - before;
  const std::int64_t wall =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(Stages().size(), pass + 1) << "the pass ended within the window: it did not yield\n" << TimerLines();
  EXPECT_LT(used, wall / 4) << used << " microseconds of work in " << wall;
  // It was a property pass, which goes on to its end; what it carried over is the baseline, so
  // it hands nothing over.
  EXPECT_TRUE(EndsAPass(pass, std::chrono::seconds(300))) << TimerLines();
  EXPECT_EQ(ReadFile(Results()), baseline);
  EXPECT_FALSE(std::filesystem::exists(Pending()));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A stop while the old answers are copied ends the pass within a second: the results it leaves
// are the first part of the baseline. The next life carries the answers over again.
TEST_P(PropertyPassBudget, AStopDuringALongCopyEndsThePassAtOnce) {
  AnswerEveryPropertyOnce();
  {
    AgentProcess agent(root, LocalAgent());
    const std::size_t pass = PassBegun(std::chrono::seconds(300));
    ASSERT_NE(pass, 0u) << TimerLines();
    ASSERT_TRUE(Worked(agent.Pid(), 2000));
    ASSERT_EQ(Stages().size(), pass + 1) << TimerLines();
    const auto sent = std::chrono::steady_clock::now();
    agent.Signal(GetParam().signal);
    if (GetParam().signal == SIGTERM) {
      ASSERT_TRUE(EndsAPass(pass, std::chrono::seconds(5))) << TimerLines();
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1)) << TimerLines();
      EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
      const std::string pending = ReadFile(Pending());
      EXPECT_FALSE(pending.empty()) << TimerLines();
      EXPECT_LT(pending.size(), baseline.size());
      EXPECT_EQ(baseline.compare(0, pending.size(), pending), 0);
    } else {
      agent.Wait();
    }
  }
  EXPECT_EQ(ReadFile(Results()), baseline);
  // At the whole share again, the next life's first report carries the answers over.
  for (const char* name : kWork) ReplaceSettingByHand(root, name, "500");
  for (const char* name : kSleep) ReplaceSettingByHand(root, name, "1");
  begun = Stages().size();
  const std::size_t posted = Reports().size();
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(PollUntil(
      [&] {
        const std::vector<std::string> stages = Stages();
        return std::find(stages.begin() + static_cast<std::ptrdiff_t>(std::min(begun, stages.size())), stages.end(),
                         "EvaluateProperties") != stages.end();
      },
      std::chrono::seconds(120)))
      << TimerLines();
  // The relay takes that report; what the stopped pass left pending never becomes the baseline.
  EXPECT_TRUE(PollUntil([&] { return Reports().size() > posted; }, std::chrono::seconds(120))) << TimerLines();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(ReadFile(Results()), baseline);
}

INSTANTIATE_TEST_SUITE_P(Stops, PropertyPassBudget,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
