// Peer sharing in relay mode, with the real agent: once registered it tells the relay what its
// peer cache holds, one post to "file-request-tracker" naming the hash-named files. A stray
// entry of the cache (a name that is no hash, one that cannot even be decoded) is left out of
// the report, and the agent runs on.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/client_certificate_deployment.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::WriteFile;

constexpr char kCachedHash[] = "0123456789abcdef0123456789abcdef01234567";

class OmbrelRelayMode : public AuthenticatingRelayEndToEnd {
 protected:
  std::string Settings() const {
    return SettingLine("_TVKClient_Ombrel_Enabled", "1") + SettingLine("_TVKClient_Ombrel_DisableMulticast", "1");
  }
  void FillCache() const {
    const std::string cache = root.StorageFolder() + "/__PeerCache";
    std::filesystem::create_directories(cache);
    WriteFile(cache + "/" + kCachedHash, "shared bytes");
    WriteFile(cache + "/notes.txt", "not a hash");
    WriteFile(cache + "/\xff\xfe", "an undecodable name");
  }
};

TEST_F(OmbrelRelayMode, TheCacheIsReportedAndAStrayEntryEndsNothing) {
  Install(root, Settings());
  SetRoutes({authority->IssueRoute("/key-exchange")});
  Enrol();
  FillCache();
  SetRoutes({authority->IssueRoute("/key-exchange"),
             "{\"prefix\": \"/file-request-tracker\", \"status\": 200, \"body\": \"\"}"});
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Ombrel: configure ombrel: Enabled: True; MulticastDisabled: True")) << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return Requests("/file-request-tracker") >= 1; }, std::chrono::seconds(30)))
      << root.LogText();
  // The report names the hash-named file, and nothing else of the cache.
  bool named = false, stray = false;
  for (const std::string& line : relay->Requests()) {
    if (line.find("/file-request-tracker") == std::string::npos) continue;
    named = named || line.find(kCachedHash) != std::string::npos;
    stray = stray || line.find("notes.txt") != std::string::npos;
  }
  EXPECT_TRUE(named);
  EXPECT_FALSE(stray);
  // The agent runs on until it is told to stop.
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_TRUE(std::filesystem::exists(root.StorageFolder() + "/__PeerCache/notes.txt"))
      << "the cache is left as it was";
}

}  // namespace
