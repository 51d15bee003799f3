// Names the locale cannot read as text, as the real agent meets them: planted beside what it
// keeps in each folder it walks, or listed by a signed version of its action site. Every start
// still registers, gathers, runs a relevant action and reports, also after a stop in the middle
// (SIGTERM or kill -9), and a later version of the site is taken.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

// A name in ISO-8859-1, which no UTF-8 locale reads: "café" and "naïve".
const std::string kFileName = "caf\xe9";
const std::string kFolderName = "na\xefve";

class UndecodableNames : public InNetworkNamespace, public AgentEndToEndBase {
 protected:
  UndecodableNames() : AgentEndToEndBase(CurrentRelayOptions()) {}
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  std::string Storage() const { return root.StorageFolder(); }
  std::size_t Registrations() const { return CountOf(root.LogText(), "Registered with url '"); }
  std::size_t Synchronizations() const { return CountOf(root.LogText(), "Successful Synchronization"); }
  // A file and a folder (holding a file) of undecodable names in `folder`.
  static void Plant(const std::string& folder) {
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/" + kFileName, "planted\n");
    std::filesystem::create_directories(folder + "/" + kFolderName);
    WriteFile(folder + "/" + kFolderName + "/" + kFileName, "planted\n");
  }
  void Dump() const {
    std::cout << root.LogText() << "\n" << ReadFile(EventLog()) << "\n";
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  }
};

// The action each case runs once the planted start is under way; its run ends its relevance.
ScriptAction TriggeredAction(const std::string& root) {
  return {61, "wait /bin/sh -c \"echo ran >> " + root + "/runs61\"", "",
          "exists file \"" + root + "/go61\" and not exists file \"" + root + "/runs61\""};
}

struct PlantCase {
  const char* name;
  const char* folder;  // below the storage folder
  int stop;
};
void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.name; }

class UndecodablePlantedName : public UndecodableNames, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(UndecodablePlantedName, LeavesEveryStartRegisteringGatheringRunningAndReporting) {
  const PlantCase& c = GetParam();
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {TriggeredAction(root.Path())})));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string folder = Storage() + (*c.folder ? "/" : "") + c.folder;
  Plant(folder);

  const std::size_t logged = root.LogText().size();
  const std::size_t registered = Registrations(), synchronized = Synchronizations();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return Registrations() > registered; }, std::chrono::seconds(120)))
        << root.LogText() << agent.StandardError();
    ASSERT_TRUE(PollUntil([&] { return Synchronizations() > synchronized; }, std::chrono::seconds(120)))
        << root.LogText() << agent.StandardError();
    const std::size_t seen = Reports().size();
    WriteFile(root.Path() + "/go61", "go\n");
    ASSERT_TRUE(ReportedAfter(seen, 61, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    EXPECT_EQ(ReadFile(root.Path() + "/runs61"), "ran\n");
    agent.Signal(c.stop);
    agent.Wait(std::chrono::seconds(60));
  }
  std::string life = root.LogText().substr(logged);
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
  EXPECT_EQ(life.find("Unexpected exception"), std::string::npos) << life;

  life = LifeThatRegistersAndGathers();
  if (HasFatalFailure()) return;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
  // Run once, whatever the stop.
  EXPECT_EQ(ReadFile(root.Path() + "/runs61"), "ran\n");
  if (HasFailure()) Dump();
}

const PlantCase kPlantCases[] = {
    {"StorageFolder", "", SIGTERM},
    {"DataFolder", "__TVKData", SIGKILL},
    {"GlobalFolder", "__TVKData/__Global", SIGTERM},
    {"LogsFolder", "__TVKData/__Global/Logs", SIGKILL},
    {"RelayChainFolder", "__TVKData/__Global/RelayChain", SIGTERM},
    {"UploadFolder", "__TVKData/__Global/Upload", SIGKILL},
    {"UICacheFolder", "__TVKData/__UICache", SIGTERM},
    {"ActionSiteFolder", "__TVKData/ActionSite", SIGKILL},
    {"ActionSiteLocalFolder", "__TVKData/ActionSite/__Local", SIGTERM},
    {"ActionSiteGetFolder", "__TVKData/ActionSite/__Local/Get", SIGKILL},
    {"CacheFolder", "__Cache", SIGTERM},
    {"CacheDownloadsFolder", "__Cache/Downloads", SIGKILL},
    {"CacheUtilitiesFolder", "__Cache/Utilities", SIGTERM},
    {"PeerCacheFolder", "__PeerCache", SIGKILL},
    {"PluginsFolder", "__Plugins", SIGTERM},
    {"DownloadFolder", "__Download", SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Folders, UndecodablePlantedName, ::testing::ValuesIn(kPlantCases),
                         [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

}  // namespace
