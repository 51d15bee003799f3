// A gather that meets something of this computer's in its way never ends the agent, and never
// deletes the site: through the real agent and the fake relay serving a new version of the action
// site, a folder at a staging name goes aside with one line and the version is taken; the site
// folder or its "__Local" made immutable makes the gather fail as this computer's, with one line
// naming the path, and the gather is taken once the place takes writes again. Each obstacle life
// ends with SIGTERM or kill -9; the next life registers as the same computer and runs no
// completed action again. The probe actions are relevant always and append one line per run to
// a file outside the root, so only the state the agent stored keeps them from running again.
// A site database in write-ahead-log form whose log files are gone, in a data folder made
// immutable, stops the start with reason 20 and one line instead of leaving the agent deaf.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

const char kVersionTwo[] = "Successful Synchronization with site 'ActionSite' (version 2)";
const char kLocalFailure[] = "FAILED to Synchronize - Unable to open/write/read local file.";

enum class Obstacle { FolderAtStagingName, PinnedSiteFolder, PinnedLocalFolder };

struct ObstacleCase {
  const char* name;
  Obstacle obstacle;
  int stop;
};
void PrintTo(const ObstacleCase& c, std::ostream* out) { *out << c.name; }

// The agent with the relay in a network namespace of its own (it takes the relay's gather command
// on its fixed port), a folder outside the root for the probes' runs, and the lives' helpers.
class GatherObstacleBase : public InNetworkNamespace, public AgentEndToEndBase {
 protected:
  GatherObstacleBase() : AgentEndToEndBase(CurrentRelayOptions()) {}
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
    char name[] = "/tmp/tvk_gather_runs_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    runs = name;
  }
  void TearDown() override {
    pin.reset();
    std::error_code ignored;
    fs::remove_all(runs, ignored);
    AgentEndToEndBase::TearDown();
  }

  std::string Runs(int id) const { return runs + "/runs" + std::to_string(id); }
  std::size_t RunsOf(int id) const { return fs::exists(Runs(id)) ? CountOf(ReadFile(Runs(id)), "\n") : 0; }
  // Action `id`, relevant always (or once <root>/go<id> is there): each run appends a line to its
  // file outside the root.
  ScriptAction OnceOnly(int id, bool triggered = false) const {
    const std::string relevance =
        triggered ? "exists file \"" + root.Path() + "/go" + std::to_string(id) + "\"" : std::string("true");
    return ScriptAction(id, "wait /bin/sh -c \"echo ran >> " + Runs(id) + "\"", "", relevance);
  }
  // The second version: action 62 joins 61, and 63 waits for its go file.
  std::vector<ScriptAction> SecondVersion() const { return {OnceOnly(61), OnceOnly(62), OnceOnly(63, true)}; }
  // Lets action 63 run and waits for the report of its end (it stays relevant, so it ends
  // "Failed"): the content was evaluated with the state the agent holds.
  bool RunTriggered() {
    const std::size_t seen = Reports().size();
    WriteFile(root.Path() + "/go63", "go\n");
    return ReportedAfter(seen, 63, ":s=Failed:", std::chrono::seconds(120)) &&
           PollUntil([&] { return RunsOf(63) >= 1; }, std::chrono::seconds(30));
  }
  // The relay serves the action site at `version`, its one content file holding these actions.
  void Serve(int version, const std::vector<ScriptAction>& actions) {
    const std::string content = ScriptActionsFile(deployment, actions);
    const std::vector<std::pair<std::string, std::string>> files = {{"actions.qvf", content}};
    const std::string list = deployment.Sign(VersionedFileList(Base(), version, files));
    relay.SetScript(
        StandardRelayScript(deployment, Base(), content, {PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "", list)}));
  }
  void GatherNow() { SendDatagram(Tvk10(++commandId_, 2, 5)); }
  std::string Since(const std::string& before) const {
    const std::string text = root.LogText();
    return text.compare(0, before.size(), before) == 0 ? text.substr(before.size()) : text;
  }
  // A registration since the `from`th request that names another computer than the relay gave.
  std::string OtherComputer(std::size_t from) const {
    const std::vector<std::string> paths = RequestedPaths();
    for (std::size_t i = from; i < paths.size(); ++i)
      if (paths[i].find("RequestType=RegisterMe") != std::string::npos &&
          paths[i].find("&Body=123&") == std::string::npos)
        return paths[i];
    return std::string();
  }
  // Ends the agent with `stop`: SIGTERM within 5 s and with status 0, kill -9 at once.
  void End(AgentProcess& agent, int stop) {
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(stop);
    const int status = agent.Wait(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "the agent did not end";
    if (stop == SIGTERM) {
      EXPECT_EQ(status, 0) << agent.StandardError();
      EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    }
  }
  // The first life: it registers, gathers the first version and runs action 61; SIGTERM ends it.
  void FirstLife() {
    Serve(1, {OnceOnly(61)});
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(ReportedAfter(0, 61, ":s=Failed:", std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return RunsOf(61) == 1; }, std::chrono::seconds(30)));
    End(agent, SIGTERM);
  }

  std::string runs;
  std::unique_ptr<TestPeer::ImmutableFile> pin;

 private:
  std::uint32_t commandId_ = 900;
};

class GatherObstacle : public GatherObstacleBase, public ::testing::WithParamInterface<ObstacleCase> {
 protected:
  std::string GetFolder() const { return ActionSiteFolder() + "/__Local/Get"; }
  // Puts the case's obstacle in the second version's way.
  void Place(Obstacle obstacle) {
    switch (obstacle) {
      case Obstacle::FolderAtStagingName:
        fs::create_directories(GetFolder() + "/actions.qvf");
        WriteFile(GetFolder() + "/actions.qvf/inside", "in the way\n");
        return;
      case Obstacle::PinnedSiteFolder:
        pin = std::make_unique<TestPeer::ImmutableFile>(ActionSiteFolder());
        break;
      case Obstacle::PinnedLocalFolder:
        pin = std::make_unique<TestPeer::ImmutableFile>(ActionSiteFolder() + "/__Local");
        break;
    }
    ASSERT_TRUE(pin->Made()) << "chattr +i is refused here";
  }
  // The one line that names the obstacle's path.
  std::string LineOf(Obstacle obstacle) const {
    switch (obstacle) {
      case Obstacle::FolderAtStagingName:
        return GetFolder() + "/actions.qvf was no regular file: moved aside to " + GetFolder() +
               "/actions.qvf.bak, and the file is made anew.";
      case Obstacle::PinnedSiteFolder:
        return ActionSiteFolder() + "/actions.qvf cannot be written (Operation not permitted)";
      case Obstacle::PinnedLocalFolder:
        return ActionSiteFolder() + "/__Local/FileLNew cannot be written (Operation not permitted)";
    }
    return std::string();
  }
};

TEST_P(GatherObstacle, IsToldOnceWithItsPathTheSiteStaysAndTheGatherIsTakenLater) {
  const ObstacleCase& c = GetParam();
  FirstLife();
  if (HasFatalFailure()) return;

  // The obstacle life: the second version, with action 62, meets the obstacle.
  const std::string before = root.LogText();
  const std::size_t asked = RequestedPaths().size();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(Since(before), "Successful Synchronization") > 0; },
                          std::chrono::seconds(120)))
        << Since(before);
    Place(c.obstacle);
    if (HasFatalFailure()) return;
    Serve(2, SecondVersion());
    GatherNow();
    const std::string line = LineOf(c.obstacle);
    ASSERT_TRUE(PollUntil([&] { return Since(before).find(line) != std::string::npos; }, std::chrono::seconds(60)))
        << line << "\n" << Since(before);
    if (c.obstacle == Obstacle::FolderAtStagingName) {
      // Set aside, the folder was no fetched file: the version is taken and its new action runs.
      ASSERT_TRUE(PollUntil([&] { return Since(before).find(kVersionTwo) != std::string::npos; },
                            std::chrono::seconds(60)))
          << Since(before);
      EXPECT_TRUE(PollUntil([&] { return RunsOf(62) == 1; }, std::chrono::seconds(60))) << Since(before);
    } else {
      // The gather fails as this computer's, naming the file, and the agent goes on at its pace.
      ASSERT_TRUE(PollUntil([&] { return Since(before).find(kLocalFailure) != std::string::npos; },
                            std::chrono::seconds(60)))
          << Since(before);
      // Asked again, it tries again and fails the same way: the place is not told again.
      GatherNow();
      EXPECT_TRUE(PollUntil([&] { return CountOf(Since(before), kLocalFailure) >= 2; }, std::chrono::seconds(60)))
          << Since(before);
      EXPECT_EQ(RunsOf(62), 0u);
    }
    End(agent, c.stop);
    if (HasFatalFailure()) return;
    const std::string life = Since(before);
    EXPECT_EQ(CountOf(life, LineOf(c.obstacle)), 1u) << life;
    // Never the transport's failure for a file this computer refused (a post cut by the stop may
    // say its own "winsock" words).
    for (const char* never : {"Site data corrupted", "site deleted", "Client shutdown (No action site)",
                              "FAILED to Synchronize - General transport failure", "Unhandled"})
      EXPECT_EQ(life.find(never), std::string::npos) << never << "\n" << life;
    EXPECT_EQ(CountOf(life, "(action:61) starting action"), 0u) << life;
  }
  pin.reset();
  EXPECT_TRUE(fs::is_regular_file(ActionSiteFolder() + "/actions.qvf"));

  // The next life, the obstacle gone: the same computer takes the version, action 62 runs once
  // and 61 never again.
  const std::string next = root.LogText();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(Since(next), "Successful Synchronization") > 0; },
                          std::chrono::seconds(120)))
        << Since(next);
    GatherNow();
    ASSERT_TRUE(PollUntil([&] { return root.LogText().find(kVersionTwo) != std::string::npos; },
                          std::chrono::seconds(120)))
        << Since(next);
    EXPECT_TRUE(PollUntil([&] { return RunsOf(62) == 1; }, std::chrono::seconds(90))) << Since(next);
    EXPECT_TRUE(RunTriggered()) << Since(next);
    End(agent, SIGTERM);
  }
  EXPECT_EQ(OtherComputer(asked), "") << "registered as another computer";
  for (const int id : {61, 62, 63}) EXPECT_EQ(RunsOf(id), 1u) << "action " << id << " ran again or not at all";
  // Told once, in the life that met it.
  EXPECT_EQ(CountOf(root.LogText(), LineOf(c.obstacle)), 1u) << root.LogText();
}

const ObstacleCase kObstacles[] = {
    {"FolderAtStagingNameThenSigterm", Obstacle::FolderAtStagingName, SIGTERM},
    {"FolderAtStagingNameThenKill", Obstacle::FolderAtStagingName, SIGKILL},
    {"PinnedSiteFolderThenSigterm", Obstacle::PinnedSiteFolder, SIGTERM},
    {"PinnedSiteFolderThenKill", Obstacle::PinnedSiteFolder, SIGKILL},
    {"PinnedLocalFolderThenSigterm", Obstacle::PinnedLocalFolder, SIGTERM},
    {"PinnedLocalFolderThenKill", Obstacle::PinnedLocalFolder, SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Obstacles, GatherObstacle, ::testing::ValuesIn(kObstacles),
                         [](const ::testing::TestParamInfo<ObstacleCase>& info) { return info.param.name; });

// The data folder pinned with no log files beside the site database, as after a clean
// checkpoint or a restore: no connection could open the sites' state, so the start stops with
// reason 20 and one line naming the file and the folder, and keeps both as they are; unpinned,
// the next start goes on as the same computer with what its actions did. Between a SIGTERM life
// and a killed one.
class PinnedDataFolder : public GatherObstacleBase, public ::testing::WithParamInterface<int> {
 protected:
  std::string DataFolder() const { return root.StorageFolder() + "/__TVKData"; }
  std::string Database() const { return DataFolder() + "/SiteData.db"; }
  // A clean checkpoint: the log moved into the file and both log files gone.
  void Checkpoint() {
    int status = -1;
    const std::string output =
        TestPeer::Run("sqlite3 '" + Database() + "' 'pragma wal_checkpoint(TRUNCATE);' 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(Database() + suffix);
  }
  // A start with the data folder pinned: it stops with reason 20 and the one line.
  void PinnedStart() {
    Checkpoint();
    if (HasFatalFailure()) return;
    const std::string bytes = ReadFile(Database());
    pin = std::make_unique<TestPeer::ImmutableFile>(DataFolder());
    ASSERT_TRUE(pin->Made()) << "chattr +i is refused here";
    const std::string before = root.LogText();
    const std::size_t asked = RequestedPaths().size();
    {
      AgentProcess agent(root, LocalAgent());
      const int status = agent.Wait(std::chrono::seconds(30));
      EXPECT_EQ(status, 20) << Since(before) << agent.StandardError();
      const std::string line = Database() + " cannot be opened: its write-ahead log files are not beside it and " +
                               DataFolder() + " takes no new file (Operation not permitted)";
      EXPECT_EQ(CountOf(Since(before) + agent.StandardError(), line), 1u) << Since(before) << agent.StandardError();
    }
    EXPECT_EQ(RequestedPaths().size(), asked) << "the stopped start asked the relay";
    pin.reset();
    EXPECT_EQ(ReadFile(Database()), bytes) << "the site database was changed";
    EXPECT_FALSE(fs::exists(Database() + ".bak"));
  }
};

TEST_P(PinnedDataFolder, StopsTheStartWithReason20AndOneLineThenGoesOnAsTheSameComputer) {
  const int stop = GetParam();
  FirstLife();
  if (HasFatalFailure()) return;
  const std::size_t asked = RequestedPaths().size();
  PinnedStart();
  if (HasFatalFailure()) return;
  // A life that takes the second version and runs action 62; `stop` ends it.
  {
    const std::string before = root.LogText();
    const std::size_t seen = Reports().size();
    Serve(2, SecondVersion());
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return Since(before).find(kVersionTwo) != std::string::npos; },
                          std::chrono::seconds(120)))
        << Since(before);
    ASSERT_TRUE(PollUntil([&] { return RunsOf(62) == 1; }, std::chrono::seconds(90))) << Since(before);
    ASSERT_TRUE(ReportedAfter(seen, 62, ":s=Failed:", std::chrono::seconds(90))) << Since(before);
    End(agent, stop);
    if (HasFatalFailure()) return;
  }
  PinnedStart();
  if (HasFatalFailure()) return;
  {
    const std::string before = root.LogText();
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(Since(before), "Successful Synchronization") > 0; },
                          std::chrono::seconds(120)))
        << Since(before);
    EXPECT_TRUE(RunTriggered()) << Since(before);
    End(agent, SIGTERM);
  }
  EXPECT_EQ(OtherComputer(asked), "") << "registered as another computer";
  for (const int id : {61, 62, 63}) EXPECT_EQ(RunsOf(id), 1u) << "action " << id << " ran again or not at all";
}

INSTANTIATE_TEST_SUITE_P(Lives, PinnedDataFolder, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Sigterm" : "Kill");
                         });

}  // namespace
