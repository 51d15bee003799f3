// Actions in the agent's own action-script language, run by the real agent process against the
// fake relay: a table of signed actions, one per command family, gathered in one content file.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

struct ScriptAction {
  int id;
  std::string script;
  std::string headers;
};

std::string ScriptActionMessage(const LocalDeployment& deployment, const ScriptAction& action) {
  const std::string boundary = "rel" + std::to_string(action.id);
  return "Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=" + boundary +
         "\r\nx-tarnel-id: " + std::to_string(action.id) + "\r\nx-relevant-when: true\r\n" +
         "x-vantor-minimum-required-client-version: 7.0.0.0\r\n" + action.headers + "\r\n--" + boundary +
         "\r\nContent-Type: text/plain\r\nSubject: Action " + std::to_string(action.id) + "\r\n\r\nDoes it\r\n--" +
         boundary + "\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" +
         deployment.Sign("Content-Type: application/x-Tarnel-Windows-Shell\r\n\r\n" + action.script + "\r\n") +
         "\r\n--" + boundary + "--\r\n";
}

std::string ScriptActionsFile(const LocalDeployment& deployment, const std::vector<ScriptAction>& actions) {
  std::string text = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
  for (const ScriptAction& action : actions) text += "--b\r\n" + ScriptActionMessage(deployment, action);
  return text + "--b--\r\n";
}

class ActionScriptsEndToEnd : public AgentEndToEndBase {};

TEST_F(ActionScriptsEndToEnd, Explore) {
  const std::string r = root.Path();
  const std::string payload = "the payload\n";
  std::filesystem::create_directories(relayFolder + "/www");
  const std::vector<ScriptAction> actions = {
      {21, "folder create \"" + r + "/made\""},
      {22, "appendfile hello\r\nappendfile world\r\ncopy __appendfile \"" + r + "/appended\""},
      {23, "wait /bin/sh -c \"echo waited > " + r + "/waited\""},
      {24, "download " + Base() + "/files/payload.bin\r\ncopy __Download/payload.bin \"" + r + "/downloaded\""},
  };
  const std::string content = ScriptActionsFile(deployment, actions);
  relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                      {PrefixRoute("/DownloadRequest", "", "1\naid=24,index=1,sha1=null,state=Available\n"),
                                       PrefixRoute("/qxmirror/downloads/24/", "", payload),
                                       PrefixRoute("/files/payload.bin", "", payload)}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(action:24) ending action", std::chrono::seconds(60))) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::cout << root.LogText() << "\n=====\n" << ReadFile(EventLog()).substr(0, 20000) << "\n====\n";
  for (const std::string& p : RequestedPaths()) std::cout << p << "\n";
  for (int i = 0; i < 3; ++i) std::cout << "REPORT " << i << "\n" << ReportBody(i) << "\n";
  std::cout << TestPeer::Run("find " + r + "/var -path '*Download*'") << "\n";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

}  // namespace
