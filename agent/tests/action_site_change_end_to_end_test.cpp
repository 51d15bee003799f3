// A new version of the action site that arrives while one of its actions runs, as the real agent
// takes it from the fake relay: an action the new version still holds goes on and puts the
// version off until it ends (also across a stop of the agent); one the new version no longer
// holds is stopped and the version taken at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

const std::string kTaken = "Successful Synchronization with site 'ActionSite' (version 2)";
const std::string kPutOff = "FAILED to Synchronize - Active action prevents gather.";

class ActionSiteChange : public InNetworkNamespace, public AgentEndToEndBase {
 protected:
  ActionSiteChange() : AgentEndToEndBase(CurrentRelayOptions()) {}
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  using Files = std::vector<std::pair<std::string, std::string>>;
  // The relay serves the action site at `version` with these files.
  void Serve(int version, const Files& files) {
    std::vector<std::string> routes;
    for (const auto& [name, content] : files) routes.push_back(PrefixRoute("/files/" + name, "", content));
    routes.push_back(PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "",
                                 deployment.Sign(VersionedFileList(Base(), version, files))));
    relay.SetScript(StandardRelayScript(deployment, Base(), "", routes));
  }
  // The relay's command to gather the action site now.
  void GatherNow() { SendDatagram(Tvk10(++commandId_, 2, 5)); }
  std::size_t Logged(const std::string& text) const { return CountOf(root.LogText(), text); }
  std::size_t FilesFetched() const {
    std::size_t count = 0;
    for (const std::string& path : RequestedPaths()) count += path.rfind("/files/", 0) == 0 ? 1 : 0;
    return count;
  }
  bool Started(int id) const {
    return PollUntil([&] { return std::filesystem::exists(Runs(id)); }, std::chrono::seconds(150));
  }
  std::string Runs(int id) const { return root.Path() + "/runs" + std::to_string(id); }
  void Release(int id) const { WriteFile(root.Path() + "/release" + std::to_string(id), ""); }
  // Action 96 of the new version: it makes its folder once.
  ScriptAction NewAction() const {
    return {96, "folder create \"" + Made96() + "\"", "", "not exists folder \"" + Made96() + "\""};
  }
  std::string Made96() const { return root.Path() + "/made96"; }
  void Dump() const {
    std::cout << root.LogText() << "\n" << ReadFile(EventLog()) << "\n";
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  }

 private:
  std::uint32_t commandId_ = 700;
};

struct ChangeCase {
  const char* name;
  // The new version's files, given the held action 95 and the new action 96.
  bool keepsFile;
  bool fileChanges;
  bool stillNamesAction;
};
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ActionSiteChangeWhileRunning : public ActionSiteChange, public ::testing::WithParamInterface<ChangeCase> {
 protected:
  // The new version as the case makes it: action 96 in a file of its own or in the held
  // action's file.
  Files NewVersion(const std::string& held) const {
    const ChangeCase& c = GetParam();
    const std::string alone = ScriptActionsFile(deployment, {NewAction()});
    if (!c.keepsFile) return {{"extra.qvf", alone}};
    if (!c.fileChanges) return {{"actions.qvf", held}, {"extra.qvf", alone}};
    if (c.stillNamesAction)
      return {{"actions.qvf", ScriptActionsFile(deployment, {HeldAction(root.Path(), 95), NewAction()})}};
    return {{"actions.qvf", alone}};
  }
};

// The action site's new version arrives while its action 95 waits.
TEST_P(ActionSiteChangeWhileRunning, TheNewVersionWaitsForAnActionItStillHoldsAndStopsOneItDropped) {
  const ChangeCase& c = GetParam();
  const std::string held = ScriptActionsFile(deployment, {HeldAction(root.Path(), 95)});
  Serve(1, {{"actions.qvf", held}});
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(Started(95)) << root.LogText();
  Serve(2, NewVersion(held));
  GatherNow();
  if (c.stillNamesAction) {
    // The action goes on; the version waits for its end.
    ASSERT_TRUE(agent.WaitForLog(kPutOff, std::chrono::seconds(60))) << root.LogText();
    EXPECT_EQ(Logged(kTaken), 0u);
    EXPECT_EQ(Logged("(action:95) ending action"), 0u) << root.LogText();
    EXPECT_FALSE(std::filesystem::exists(ActionSiteFolder() + "/extra.qvf"));
    EXPECT_FALSE(std::filesystem::exists(Made96()));
    // Its end brings the version in without another command, and the new action runs.
    Release(95);
    EXPECT_TRUE(agent.WaitForLog("(action:95) ending action", std::chrono::seconds(60))) << root.LogText();
    // The scheduled pass takes it, a minute after the one it put off.
    EXPECT_TRUE(agent.WaitForLog(kTaken, std::chrono::seconds(150))) << root.LogText();
    EXPECT_TRUE(agent.WaitForLog("(action:96) ending action", std::chrono::seconds(60))) << root.LogText();
    EXPECT_EQ(Logged("(action:95) ending action (aborted)"), 0u);
  } else {
    // The action is stopped and the version taken at once.
    EXPECT_TRUE(agent.WaitForLog("(action:95) ending action (aborted)", std::chrono::seconds(60))) << root.LogText();
    EXPECT_TRUE(agent.WaitForLog(kTaken, std::chrono::seconds(60))) << root.LogText();
    EXPECT_EQ(Logged(kPutOff), 0u) << root.LogText();
    EXPECT_TRUE(agent.WaitForLog("(action:96) ending action", std::chrono::seconds(60))) << root.LogText();
    Release(95);
  }
  EXPECT_EQ(Logged("(action:95) ending action"), 1u) << root.LogText();
  EXPECT_EQ(Logged("(action:96) ending action"), 1u) << root.LogText();
  EXPECT_EQ(Logged(kTaken), 1u) << root.LogText();
  EXPECT_EQ(ReadFile(Runs(95)), "started\n");
  // The first version's file and the one new file of the second, each fetched once: what the
  // put-off gather staged waits for the next.
  EXPECT_EQ(FilesFetched(), 2u);
  EXPECT_TRUE(std::filesystem::exists(ActionSiteFolder() + "/" + (c.keepsFile ? "actions.qvf" : "extra.qvf")));
  EXPECT_EQ(std::filesystem::exists(ActionSiteFolder() + "/actions.qvf"), c.keepsFile);
  if (HasFailure()) Dump();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ActionSiteChangeWhileRunning,
    ::testing::Values(ChangeCase{"FileUnchanged", true, false, true}, ChangeCase{"FileStillNamesIt", true, true, true},
                      ChangeCase{"FileNoLongerNamesIt", true, true, false}, ChangeCase{"FileDropped", false, false, false}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

class ActionSiteChangeAcrossAStop : public ActionSiteChange, public ::testing::WithParamInterface<StopCase> {};

// Stopped while its action holds a new version off, the agent ends the action once at its next
// start, does not run it again, and takes the version.
TEST_P(ActionSiteChangeAcrossAStop, TheActionEndsOnceAndTheVersionIsTakenAfterTheRestart) {
  const StopCase& c = GetParam();
  const std::string held = ScriptActionsFile(deployment, {HeldAction(root.Path(), 95)});
  Serve(1, {{"actions.qvf", held}});
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(Started(95)) << root.LogText();
    Serve(2, {{"actions.qvf", held}, {"extra.qvf", ScriptActionsFile(deployment, {NewAction()})}});
    GatherNow();
    ASSERT_TRUE(agent.WaitForLog(kPutOff, std::chrono::seconds(60))) << root.LogText();
    agent.Signal(c.signal);
    EXPECT_EQ(agent.Wait(), c.signal == SIGKILL ? 128 + SIGKILL : 0) << agent.StandardError();
  }
  // The script's process outlives the agent; it ends now.
  Release(95);
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(agent.WaitForLog("(action:95) ending action (client restarted)", std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_TRUE(agent.WaitForLog(kTaken, std::chrono::seconds(150))) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(action:96) ending action", std::chrono::seconds(60))) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(Logged("(action:95) ending action"), 1u) << root.LogText();
  EXPECT_EQ(Logged("(action:95) starting action"), 1u) << root.LogText();
  EXPECT_EQ(ReadFile(Runs(95)), "started\n");
  EXPECT_EQ(Logged(kTaken), 1u) << root.LogText();
  EXPECT_EQ(Logged("(action:96) ending action"), 1u) << root.LogText();
  if (HasFailure()) Dump();
}

INSTANTIATE_TEST_SUITE_P(Stops, ActionSiteChangeAcrossAStop,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
