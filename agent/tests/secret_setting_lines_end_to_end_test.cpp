// The real agent runs a signed action whose `setting` command carries the registration password
// and whose relevance substitution fails: the client log, the event log and the action history
// (read with the sqlite3 program, and as the file's bytes) show the command with the value
// masked, in the life that ran it, ended by SIGTERM or kill -9, and in the next.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

constexpr char kPassword[] = "Relay-pass-4417";
constexpr auto kAgentWait = std::chrono::seconds(120);

class SecretSettingLinesEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  std::string History() const { return root.StorageFolder() + "/__TVKData/__Global/ActionHistory.db"; }
  std::string Sql(const std::string& sql) const {
    return TestPeer::Run("sqlite3 '" + History() + "' \"" + sql + "\" 2>&1");
  }
  // Files under the root holding the password, but for the relay's and the deployment's, and
  // the content file the signed action came in.
  std::string FilesHoldingThePassword() const {
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path())) {
      const std::string path = entry.path().string();
      if (path.rfind(relayFolder + "/", 0) == 0 || path.rfind(deployment.Folder() + "/", 0) == 0 ||
          path == ActionSiteFolder() + "/actions.qvf")
        continue;
      if (entry.is_regular_file() && ReadFile(path).find(kPassword) != std::string::npos) found += path + "\n";
    }
    return found;
  }
};

TEST_P(SecretSettingLinesEndToEnd, AFailedSubstitutionShowsThePasswordMaskedInEveryLogAndTheHistory) {
  const std::string command =
      std::string("setting \"_TVKClient_SecureRegistration\"=\"") + kPassword + "\" on \"{now +}\" for client";
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {ScriptAction(71, command)})));
  const std::string failed =
      "Command failed (Relevance substitution failed) setting "
      "\"_TVKClient_SecureRegistration\"=\"********\" on \"{now +}\" for client";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog(failed, kAgentWait)) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return Sql("select count(*) from ACTION_HISTORY where ActionID = 71") == "1\n"; }))
        << Sql("select ActionID from ACTION_HISTORY");
    agent.Signal(GetParam().signal);
    agent.Wait(kAgentWait);
  }
  // The history keeps the script with the value masked (the next start purges the row, whose
  // issue time lies far back).
  EXPECT_EQ(Sql("select Script from ACTION_HISTORY where ActionID = 71"),
            "setting \"_TVKClient_SecureRegistration\"=\"********\" on \"{now +}\" for client\r\n\n");
  EXPECT_EQ(ReadFile(History()).find(kPassword), std::string::npos);
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Entering Service Loop.") == 2; }, kAgentWait))
        << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(kAgentWait), 0) << agent.StandardError();
  }
  const std::string log = root.LogText();
  const std::string events = ReadFile(EventLog());
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  EXPECT_EQ(events.find(kPassword), std::string::npos) << events;
  EXPECT_NE(log.find(failed), std::string::npos) << log;
  EXPECT_NE(events.find(failed), std::string::npos) << events;
  EXPECT_EQ(FilesHoldingThePassword(), "");
}

INSTANTIATE_TEST_SUITE_P(Stops, SecretSettingLinesEndToEnd,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
