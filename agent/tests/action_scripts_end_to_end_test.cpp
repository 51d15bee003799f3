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

// An action group: its own id and relevance, then its members, each a signed action.
struct ScriptGroup {
  int id;
  std::vector<ScriptAction> members;
};

std::string ScriptGroupMessage(const LocalDeployment& deployment, const ScriptGroup& group) {
  const std::string boundary = "grp" + std::to_string(group.id);
  std::string text = "Content-Type: multipart/digest; boundary=" + boundary + "\r\nx-tarnel-id: " +
                     std::to_string(group.id) + "\r\nx-relevant-when: true\r\nSubject: Group " +
                     std::to_string(group.id) + "\r\nx-vantor-minimum-required-client-version: 7.0.0.0\r\n\r\n";
  for (const ScriptAction& member : group.members) text += "--" + boundary + "\r\n" + ScriptActionMessage(deployment, member);
  return text + "--" + boundary + "--\r\n";
}

std::string ScriptActionsFile(const LocalDeployment& deployment, const std::vector<ScriptAction>& actions,
                              const std::vector<ScriptGroup>& groups = {}) {
  std::string text = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
  for (const ScriptAction& action : actions) text += "--b\r\n" + ScriptActionMessage(deployment, action);
  for (const ScriptGroup& group : groups) text += "--b\r\n" + ScriptGroupMessage(deployment, group);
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
      {24, "folder create \"" + r + "/before\"\r\ndownload " + Base() + "/files/payload.bin\r\ncopy __Download/payload.bin \"" + r + "/downloaded\""},
      {25, "prefetch bad.bin sha1:0000000000000000000000000000000000000000 size:12 " + Base() + "/files/payload.bin\r\ncopy __Download/bad.bin \"" + r + "/bad\""},
      {26, "wait /bin/sh -c \"exit 7\""},
      {27, "if {false}\r\nfolder create \"" + r + "/wrong\"\r\nelseif {true}\r\nfolder create \"" + r + "/right\"\r\nelse\r\nfolder create \"" + r + "/last\"\r\nendif"},
      {28, "continue if {false}\r\nfolder create \"" + r + "/never\""},
      {29, "createfile until END\r\nline one\r\nline two END rest\r\ncopy __createfile \"" + r + "/created\""},
      {33, "setting \"Color\"=\"blue\" on \"{now}\" for client"},
      {34, "run /bin/sh -c \"echo ran > " + r + "/ran\""},
      {35, "exit 3\r\nfolder create \"" + r + "/afterexit\""},
  };
  const std::vector<ScriptGroup> groups = {
      {30, {{31, "folder create \"" + r + "/member31\""}, {32, "folder create \"" + r + "/member32\""}}}};
  const std::string content = ScriptActionsFile(deployment, actions, groups);
  relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                      {PrefixRoute("/DownloadRequest", "", "1\naid=24,index=1,sha1=null,state=Available\naid=25,index=1,sha1=null,state=Available\n"),
                                       PrefixRoute("/qxmirror/downloads/24/", "", payload),
                                       PrefixRoute("/qxmirror/downloads/25/", "", payload),
                                       PrefixRoute("/files/payload.bin", "", payload)}));
  AddDefaultSettings(SettingLine("_TVKClient_Download_RetryHashMismatch", "0"));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(action:25) ending action", std::chrono::seconds(90))) << root.LogText();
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
