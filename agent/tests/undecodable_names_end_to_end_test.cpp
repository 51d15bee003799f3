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
#include "platform/files/file_location.h"
#include "platform/files/undecodable_names.h"
#include "sites/gather/tests/gather_test_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

// A name in ISO-8859-1, which no UTF-8 locale reads: "café" and "naïve".
const std::string kFileName = "caf\xe9";
const std::string kFolderName = "na\xefve";

class UndecodableNameLives : public InNetworkNamespace, public AgentEndToEndBase {
 protected:
  UndecodableNameLives() : AgentEndToEndBase(CurrentRelayOptions()) {}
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
  static std::string PassedOver(const std::string& folder, const std::string& name) {
    return UndecodableNames::PassedOverText(FileLocation(folder), UText(name));
  }
  void Dump() const {
    std::cout << root.LogText() << "\n" << ReadFile(EventLog()) << "\n";
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  }
};

struct PlantCase {
  const char* name;
  const char* folder;  // below the storage folder
  int stop;
  bool told;  // a start walks the folder
};
void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.name; }

class UndecodablePlantedName : public UndecodableNameLives, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(UndecodablePlantedName, LeavesEveryStartRegisteringGatheringRunningAndReporting) {
  const PlantCase& c = GetParam();
  const std::string actions = ScriptActionsFile(deployment, {TriggeredAction(root.Path())});
  relay.SetScript(StandardRelayScript(deployment, Base(), actions));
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
  // Told once a life, however often the folder is walked; where a start walks it, told.
  for (const std::string& name : {kFileName, kFolderName}) {
    const std::size_t told = CountOf(life, PassedOver(folder, name));
    EXPECT_TRUE(c.told ? told == 1 : told <= 1) << name << "\n" << life;
  }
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
    {"StorageFolder", "", SIGTERM, false},
    {"DataFolder", "__TVKData", SIGKILL, true},
    {"GlobalFolder", "__TVKData/__Global", SIGTERM, false},
    {"LogsFolder", "__TVKData/__Global/Logs", SIGKILL, false},
    {"RelayChainFolder", "__TVKData/__Global/RelayChain", SIGTERM, false},
    {"UploadFolder", "__TVKData/__Global/Upload", SIGKILL, true},
    {"UICacheFolder", "__TVKData/__UICache", SIGTERM, false},
    {"ActionSiteFolder", "__TVKData/ActionSite", SIGKILL, true},
    {"ActionSiteLocalFolder", "__TVKData/ActionSite/__Local", SIGTERM, false},
    {"ActionSiteGetFolder", "__TVKData/ActionSite/__Local/Get", SIGKILL, true},
    {"CacheFolder", "__Cache", SIGTERM, false},
    {"CacheDownloadsFolder", "__Cache/Downloads", SIGKILL, false},
    {"CacheUtilitiesFolder", "__Cache/Utilities", SIGTERM, false},
    {"PeerCacheFolder", "__PeerCache", SIGKILL, false},
    {"PluginsFolder", "__Plugins", SIGTERM, true},
    {"DownloadFolder", "__Download", SIGKILL, false},
};

INSTANTIATE_TEST_SUITE_P(Folders, UndecodablePlantedName, ::testing::ValuesIn(kPlantCases),
                         [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

// A signed version of the action site listing a file whose name is not UTF-8 ("caf%E9"): the
// file is left out with one line and the rest of the version is taken, its action run and
// reported. Stopped (SIGTERM or kill -9) after that, the next start reaches the relay and takes a
// later version; a file of such a name that an older agent left in the site's folder is removed
// by that gather, and the action is not run again.
class UndecodableListedName : public UndecodableNameLives, public ::testing::WithParamInterface<StopCase> {
 protected:
  using Files = std::vector<std::pair<std::string, std::string>>;
  // The relay serves the action site at `version` with these files (listed names, as the list
  // writes them, percent escapes and all) and their contents.
  void Serve(int version, const Files& files) {
    std::string list = "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: " +
                       std::to_string(version) + "\r\n\r\n";
    std::vector<std::string> routes;
    int n = 0;
    for (const auto& [name, content] : files) {
      const std::string path = "/files/" + std::to_string(version) + "-" + std::to_string(++n);
      routes.push_back(PrefixRoute(path, "", content));
      list += "--ent\r\n\r\nurl: " + Base() + path +
              "\r\ntype: FILE\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: " + name +
              "\r\nsize: " + std::to_string(content.size()) + "\r\nsha1: " + GatherTests::Sha1Hex(content) +
              "\r\n\r\n";
    }
    list += "--ent--\r\n";
    routes.push_back(PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "", deployment.Sign(list)));
    relay.SetScript(StandardRelayScript(deployment, Base(), "", routes));
  }
  std::string FilesAsked() const {
    std::string asked;
    for (const std::string& path : RequestedPaths())
      if (path.rfind("/files/", 0) == 0) asked += path + "\n";
    return asked;
  }
};

TEST_P(UndecodableListedName, IsLeftOutWithOneLineAndTheNextStartTakesALaterVersion) {
  const std::string actions = ScriptActionsFile(deployment, {TriggeredAction(root.Path())});
  const std::string refused =
      "The file list names caf\\xe9, which is not UTF-8 text: that file is left out.";
  WriteFile(root.Path() + "/go61", "go\n");
  Serve(1, {{"actions.qvf", actions}, {"caf%E9", "latin\n"}, {"notes.txt", "one\n"}});
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite' (version 1)",
                                 std::chrono::seconds(120)))
        << root.LogText();
    ASSERT_TRUE(ReportedAfter(0, 61, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    EXPECT_EQ(ReadFile(root.Path() + "/runs61"), "ran\n");
    EXPECT_EQ(ReadFile(ActionSiteFolder() + "/notes.txt"), "one\n");
    EXPECT_FALSE(std::filesystem::exists(ActionSiteFolder() + "/" + kFileName));
    // Neither fetched.
    EXPECT_EQ(FilesAsked(), "/files/1-1\n/files/1-3\n");
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  std::string life = root.LogText();
  EXPECT_EQ(CountOf(life, refused), 1u) << life;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;

  // What an agent that stored such a name left in the site's folder.
  WriteFile(ActionSiteFolder() + "/" + kFileName, "latin\n");
  Serve(2, {{"actions.qvf", actions}, {"notes.txt", "two\n"}});
  const std::size_t logged = life.size();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite' (version 2)",
                                 std::chrono::seconds(120)))
        << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return ReadFile(ActionSiteFolder() + "/notes.txt") == "two\n"; }));
    EXPECT_FALSE(std::filesystem::exists(ActionSiteFolder() + "/" + kFileName));
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), 0) << agent.StandardError();
  }
  life = root.LogText().substr(logged);
  // The stored version is read again before the new one comes.
  EXPECT_LE(CountOf(life, refused), 1u) << life;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
  EXPECT_EQ(ReadFile(root.Path() + "/runs61"), "ran\n");
  EXPECT_EQ(FilesAsked(), "/files/1-1\n/files/1-3\n/files/2-2\n");
  if (HasFailure()) Dump();
}

INSTANTIATE_TEST_SUITE_P(Stops, UndecodableListedName,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
