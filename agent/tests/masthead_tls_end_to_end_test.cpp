// The deployment's TLS floor in the real agent: a masthead that requires TLS 1.3 holds for every
// connection the agent opens (registration, gathering, reports), so that against a relay that
// offers TLS 1.2 at most no request is made at all, and everything goes on once the relay offers
// TLS 1.3; a masthead replaced while the agent runs raises the floor of its HTTPS server for
// peers at once. Each test runs in a network namespace of its own, against the relay of the
// deployment's client certificate authority, which takes TLS only.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/client_certificate_deployment.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

constexpr char kRequireTls13[] = "x-tvk-require-tls13: 1\r\n";
constexpr char kSharedHash[] = "0123456789abcdef0123456789abcdef01234567";

class MastheadTlsFloor : public AuthenticatingRelayEndToEnd {
 protected:
  // The routes that enrol, register, serve the site and take reports, with the relay's TLS
  // capped at `maximum` ("1.2"; none when empty) for every handshake from now on.
  void SetRelay(const std::string& maximum) {
    std::string script = StandardRelayScript(deployment, Base(), content,
                                             {AuthenticatingRegistration(), authority->IssueRoute("/key-exchange")});
    if (!maximum.empty()) script.insert(1, "\"tlsMaximum\": \"" + maximum + "\", ");
    relay->SetScript(script);
  }

  // The records of the requests the relay answered (handshakes refused are no requests).
  std::vector<std::string> Answered() const {
    std::vector<std::string> answered;
    for (const std::string& line : relay->Requests())
      if (line.find("\"path\": \"") != std::string::npos) answered.push_back(line);
    return answered;
  }

  // Handshakes the relay refused for `reason`.
  std::size_t Refused(const std::string& reason) const {
    std::size_t count = 0;
    for (const std::string& line : relay->Requests())
      count += line.find("\"kind\": \"tls-refused\"") != std::string::npos && line.find(reason) != std::string::npos;
    return count;
  }

  // What a peer presenting the certificate "peer" gets for the shared file from the agent's
  // HTTPS server over TLS `version` ("1.2" or "1.3") only: the status, "closed" when nothing
  // listens, "handshake" when the server ends the handshake.
  std::string FetchOver(const std::string& version) const {
    int status = -1;
    const std::string versions = version == "1.2" ? " --tlsv1.2 --tls-max 1.2" : " --tlsv1.3";
    const std::string code = TestPeer::Run(
        "curl -sk --max-time 20" + versions + " --cert '" + authority->File("peer-chain.pem") + "' --key '" +
            authority->File("peer.key") + "' -o /dev/null -w '%{http_code}' https://127.0.0.1:52311/" + kSharedHash,
        &status);
    if (status == 7) return "closed";
    return status == 0 ? code : "handshake";
  }
};

// What the masthead requires, what the relay offers, and what the agent then does.
struct FloorCase {
  const char* name;
  const char* mastheadHeaders;
  const char* relayMaximum;
  // The version every request came over; none when no request may come while the relay
  // keeps its cap.
  const char* version;
};
void PrintTo(const FloorCase& c, std::ostream* out) { *out << c.name; }

class TlsFloorAgainstRelay : public MastheadTlsFloor, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(TlsFloorAgainstRelay, EveryConnectionKeepsToTheMastheadsFloorOrNoneIsMade) {
  const FloorCase& c = GetParam();
  Install(root, "", c.mastheadHeaders);
  SetRelay(c.relayMaximum);
  AgentProcess agent(root, LocalAgentOptions());

  if (std::string(c.version).empty()) {
    // The agent tries, and the relay refuses its handshake: nothing is registered, gathered or
    // reported. Stopped while it waits to try again, it ends as a stopped agent does.
    ASSERT_TRUE(PollUntil([&] { return Refused("UNSUPPORTED_PROTOCOL") >= 1; }, std::chrono::seconds(60)))
        << ReadFile(relay->LogPath()) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("RegisterOnce: GetURL failed")) << root.LogText();
    EXPECT_TRUE(Answered().empty()) << ReadFile(relay->LogPath());
    EXPECT_EQ(root.LogText().find("Successful Synchronization"), std::string::npos) << root.LogText();
    EXPECT_EQ(root.LogText().find("posted successfully"), std::string::npos) << root.LogText();
    EXPECT_FALSE(CoreTests::Exists(Certificate()));
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
    EXPECT_TRUE(Answered().empty()) << ReadFile(relay->LogPath());

    // Once the relay offers TLS 1.3 the agent started again enrols, gathers and reports over it.
    SetRelay("");
    AgentProcess again(root, LocalAgentOptions());
    ASSERT_TRUE(again.WaitForLog("Successful Synchronization with site 'ActionSite'", std::chrono::seconds(60)))
        << root.LogText();
    ASSERT_TRUE(again.WaitForLog("Report posted successfully", std::chrono::seconds(60))) << root.LogText();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.StandardError();
  } else {
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'", std::chrono::seconds(60)))
        << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Report posted successfully", std::chrono::seconds(60))) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  // The requests of the agent started again came over TLS 1.3.
  const std::string version = std::string(c.version).empty() ? "TLSv1.3" : c.version;
  for (const std::string& line : Answered())
    EXPECT_NE(line.find("\"tlsVersion\": \"" + version + "\""), std::string::npos) << line;
  // Registration, the key exchange, gathering and the report each came over TLS.
  std::string paths;
  for (const std::string& line : Answered()) paths += line.substr(0, line.find("\"headers\"")) + "\n";
  for (const char* path : {"clientregister.exe", "/key-exchange", "/cgi-bin/gather.exe", "/files/actions.qvf",
                           "/cgi-bin/post.exe"})
    EXPECT_NE(paths.find(path), std::string::npos) << path << "\n" << paths;
  for (const std::string& line : Answered()) EXPECT_NE(line.find("\"kind\": \"tls\""), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Floors, TlsFloorAgainstRelay,
    ::testing::Values(FloorCase{"NoRequirementTakesTls12", "", "1.2", "TLSv1.2"},
                      FloorCase{"RequiredTls13IsTaken", kRequireTls13, "", "TLSv1.3"},
                      FloorCase{"RequiredTls13RefusesATls12Relay", kRequireTls13, "1.2", ""}),
    [](const ::testing::TestParamInfo<FloorCase>& info) { return std::string(info.param.name); });

// The action site's masthead replaced by an action while the agent runs: the HTTPS server for
// peers, paused by the replacement, serves with the new masthead's floor from the next pass on.
TEST_F(MastheadTlsFloor, AMastheadReplacedWhileRunningRaisesTheHttpsServersFloorAtOnce) {
  const std::string replacement = root.Path() + "/replacement.kvmh";
  WriteMasthead(root, kRequireTls13);
  std::filesystem::copy_file(root.MastheadPath(), replacement);
  Install(root, SettingLine("_TVKClient_Ombrel_Enabled", "1"));
  std::filesystem::create_directories(root.StorageFolder() + "/__PeerCache");
  WriteFile(root.StorageFolder() + "/__PeerCache/" + kSharedHash, "shared bytes");
  authority->IssuePeer("peer", "client-ca", "20200101000000Z", "20990101000000Z", 1);
  TestPeer::Run("cat '" + authority->File("peer.pem") + "' '" + authority->File("client-ca.pem") + "' > '" +
                authority->File("peer-chain.pem") + "'");
  const std::string trigger = root.Path() + "/replace-now";
  content = ScriptActionsFile(deployment, {{61, "subscribe \"" + replacement + "\"", "", "exists file \"" + trigger + "\""}});
  SetRelay("");

  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return FetchOver("1.2") == "200"; }, std::chrono::seconds(30))) << root.LogText();
  EXPECT_EQ(FetchOver("1.3"), "200");

  WriteFile(trigger, "");
  ASSERT_TRUE(agent.WaitForLog("Command succeeded subscribe", std::chrono::seconds(60))) << root.LogText();
  // No relay selection comes between: the replacement alone takes the server to TLS 1.3.
  const std::size_t selections = CountOf(root.LogText(), "Relay selected: ");
  EXPECT_TRUE(PollUntil([&] { return FetchOver("1.2") == "handshake" && FetchOver("1.3") == "200"; },
                        std::chrono::seconds(20)))
      << FetchOver("1.2") << " " << FetchOver("1.3") << "\n" << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "Relay selected: "), selections) << root.LogText();
  // The agent took the new masthead as its own.
  EXPECT_EQ(ReadFile(root.MastheadPath()), ReadFile(replacement));

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
