// The modification times of a gathered file list, as the real agent meets them: a version of
// the action site whose list gives a file a time that is no date is refused before any of its
// files is fetched, also after a stop in the middle (SIGTERM or kill -9), and the next version
// with readable times is taken.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

const char kReadableTime[] = "Mon, 21 Dec 2026 10:00:00 +0000";

struct ListedFile {
  std::string name;
  std::string content;
  std::string modified;
};

class FileListTimes : public InNetworkNamespace,
                      public AgentEndToEndBase,
                      public ::testing::WithParamInterface<StopCase> {
 protected:
  FileListTimes() : AgentEndToEndBase(CurrentRelayOptions()) {}
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  // The relay serves the action site at `version` with these files.
  void Serve(int version, const std::vector<ListedFile>& files) {
    std::string list = "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: " +
                       std::to_string(version) + "\r\n\r\n";
    std::vector<std::string> routes;
    int n = 0;
    for (const ListedFile& file : files) {
      const std::string path = "/files/" + std::to_string(version) + "-" + std::to_string(++n);
      routes.push_back(PrefixRoute(path, "", file.content));
      list += "--ent\r\n\r\nurl: " + Base() + path + "\r\ntype: FILE\r\nmodified: " + file.modified +
              "\r\nname: " + file.name + "\r\nsize: " + std::to_string(file.content.size()) +
              "\r\nsha1: " + GatherTests::Sha1Hex(file.content) + "\r\n\r\n";
    }
    list += "--ent--\r\n";
    routes.push_back(PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "", deployment.Sign(list)));
    relay.SetScript(StandardRelayScript(deployment, Base(), "", routes));
  }
  std::size_t GathersAsked() const {
    std::size_t asked = 0;
    for (const std::string& path : RequestedPaths())
      if (path.rfind("/cgi-bin/gather.exe/vuzazuvede", 0) == 0) ++asked;
    return asked;
  }
  std::string FilesAsked() const {
    std::string asked;
    for (const std::string& path : RequestedPaths())
      if (path.rfind("/files/", 0) == 0) asked += path + "\n";
    return asked;
  }
  void Dump() const {
    std::cout << root.LogText() << "\n";
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  }
};

TEST_P(FileListTimes, AListWithATimeThatIsNoDateIsRefusedBeforeAnyFileIsFetched) {
  Serve(1, {{"notes.txt", "one\n", kReadableTime}, {"late.txt", "late\n", "yesterday at noon"}});
  {
    AgentProcess agent(root, LocalAgent());
    // Two gathers of the version: the refusal holds at every pass.
    ASSERT_TRUE(PollUntil([&] { return GathersAsked() >= 2; }, std::chrono::seconds(120))) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  EXPECT_EQ(FilesAsked(), "") << root.LogText();
  EXPECT_FALSE(std::filesystem::exists(ActionSiteFolder() + "/notes.txt"));
  std::string life = root.LogText();
  EXPECT_EQ(CountOf(life, "Successful Synchronization with site 'ActionSite'"), 0u) << life;
  EXPECT_NE(life.find("yesterday at noon"), std::string::npos) << life;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;

  Serve(2, {{"notes.txt", "two\n", kReadableTime}, {"late.txt", "late\n", kReadableTime}});
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite' (version 2)",
                                 std::chrono::seconds(120)))
        << root.LogText();
    EXPECT_EQ(ReadFile(ActionSiteFolder() + "/notes.txt"), "two\n");
    EXPECT_EQ(ReadFile(ActionSiteFolder() + "/late.txt"), "late\n");
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), 0) << agent.StandardError();
  }
  // Each file of the readable version once, in the agent's order (by name).
  EXPECT_EQ(FilesAsked(), "/files/2-2\n/files/2-1\n");
  EXPECT_EQ(root.LogText().find("Unhandled error"), std::string::npos) << root.LogText();
  if (HasFailure()) Dump();
}

INSTANTIATE_TEST_SUITE_P(Stops, FileListTimes,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
