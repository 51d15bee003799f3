// An action that a new version of the action site no longer holds, as the real agent takes the
// version from the fake relay: its result file and its report-sequence entry go at once, the
// next full report has no line for it, and neither comes back across a stop of the agent; an
// action the version keeps is reported as before.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "settings/report_sequence_data.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

constexpr int kDropped = 81;
constexpr int kKept = 82;
const std::string kTaken = "Successful Synchronization with site 'ActionSite' (version 2)";

// The analysis of an action: its result file's number and its sequence key.
std::uint64_t AnalysisOf(int id) { return static_cast<std::uint64_t>(id) | 0x80000000u; }

class DroppedActionResults : public InNetworkNamespace,
                             public AgentEndToEndBase,
                             public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  // The relay serves the action site at `version` holding these actions; every registration
  // asks for a full report.
  void Serve(int version, const std::vector<int>& ids) {
    std::vector<ScriptAction> actions;
    for (const int id : ids) actions.push_back(MakesItsFolder(id));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"actions.qvf", ScriptActionsFile(deployment, actions)}};
    relay.SetScript(StandardRelayScript(
        deployment, Base(), "",
        {FullReportRegistrationRoute(), PrefixRoute("/files/actions.qvf", "", files[0].second),
         PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "",
                     deployment.Sign(VersionedFileList(Base(), version, files)))}));
  }
  // Runs once: it makes <root>/made<id>, which ends its relevance.
  ScriptAction MakesItsFolder(int id) const {
    const std::string folder = root.Path() + "/made" + std::to_string(id);
    return {id, "folder create \"" + folder + "\"", "", "not exists folder \"" + folder + "\""};
  }
  void Command(std::uint32_t code) { SendDatagram(Tvk10(++commandId_, code, 5)); }
  std::string ResultFile(int id, const char* extension) const {
    return ActionSiteFolder() + "/__" + std::to_string(AnalysisOf(id)) + extension;
  }
  bool HasResult(int id) const {
    return std::filesystem::exists(ResultFile(id, ".qid")) || std::filesystem::exists(ResultFile(id, ".qtp"));
  }
  // Whether the sequence map the agent saved holds the action's entry.
  bool HasSequenceEntry(int id) const {
    const ReportSequenceData map(FileLocation(root.StorageFolder() + "/ReportSequenceData"));
    return map.Entries().count(AnalysisOf(id)) != 0;
  }
  // Waits for a report after the first `seen` that carries the kept action's line (the acknowledged
  // results ride only in a full report) and gives the reports from there on.
  std::vector<std::string> FullReportAfter(std::size_t seen) const {
    std::vector<std::string> after;
    PollUntil([&] {
      const std::vector<std::string> all = Reports();
      after.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
      return !LastResultLine(after, kKept).empty();
    }, std::chrono::seconds(150));
    return after;
  }
  std::size_t Logged(const std::string& text) const { return CountOf(root.LogText(), text); }
  void Dump() const {
    std::cout << root.LogText() << "\n";
    for (const std::string& report : Reports()) std::cout << report << "\n";
  }

 private:
  std::uint32_t commandId_ = 800;
};

TEST_P(DroppedActionResults, TheResultsOfADroppedActionGoForGoodAndAKeptOnesStay) {
  Serve(1, {kDropped, kKept});
  {
    AgentProcess agent(root, LocalAgent());
    // Both ran and were acknowledged: each has its result file and its sequence entry.
    ASSERT_TRUE(PollUntil([&] {
      return std::filesystem::exists(ResultFile(kDropped, ".qid")) && std::filesystem::exists(ResultFile(kKept, ".qid")) &&
             HasSequenceEntry(kDropped) && HasSequenceEntry(kKept);
    }, std::chrono::seconds(150))) << root.LogText();
    EXPECT_NE(LastResultLine(Reports(), kDropped).find(":s=Executed:"), std::string::npos);

    Serve(2, {kKept});
    Command(2);  // gather the action site
    ASSERT_TRUE(agent.WaitForLog(kTaken, std::chrono::seconds(150))) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return !HasResult(kDropped) && !HasSequenceEntry(kDropped); },
                          std::chrono::seconds(120)))
        << "the dropped action's results are still on disk";
    EXPECT_TRUE(std::filesystem::exists(ResultFile(kKept, ".qid")));
    EXPECT_TRUE(HasSequenceEntry(kKept));

    // The full report that a resend brings has the kept action's line and none for the other.
    const std::size_t fullReports = Logged("Full Report posted successfully");
    const std::size_t seen = Reports().size();
    Command(12);
    const std::vector<std::string> after = FullReportAfter(seen);
    EXPECT_NE(LastResultLine(after, kKept).find(":s=Executed:"), std::string::npos) << "no full report came";
    EXPECT_EQ(LastResultLine(after, kDropped), "");
    EXPECT_TRUE(PollUntil([&] { return Logged("Full Report posted successfully") > fullReports; },
                          std::chrono::seconds(120)));

    agent.Signal(GetParam().signal);
    EXPECT_EQ(agent.Wait(), GetParam().signal == SIGKILL ? 128 + SIGKILL : 0) << agent.StandardError();
  }

  // Nothing of the dropped action comes back at the next start; the kept one is reported still.
  const std::size_t seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  const std::vector<std::string> after = FullReportAfter(seen);
  EXPECT_NE(LastResultLine(after, kKept).find(":s=Executed:"), std::string::npos) << "no full report came";
  EXPECT_EQ(LastResultLine(after, kDropped), "");
  EXPECT_FALSE(HasResult(kDropped));
  EXPECT_FALSE(HasSequenceEntry(kDropped));
  EXPECT_TRUE(std::filesystem::exists(ResultFile(kKept, ".qid")));
  EXPECT_TRUE(HasSequenceEntry(kKept));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  // Neither ran again.
  EXPECT_EQ(Logged("(action:81) ending action"), 1u);
  EXPECT_EQ(Logged("(action:82) ending action"), 1u);
  if (HasFailure()) Dump();
}

INSTANTIATE_TEST_SUITE_P(Stops, DroppedActionResults,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
