// The inventory of stored things is whole: the real agent lives through what its end-to-end tests
// use (registration, gathers, an action with a download, an upload of an archive, a compliance
// request, the dashboard of its user interface, setting writes, reports, a restart after SIGTERM
// and one after kill -9), and then every path under its storage, common and installed folders
// must belong to a row of the inventory; one that does not fails the test with its name.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "agent/tests/stored_census.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
using GatherTests::JsonText;

constexpr char kPostPath[] = "/cgi-bin/qxmastrel/postfile.exe";

// A requester of the local compliance interface: it writes a request and waits for the answer.
constexpr char kRequester[] = R"(import os, sys, time
request_dir, response_dir = sys.argv[1], sys.argv[2]
os.makedirs(response_dir, exist_ok=True)
temporary = os.path.join(request_dir, 'requestTemp.xml')
with open(temporary, 'w') as f:
    f.write('<?xml version="1.0"?><TVKClientComplianceRequest><RequestType>Progress</RequestType>'
            '</TVKClientComplianceRequest>')
os.rename(temporary, os.path.join(request_dir, 'request.xml'))
deadline = time.time() + 60
while time.time() < deadline:
    if not os.path.lexists(os.path.join(request_dir, 'request.xml')) and \
       os.path.exists(os.path.join(response_dir, 'response.xml')):
        sys.exit(0)
    time.sleep(0.01)
sys.exit(3)
)";

class StoredCensus : public InNetworkNamespace, public AgentEndToEndBase {
 public:
  StoredCensus() : AgentEndToEndBase(CurrentRelayOptions()) {}

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
};

TEST_F(StoredCensus, EveryPathTheAgentLeavesBelongsToARowOfTheInventory) {
  const std::string r = root.Path();
  // The dashboard its user interface shows, and files for an archive to upload.
  WriteFile(root.StorageFolder() + "/__TVKData/__UISupport/_dashboard.html", "<p><?relevance \"shown\"?></p>");
  std::filesystem::create_directories(r + "/logs");
  WriteFile(r + "/logs/alpha.txt", "alpha\n");
  AddDefaultSettings(SettingLine("_TVKClient_ArchiveManager_OperatingMode", "2") +
                     SettingLine("_TVKClient_ArchiveManager_FileSet-logs", r + "/logs/*.txt"));

  const std::string content = "the downloaded file\n";
  const std::string sha1 = GatherTests::Sha1Hex(content);
  const std::string size = std::to_string(content.size());
  const std::vector<ScriptAction> actions = {
      {51, "prefetch u.txt sha1:" + sha1 + " size:" + size + " " + Base() + "/files/u.txt\r\ncopy __Download/u.txt \"" +
               r + "/copied\""},
      {52, "archive now"},
      SettingWritingAction(r, 53, "true"),
  };
  const std::vector<std::string> routes = {
      PrefixRoute("/DownloadRequest", "",
                  "1\naid=51,index=1,sha1=null,state=Available\naid=null,index=null,sha1=" + sha1 + ",state=Available\n"),
      PrefixRoute("/qxmirror/downloads/51/", "", content),
      PrefixRoute("/qxmirror/downloads/sha1/" + sha1, "", content),
      PrefixRoute("/files/u.txt", "", content),
      "{\"prefix\": " + JsonText(kPostPath) + ", \"status\": 200, \"upload\": " + JsonText(relayFolder + "/uploads") +
          "}",
  };
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions), routes));
  WriteFile(r + "/requester.py", kRequester);

  {
    AgentProcess agent(root, LocalAgent());
    for (const int id : {51, 52, 53})
      ASSERT_TRUE(agent.WaitForLog("(action:" + std::to_string(id) + ") ending action", std::chrono::seconds(180)))
          << id << "\n" << root.LogText();
    EXPECT_EQ(ReadFile(r + "/copied"), content);
    int status = -1;
    TestPeer::Run("python3 " + r + "/requester.py " + root.StorageFolder() + "/RequestDir " + root.StorageFolder() +
                      "/ResponseDir",
                  &status);
    EXPECT_EQ(status, 0) << "the compliance request was not answered";
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(root.StorageFolder() + "/__TVKData/__UICache/_currentDashboard.html"); },
                          std::chrono::seconds(60)));
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Report posted successfully", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  const std::string life = LifeThatRegistersAndGathers();
  if (HasFatalFailure()) return;

  EXPECT_EQ(PathsWithoutARow(root), "") << "paths no row of the inventory names";
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
}

}  // namespace
