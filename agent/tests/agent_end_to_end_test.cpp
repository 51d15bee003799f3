// The real agent process through a whole cycle against the fake relay on 127.0.0.1: the agent
// program built to trust the tests' local deployment registers, gathers the action site that
// holds one signed action, runs the action's shell script, posts its report, and stops on
// SIGTERM with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/tests/agent_process.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/fake_relay.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
using GatherTests::JsonText;

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

constexpr char kSettings[] = "Software\\Vantor\\MastrelClient\\Settings\\Client\\";

// The deployment the build made, copied so that its masthead can be signed again naming the
// relay's port; the action-site signer signs the file list and the actions.
class LocalDeployment {
 public:
  explicit LocalDeployment(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::copy(TVK_TEST_DEPLOYMENT, folder_, std::filesystem::copy_options::recursive);
  }
  void WriteMasthead(const std::string& path, int port) const {
    TestPeer::Run("bash " + std::string(TVK_SOURCE_DIR) + "/scripts/make_deployment.sh " + folder_ + " " + path + " " +
                  std::to_string(port));
  }
  std::string Sign(const std::string& content) const {
    WriteFile(folder_ + "/content.eml", content);
    TestPeer::Run("cd " + folder_ +
                  " && openssl smime -sign -in content.eml -signer action-signer.pem -inkey action-signer.key "
                  "-md sha256 -certfile registrar-sha384.pem -out signed.eml");
    return ReadFile(folder_ + "/signed.eml");
  }

 private:
  std::string folder_;
};

// A content file of the action site holding one action, item `id`, whose signed script is
// `script` for /bin/sh.
std::string ActionFile(const LocalDeployment& deployment, int id, const std::string& script) {
  const std::string action =
      "Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=rel\r\n"
      "x-tarnel-id: " + std::to_string(id) + "\r\nx-relevant-when: true\r\n"
      "x-vantor-minimum-required-client-version: 7.0.0.0\r\n\r\n"
      "--rel\r\nContent-Type: text/plain\r\nSubject: Write a file\r\n\r\nWrites a file\r\n"
      "--rel\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" +
      deployment.Sign("Content-Type: application/x-sh\r\n\r\n" + script + "\r\n") + "\r\n--rel--\r\n";
  return "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\n" + action + "--b--\r\n";
}

// The site's file list, version 1, naming `name` on the relay.
std::string FileList(const std::string& base, const std::string& name, const std::string& content) {
  return "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 1\r\n\r\n--ent\r\n\r\nurl: " + base +
         "/files/" + name + "\r\ntype: FILE\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: " + name +
         "\r\nsize: " + std::to_string(content.size()) + "\r\nsha1: " + GatherTests::Sha1Hex(content) +
         "\r\n\r\n--ent--\r\n";
}

std::string PrefixRoute(const std::string& prefix, const std::string& headers, const std::string& body) {
  return "{\"prefix\": " + JsonText(prefix) + ", \"status\": 200, \"headers\": {" + headers +
         "}, \"body\": " + JsonText(body) + "}";
}

class AgentEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(relay.Ready());
    // The program stands where an installation puts it: the relevance of "client" reads it.
    std::filesystem::create_directories(root.Path() + "/opt/TVKClient/bin");
    std::filesystem::create_symlink(TVKCLIENT_LOCAL_PROGRAM, root.Path() + "/opt/TVKClient/bin/TVKClient");
    deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
    // The settings an installation ships; the event log carries the action manager's steps.
    WriteFile(root.StorageFolder() + "/tvkclient.config.default",
              std::string("[") + kSettings + "_TVKClient_Log_Days]\nvalue = 10\n[" + kSettings +
                  "_TVKClient_Report_MinimumInterval]\nvalue = 0\n[" + kSettings +
                  "_TVKClient_EMsg_Detail]\nvalue = 10\n[" + kSettings + "_TVKClient_EMsg_File]\nvalue = " +
                  EventLog() + "\n");
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(relay.HttpPort()); }
  std::string EventLog() const { return root.Path() + "/events.log"; }
  bool EventLogged(const std::string& text) const {
    return PollUntil([&] { return ReadFile(EventLog()).find(text) != std::string::npos; });
  }
  // The body of the first report posted to the relay, read by python's json module.
  std::string FirstReportBody() const {
    return TestPeer::RunWithStdin(
        "python3 -c 'import json, sys\n"
        "for r in map(json.loads, sys.stdin):\n"
        "    if r[\"path\"].startswith(\"/cgi-bin/post.exe\"):\n"
        "        sys.stdout.write(r[\"body\"]); break'",
        ReadFile(relay.LogPath()));
  }
  // The paths the relay was asked for, in order.
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const std::string& line : relay.Requests()) {
      const std::size_t at = line.find("\"path\": \"");
      if (at != std::string::npos) paths.push_back(line.substr(at + 9, line.find('"', at + 9) - at - 9));
    }
    return paths;
  }

  AgentRoot root;
  std::string relayFolder = [this] {
    std::filesystem::create_directories(root.Path() + "/relay");
    return root.Path() + "/relay";
  }();
  TestPeer::FakeRelay relay{relayFolder};
  LocalDeployment deployment{root.Path() + "/deployment"};
};

TEST_F(AgentEndToEnd, RegistersGathersRunsTheSignedActionReportsAndStopsOnSigterm) {
  const std::string written = root.Path() + "/written-by-action";
  const std::string content = ActionFile(deployment, 17, "#!/bin/sh\necho ran >> " + written + "\n");
  relay.SetScript("{\"routes\": [" +
                  PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe",
                              "\"x-vantor-zozureva-computerid\": \"123,1,52311\"", "") +
                  ", " + PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "",
                                     deployment.Sign(FileList(Base(), "actions.qvf", content))) +
                  ", " + PrefixRoute("/files/actions.qvf", "", content) + ", " +
                  PrefixRoute("/cgi-bin/post.exe", "\"x-vantor-zozureva-status\": \"1\"", "") + "]}");

  AgentOptions options;
  options.program = TVKCLIENT_LOCAL_PROGRAM;
  AgentProcess agent(root, options);
  const std::string registration = Base() + "/cgi-bin/qxmastrel/clientregister.exe?RequestType=RegisterMe";
  ASSERT_TRUE(agent.WaitForLog("Registered with url '" + registration)) << root.LogText() << agent.StandardError();
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite' (version 1) - '" + Base() +
                               "/cgi-bin/gather.exe/vuzazuvede'"))
      << root.LogText();
  ASSERT_TRUE(EventLogged("ActionDebugMessage: (action:17) DoWork: Action completed.")) << ReadFile(EventLog());
  // A completed cycle with no action counted or running takes the evaluation out of its
  // processing-action mode, so that it falls back to the idle timing.
  EXPECT_TRUE(EventLogged("EvaluationManager::UpdateProcessingAction (off)")) << ReadFile(EventLog());
  // The client log hears of the end just after the work step does.
  ASSERT_TRUE(agent.WaitForLog("ActionLogMessage: (action:17) ending action")) << root.LogText();
  const std::string log = root.LogText();
  for (const char* line : {"   Entering Service Loop.\n", "ActionLogMessage: (action:17) Action signature verified for Execution",
                           "ActionLogMessage: (action:17) starting action", "Script ended (exit code = 0) (tarnel 17)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // What the relay heard: the registration, the gather and the one content file, in that order.
  const std::vector<std::string> paths = RequestedPaths();
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(paths[0].rfind("/cgi-bin/qxmastrel/clientregister.exe?RequestType=RegisterMe&", 0), 0u) << paths[0];
  EXPECT_EQ(paths[1].rfind("/cgi-bin/gather.exe/vuzazuvede?Time=", 0), 0u) << paths[1];
  EXPECT_EQ(paths[2], "/files/actions.qvf");

  // The report cycle posts to the masthead's report URL, and the relay's acceptance is taken.
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  const std::string report = FirstReportBody();
  for (const char* line : {"ResultsMessageVersion: 1.3\r\n", "\r\nComputerID: 123\r\n", "\r\nReportEncoding: UTF-8\r\n",
                           "\r\n===\r\nSiteName: ActionSite\r\nSiteVersion: 1\r\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  EXPECT_NE(report.find("SiteURL: " + Base() + "/cgi-bin/gather.exe/vuzazuvede\r\n"), std::string::npos) << report;
  // The action (version-7 content, by its minimum client version) has its result line.
  EXPECT_NE(report.find("SiteSubType: ActionResults\r\n\r\n17: :"), std::string::npos) << report;
  EXPECT_NE(report.find(":id=17:"), std::string::npos) << report;
  // Many passes have gone by since the action completed: it ran once, and is not taken again.
  EXPECT_EQ(ReadFile(written), "ran\n");
  EXPECT_EQ(CountOf(root.LogText(), "ActionLogMessage: (action:17) starting action"), 1u) << root.LogText();

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_NE(root.LogText().find("   Client shutdown (Service manager stop request)\n"), std::string::npos)
      << root.LogText();
}

}  // namespace
