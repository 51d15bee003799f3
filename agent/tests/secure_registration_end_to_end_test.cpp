// The real agent given a registration password by hand in its settings file, against a relay
// that issues certificates only to a key exchange carrying that password: the agent registers
// with it at its start, in its first life or, stopped or killed while the relay held its
// request, in the next, though the password has been moved out of the readable file by then;
// once registered it clears the password and never registers again. The password is never
// found in clear in a file under the root. The same holds for a password an action's signed
// `setting` command gives: kept protected at once, used at the next start, the action not run
// again.
#include <ostream>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/client_certificate_deployment.h"
#include "agent/tests/end_to_end_support.h"
#include "data/codecs/base64.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

constexpr char kPassword[] = "Relay-pass-4417";
constexpr char kBegun[] = "Beginning Relay Registration.";
constexpr char kCompleted[] = "Relay Registration Completed.";
constexpr auto kAgentWait = std::chrono::seconds(120);

// How the first life ends: registered, or stopped by a signal while the relay holds its
// request.
struct Life {
  const char* name;
  int signal;  // 0: the first life registers
};
// Named in test names by its name, not its bytes.
void PrintTo(const Life& c, std::ostream* os) { *os << c.name; }

class PasswordRelayEndToEnd : public AuthenticatingRelayEndToEnd,
                              public ::testing::WithParamInterface<Life> {
 protected:
  std::string Credentials() const {
    return "Basic " + Base64EncodeBytes(UText(std::string("agent:") + kPassword));
  }
  // The password exchange: issued for the password, held until `hold` exists when one is named;
  // asked for by a basic challenge otherwise.
  void Routes(const std::string& hold) {
    // Issued to the computer id the relay's registration gives (the request names none yet).
    std::string issue = authority->IssueRoute("/manual-key-exchange");
    issue.insert(issue.find("\"issue\": {") + 10, "\"subject\": \"/name=ComputerID:123\", ");
    std::string extra = "\"authorization\": \"" + Credentials() + "\", ";
    if (!hold.empty()) extra += "\"holdUntil\": \"" + hold + "\", \"holdSeconds\": 600, ";
    issue.insert(1, extra);
    SetRoutes({issue, "{\"prefix\": \"/manual-key-exchange\", \"status\": 401, \"headers\": {\"WWW-Authenticate\": "
                      "\"Basic realm=\\\"relay\\\"\"}}"});
  }
  // Key exchanges the relay saw with the password.
  std::size_t Registrations() const {
    std::size_t count = 0;
    for (const std::string& line : relay->Requests())
      count += line.find("\"path\": \"/manual-key-exchange?") != std::string::npos &&
               line.find("\"Authorization\": \"" + Credentials() + "\"") != std::string::npos;
    return count;
  }
  // Files under the root that hold the password in clear, but for the `except` files and those
  // below the `except` folders.
  std::string FilesHoldingThePassword(const std::vector<std::string>& except = {}) const {
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path())) {
      const std::string path = entry.path().string();
      bool excepted = false;
      for (const std::string& folder : except) excepted = excepted || path == folder || path.rfind(folder + "/", 0) == 0;
      if (!excepted && entry.is_regular_file() && ReadFile(path).find(kPassword) != std::string::npos)
        found += path + "\n";
    }
    return found;
  }
};

using SecureRegistrationEndToEnd = PasswordRelayEndToEnd;
// Before the password comes the agent talks plain HTTP to the relay.
class SettingCommandRegistrationEndToEnd : public PasswordRelayEndToEnd {
 protected:
  bool OnePort() const override { return true; }
};

TEST_P(SecureRegistrationEndToEnd, RegistersWithThePasswordAtItsStartOnceAndKeepsItOutOfClearText) {
  const Life life = GetParam();
  // The shipped settings made the agent's own file, and the password added to it by hand.
  Install(root, SettingLine("__RelayServer1", Base()));
  std::filesystem::copy_file(root.StorageFolder() + "/tvkclient.config.default", SettingsFilePath(root));
  AppendSettingByHand(root, "_TVKClient_SecureRegistration", kPassword);
  const std::string hold = root.Path() + "/answer-the-exchange";
  Routes(life.signal ? hold : "");

  if (life.signal) {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog(kBegun, kAgentWait)) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return Registrations() == 1; }, kAgentWait)) << ReadFile(relay->LogPath());
    // Read through the option table, the password has left the readable file already.
    EXPECT_EQ(ClientSettingOf(root, "_TVKClient_SecureRegistration"), "\"\"");
    agent.Signal(life.signal);
    agent.Wait(kAgentWait);
    EXPECT_EQ(CountOf(root.LogText(), kCompleted), 0u) << root.LogText();
    Routes("");
  }
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog(kCompleted, kAgentWait)) << root.LogText() << ReadFile(relay->LogPath());
    ASSERT_TRUE(agent.WaitForLog("Entering Service Loop.", kAgentWait)) << root.LogText();
    EXPECT_EQ(Registrations(), life.signal ? 2u : 1u) << ReadFile(relay->LogPath());
    EXPECT_EQ(CountOf(root.LogText(), kBegun), life.signal ? 2u : 1u) << root.LogText();
    EXPECT_TRUE(std::filesystem::exists(Certificate()));
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'", kAgentWait)) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(kAgentWait), 0) << agent.StandardError();
  }
  // Registered, the agent starts again without the password and asks nothing more.
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Entering Service Loop.") == 2; }, kAgentWait))
        << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(kAgentWait), 0) << agent.StandardError();
  }
  EXPECT_EQ(CountOf(root.LogText(), kBegun), life.signal ? 2u : 1u) << root.LogText();
  EXPECT_EQ(Registrations(), life.signal ? 2u : 1u);
  EXPECT_EQ(FilesHoldingThePassword(), "");
}

INSTANTIATE_TEST_SUITE_P(Lives, SecureRegistrationEndToEnd,
                         ::testing::Values(Life{"FirstLife", 0}, Life{"AfterSigterm", SIGTERM},
                                           Life{"AfterSigkill", SIGKILL}),
                         [](const ::testing::TestParamInfo<Life>& info) { return std::string(info.param.name); });

// The password comes by an action's `setting` command in a life against the relay's ordinary
// routes; the agent, stopped after the command, registers with it at its next start.
TEST_P(SettingCommandRegistrationEndToEnd, RegistersAtTheNextStartOnceAndRunsTheActionOnce) {
  const Life life = GetParam();
  Install(root, SettingLine("__RelayServer1", Base()));
  content = ScriptActionsFile(
      deployment, {ScriptAction(71, std::string("setting \"_TVKClient_SecureRegistration\"=\"") + kPassword +
                                        "\" on \"{now}\" for client")});
  relay->SetScript(StandardRelayScript(deployment, Base(), content, {}));
  const std::string succeeded = "Command succeeded setting \"_TVKClient_SecureRegistration\"";
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog(succeeded, kAgentWait)) << root.LogText();
    // The readable file never shows the password: "" in its place, or nothing.
    const std::string readable = ClientSettingOf(root, "_TVKClient_SecureRegistration");
    EXPECT_TRUE(readable == "\"\"" || readable.empty()) << readable;
    EXPECT_EQ(ReadFile(SettingsFilePath(root)).find(kPassword), std::string::npos);
    agent.Signal(life.signal);
    agent.Wait(kAgentWait);
  }
  EXPECT_EQ(CountOf(root.LogText(), kBegun), 0u) << root.LogText();
  EXPECT_EQ(Registrations(), 0u);
  Routes("");
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog(kCompleted, kAgentWait)) << root.LogText() << ReadFile(relay->LogPath());
    ASSERT_TRUE(agent.WaitForLog("Entering Service Loop.", kAgentWait)) << root.LogText();
    EXPECT_EQ(Registrations(), 1u) << ReadFile(relay->LogPath());
    EXPECT_TRUE(std::filesystem::exists(Certificate()));
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Successful Synchronization with site 'ActionSite'") == 2; },
                          kAgentWait))
        << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(kAgentWait), 0) << agent.StandardError();
  }
  EXPECT_EQ(ClientSettingOf(root, "_TVKClient_SecureRegistration"), "\"\"");
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Entering Service Loop.") == 3; }, kAgentWait))
        << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(kAgentWait), 0) << agent.StandardError();
  }
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, kBegun), 1u) << log;
  EXPECT_EQ(CountOf(log, kCompleted), 1u) << log;
  EXPECT_EQ(CountOf(log, succeeded), 1u) << log;
  EXPECT_EQ(Registrations(), 1u);
  // The log shows the command with its value masked.
  EXPECT_NE(log.find(succeeded + "=\"********\" on "), std::string::npos) << log;
  // The operator's signed action holds the password as it was signed: the relay's and the
  // deployment's folders, and the site's content file the agent gathered, keep it so.
  EXPECT_EQ(FilesHoldingThePassword({root.Path() + "/relay", deployment.Folder(),
                                     root.StorageFolder() + "/__TVKData/ActionSite/actions.qvf"}),
            "");
}

INSTANTIATE_TEST_SUITE_P(Stops, SettingCommandRegistrationEndToEnd,
                         ::testing::Values(Life{"AfterSigterm", SIGTERM}, Life{"AfterSigkill", SIGKILL}),
                         [](const ::testing::TestParamInfo<Life>& info) { return std::string(info.param.name); });

}  // namespace
