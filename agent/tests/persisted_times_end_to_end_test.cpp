// The real agent keeps its last report time across a restart: stopped by SIGTERM or SIGINT after
// it posted reports, it has written "__EMSerialization" in its global folder, and the agent
// started again answers "last report time of client" in an analysis with the time of the last
// post before the stop. An agent killed outright writes nothing: the next one starts from what
// the last clean stop saved.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

constexpr char kReportTime[] = "last report time of client";

class PersistedTimesEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  std::string Flip() const { return root.Path() + "/flip"; }

  // The analysis of the report time, and a fact relevant while the file Flip() exists: each
  // flip makes a report, which answers the time of the post before it.
  std::string Content() const {
    return DigestContent(AnalysisItem(300, {{1, kReportTime}}) + ActivationItem(301, 300, {{1, kReportTime}}) +
                         PlainItem(41, "exists file \"" + Flip() + "\""));
  }

  std::string Persisted() const { return ReadFile(root.StorageFolder() + "/__TVKData/__Global/__EMSerialization"); }

  // The second time of "__EMSerialization" (the last report time), "" when there is none.
  std::string PersistedReportTime() const {
    const std::string text = Persisted();
    const std::size_t first = text.find(';');
    if (first == std::string::npos) return "";
    const std::size_t second = text.find(';', first + 1);
    return second == std::string::npos ? "" : text.substr(first + 1, second - first - 1);
  }

  std::size_t Posted() const { return CountOf(root.LogText(), "Report posted successfully"); }

  // The answer of the report time ("1: <time>", or "1e: <error>") in the first report from the
  // `from`th on that answers it, once one came.
  std::string FirstAnswerFrom(std::size_t from) const {
    std::string answer;
    PollUntil(
        [&] {
          const std::vector<std::string> reports = Reports();
          for (std::size_t i = from; i < reports.size(); ++i)
            for (const std::string& line : ReportSectionBody(reports[i], "TarnelContext: 300"))
              if (line.rfind("1: ", 0) == 0 || line.rfind("1e: ", 0) == 0) {
                answer = line;
                return true;
              }
          return false;
        },
        std::chrono::seconds(60));
    return answer;
  }

  // A started agent posts a report of its own first: waited for, so that it is not taken for the
  // report of a flip, and a flip undone before the agent looked at it is never made.
  bool StartUpReportPosted(std::size_t before) const {
    return PollUntil([&] { return Posted() > before; }, std::chrono::seconds(60));
  }

  // Once a second has passed since the last post (the report time's text changes), flips the
  // fact and waits for the report that follows; false when none came.
  bool ReportAfterFlip() const {
    const std::size_t posted = Posted();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    std::error_code ignored;
    if (std::filesystem::exists(Flip()))
      std::filesystem::remove(Flip(), ignored);
    else
      CoreTests::WriteFile(Flip(), "");
    return PollUntil([&] { return Posted() > posted; }, std::chrono::seconds(60));
  }
};

TEST_P(PersistedTimesEndToEnd, TheLastReportTimeSurvivesACleanStopAndIsWhatTheLastStopSavedAfterAKill) {
  relay.SetScript(StandardRelayScript(deployment, Base(), Content()));

  // A first run posts its reports, then stops cleanly: the time of its last post is saved.
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
    ASSERT_TRUE(ReportAfterFlip()) << root.LogText();
    EXPECT_EQ(FirstAnswerFrom(1).rfind("1: ", 0), 0u) << FirstAnswerFrom(1);
    agent.Signal(GetParam().signal);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string saved = PersistedReportTime();
  ASSERT_FALSE(saved.empty()) << Persisted();

  // The agent started again answers with the saved time until its own first post.
  {
    const std::size_t from = Reports().size();
    const std::size_t posted = Posted();
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(StartUpReportPosted(posted)) << root.LogText();
    EXPECT_EQ(FirstAnswerFrom(from), std::string("1: ") + saved) << root.LogText();
    ASSERT_TRUE(ReportAfterFlip()) << root.LogText();
    // It posts on, then is killed: nothing of this run is saved.
    ASSERT_TRUE(ReportAfterFlip()) << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  EXPECT_EQ(PersistedReportTime(), saved) << Persisted();

  // The next agent starts from the last clean stop's save; its own stop saves its own posts.
  const std::size_t from = Reports().size();
  const std::size_t posted = Posted();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(StartUpReportPosted(posted)) << root.LogText();
  EXPECT_EQ(FirstAnswerFrom(from), std::string("1: ") + saved) << root.LogText();
  ASSERT_TRUE(ReportAfterFlip()) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_FALSE(PersistedReportTime().empty()) << Persisted();
  EXPECT_NE(PersistedReportTime(), saved) << Persisted();
}

INSTANTIATE_TEST_SUITE_P(Stops, PersistedTimesEndToEnd,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Sigint", SIGINT}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
