// Which relay the real agent talks to after a setting names another one: an action of the action
// site sets the first relay of the manual selection, and the agent selects again and registers
// with the relay now named.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;

class RelayChoiceEndToEnd : public AgentEndToEndBase {
 protected:
  static std::string Folder(const AgentRoot& root) {
    std::filesystem::create_directories(root.Path() + "/second");
    return root.Path() + "/second";
  }
  // The paths `peer` was asked for, in order.
  static std::vector<std::string> PathsOf(const TestPeer::FakeRelay& peer) {
    std::vector<std::string> paths;
    for (const std::string& line : peer.Requests()) {
      const std::size_t at = line.find("\"path\": \"");
      if (at != std::string::npos) paths.push_back(line.substr(at + 9, line.find('"', at + 9) - at - 9));
    }
    return paths;
  }
  static bool Asked(const TestPeer::FakeRelay& peer, const std::string& prefix) {
    for (const std::string& path : PathsOf(peer))
      if (path.rfind(prefix, 0) == 0) return true;
    return false;
  }

  TestPeer::FakeRelay second{Folder(root)};
};

TEST_F(RelayChoiceEndToEnd, ASettingNamingAnotherRelayMovesTheAgentToIt) {
  ASSERT_TRUE(second.Ready());
  const std::string secondBase = "http://127.0.0.1:" + std::to_string(second.HttpPort());
  const std::string content = ScriptActionsFile(
      deployment, {{61, "setting \"__RelayServer1\"=\"" + secondBase + "/qxmirror/downloads\" on \"{now}\" for client"}});
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  second.SetScript(StandardRelayScript(deployment, Base(), content));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:61) ending action", std::chrono::seconds(90))) << root.LogText();
  EXPECT_FALSE(Asked(second, "/cgi-bin/qxmastrel/clientregister.exe")) << root.LogText();
  // The changed setting is a reason to select again: the agent registers, as the computer it
  // is, with the relay the setting names.
  EXPECT_TRUE(PollUntil([&] { return Asked(second, "/cgi-bin/qxmastrel/clientregister.exe"); },
                        std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("Registered with url '" + secondBase + "/cgi-bin/qxmastrel/clientregister.exe?"
                               "RequestType=RegisterMe&ClientVersion=",
                               std::chrono::seconds(30)))
      << root.LogText();
  bool asComputer = false;
  for (const std::string& line : second.Requests()) asComputer |= line.find("&Body=123&") != std::string::npos;
  EXPECT_TRUE(asComputer);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
