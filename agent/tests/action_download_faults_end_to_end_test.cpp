// The places an action's downloads pass through, damaged while the real agent runs against the
// fake relay: a folder at a download's name in the staging area, the cache or the site's own
// download folder; a staging folder, a cache or a site's download folder that takes no write.
// Each is told with one line naming the path, never again and again; what stands in the way
// goes aside by the rule and the action runs (or, where its files cannot be put in place, fails
// once with the line); the cache, which only saves a fetch, never holds the action. SIGTERM ends
// the agent within 5 s, and after a SIGTERM or a kill -9 the next life runs no completed action
// again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

constexpr int kId = 73;

// The lines of `log` that hold `part`.
std::size_t LinesWith(const std::string& log, const std::string& part) {
  std::size_t lines = 0;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    if (std::string_view(log).substr(start, end - start).find(part) != std::string_view::npos) ++lines;
    start = end + 1;
  }
  return lines;
}
const std::string kPayload = "the action's one file\n";

class ActionDownloadFaults : public InNetworkNamespace, public AgentEndToEndBase {
 public:
  ActionDownloadFaults() : AgentEndToEndBase(CurrentRelayOptions()) {}

  std::string Storage() const { return root.StorageFolder(); }
  // The action's folder of the staging area, its file there, its site's download folder and its
  // cached copy.
  std::string Staging() const { return Storage() + "/__Download/ActionSite/" + std::to_string(kId); }
  // The item of the script's first line.
  std::string StagedFile() const { return Staging() + "/1"; }
  std::string SiteDownloads() const { return ActionSiteFolder() + "/__Download"; }
  std::string CachedFile() const { return Storage() + "/__Cache/Downloads/" + GatherTests::Sha1Hex(kPayload); }
  std::string Runs() const { return root.Path() + "/runs" + std::to_string(kId); }
  std::string Fetched() const { return root.Path() + "/fetched" + std::to_string(kId); }

  // Pins `path` (chattr +i) until the test ends.
  void Pin(const std::string& path) {
    auto file = std::make_unique<TestPeer::ImmutableFile>(path);
    ASSERT_TRUE(file->Made()) << "chattr +i is refused on " << path;
    pinned.push_back(std::move(file));
  }
  void Unpin() { pinned.clear(); }

  // Relevant once <root>/go<id> is there, and while it stays; only its stored state keeps it from
  // running again. It takes its one file, copies it out and notes its run.
  void ServeTheAction() {
    const std::string r = root.Path();
    const std::string id = std::to_string(kId);
    const std::string script = "prefetch good.bin sha1:" + GatherTests::Sha1Hex(kPayload) + " size:" +
                               std::to_string(kPayload.size()) + " " + Base() + "/files/payload.bin\r\ncopy " +
                               "__Download/good.bin \"" + Fetched() + "\"\r\nwait /bin/sh -c \"echo run >> '" +
                               Runs() + "'\"";
    const std::string content =
        ScriptActionsFile(deployment, {ScriptAction(kId, script, "", "exists file \"" + r + "/go" + id + "\"")});
    const std::string answer = "1\naid=" + id + ",index=1,sha1=null,state=Available\n";
    relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                        {PrefixRoute("/DownloadRequest", "", answer),
                                         PrefixRoute("/qxmirror/downloads/" + id + "/", "", kPayload),
                                         PrefixRoute("/files/payload.bin", "", kPayload)}));
  }
  void Go() const { WriteFile(root.Path() + "/go" + std::to_string(kId), "go\n"); }
  bool Gathered(const AgentProcess& agent) const {
    return agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120));
  }
  std::string Ending() const { return "(action:" + std::to_string(kId) + ") ending action"; }
  std::string Starting() const { return "(action:" + std::to_string(kId) + ") starting action"; }

  // Ends the agent with `signal`; SIGTERM within 5 s.
  void Stop(AgentProcess& agent, int signal) {
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(signal);
    EXPECT_NE(agent.Wait(std::chrono::seconds(30)), -1);
    if (signal == SIGTERM) {
      EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5)) << "SIGTERM ends it within 5 s";
    }
  }
  // A life after: it gathers, runs nothing again, and SIGTERM ends it within 5 s.
  void NextLifeRunsNothingAgain(std::size_t starts) {
    const std::size_t gathers = CountOf(root.LogText(), "Successful Synchronization");
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Successful Synchronization") > gathers; },
                          std::chrono::seconds(120)))
        << root.LogText();
    // Time for a pass over the actions.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(CountOf(root.LogText(), Starting()), starts) << root.LogText();
    Stop(agent, SIGTERM);
  }

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
    ServeTheAction();
  }
  void TearDown() override {
    Unpin();
    AgentEndToEndBase::TearDown();
  }

  std::vector<std::unique_ptr<TestPeer::ImmutableFile>> pinned;
};

struct FaultCase {
  const char* name;
  int stop;  // how the damaged life ends
  // The damage, done once the agent has gathered and before the action becomes relevant.
  std::function<void(ActionDownloadFaults&)> damage;
  // The path the one line names, and what it says of it.
  std::function<std::string(const ActionDownloadFaults&)> path;
  const char* says;
  // Whether the action runs; otherwise it fails once with the line.
  bool runs;
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class DownloadPlaceDamaged : public ActionDownloadFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadPlaceDamaged, IsToldOnceAndTheActionRunsOrFailsOnce) {
  const FaultCase& c = GetParam();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(Gathered(agent)) << root.LogText();
    c.damage(*this);
    if (HasFatalFailure()) return;
    Go();
    ASSERT_TRUE(agent.WaitForLog(Ending(), std::chrono::seconds(180))) << root.LogText();
    // Time for the passes after it: a line said again and again would show.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::string log = root.LogText();
    const std::string path = c.path(*this);
    EXPECT_EQ(CountOf(log, path + c.says), 1u) << log;
    EXPECT_EQ(LinesWith(log, path), 1u) << "one line names the path\n" << log;
    EXPECT_EQ(CountOf(log, "Unspecified action exception"), 0u) << log;
    EXPECT_EQ(CountOf(log, Starting()), c.runs ? 1u : 0u) << log;
    if (c.runs) {
      EXPECT_EQ(ReadFile(Runs()), "run\n");
      EXPECT_EQ(ReadFile(Fetched()), kPayload);
    } else {
      EXPECT_FALSE(fs::exists(Runs()));
      EXPECT_EQ(CountOf(log, Ending()), 1u) << log;
    }
    Stop(agent, c.stop);
  }
  Unpin();
  NextLifeRunsNothingAgain(c.runs ? 1u : 0u);
  EXPECT_EQ(ReadFile(Runs()), c.runs ? "run\n" : "");
  if (HasFailure()) std::cout << root.LogText() << "\n";
}

// A folder with a file in it at the name.
void FolderAt(const std::string& path) { WriteFile(path + "/inside", "not the download\n"); }

const char kSetAside[] = " was no regular file: moved aside to ";
const char kRefused[] = " cannot be written (Operation not permitted)";

INSTANTIATE_TEST_SUITE_P(
    Places, DownloadPlaceDamaged,
    ::testing::Values(
        FaultCase{"FolderAtTheStagedName", SIGTERM, [](ActionDownloadFaults& t) { FolderAt(t.StagedFile()); },
                  [](const ActionDownloadFaults& t) { return t.StagedFile(); }, kSetAside, true},
        FaultCase{"FolderAtTheCachedName", SIGKILL, [](ActionDownloadFaults& t) { FolderAt(t.CachedFile()); },
                  [](const ActionDownloadFaults& t) { return t.CachedFile(); }, kSetAside, true},
        FaultCase{"FolderAtTheSitesDownloadName", SIGTERM,
                  [](ActionDownloadFaults& t) { FolderAt(t.SiteDownloads() + "/good.bin"); },
                  [](const ActionDownloadFaults& t) { return t.SiteDownloads() + "/good.bin"; }, kSetAside, true},
        FaultCase{"CachePinned", SIGKILL,
                  [](ActionDownloadFaults& t) { t.Pin(t.Storage() + "/__Cache/Downloads"); },
                  [](const ActionDownloadFaults& t) { return t.CachedFile(); }, kRefused, true},
        FaultCase{"SitesDownloadFolderPinned", SIGTERM,
                  [](ActionDownloadFaults& t) {
                    fs::create_directories(t.SiteDownloads());
                    t.Pin(t.SiteDownloads());
                  },
                  [](const ActionDownloadFaults& t) { return t.SiteDownloads() + "/good.bin"; }, kRefused, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

class StagingPinned : public ActionDownloadFaults, public ::testing::WithParamInterface<StopCase> {};

// The site's folder of the staging area pinned before the action becomes relevant: the action
// waits, told once with the folder it cannot make, and no line comes again pass after pass. Once
// the folder takes writes again the next life fetches the file and runs the action once.
TEST_P(StagingPinned, TheActionWaitsToldOnceAndRunsOnceItCanBeStaged) {
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(Gathered(agent)) << root.LogText();
    fs::create_directories(Storage() + "/__Download/ActionSite");
    Pin(Storage() + "/__Download/ActionSite");
    if (HasFatalFailure()) return;
    Go();
    // The folder the action's files are staged in, which the pinned one keeps from being made.
    const std::string line = Staging() + "/named" + kRefused;
    ASSERT_TRUE(PollUntil([&] { return root.LogText().find(line) != std::string::npos; }, std::chrono::seconds(120)))
        << root.LogText();
    // Thirty seconds of passes.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    const std::string log = root.LogText();
    EXPECT_EQ(LinesWith(log, Storage() + "/__Download/ActionSite"), 1u) << "one line names the path\n" << log;
    EXPECT_EQ(CountOf(log, "Unspecified action exception"), 0u) << log;
    EXPECT_EQ(CountOf(log, Starting()), 0u) << log;
    EXPECT_FALSE(fs::exists(Runs()));
    Stop(agent, GetParam().signal);
  }
  Unpin();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog(Ending(), std::chrono::seconds(240))) << root.LogText();
    EXPECT_EQ(ReadFile(Runs()), "run\n");
    EXPECT_EQ(ReadFile(Fetched()), kPayload);
    Stop(agent, SIGTERM);
  }
  NextLifeRunsNothingAgain(1u);
  if (HasFailure()) std::cout << root.LogText() << "\n";
}

// The action's own folder of the staging area pinned (its "named" folder made): the job cannot
// write the file there and the action waits, told once, without a job started pass after pass.
TEST_F(ActionDownloadFaults, AnActionsPinnedStagingFolderIsToldOnceAndStartsNoJobAgainAndAgain) {
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(Gathered(agent)) << root.LogText();
  fs::create_directories(Staging() + "/named");
  Pin(Staging());
  if (HasFatalFailure()) return;
  Go();
  const std::string line = Staging() + kRefused;
  ASSERT_TRUE(PollUntil([&] { return root.LogText().find(line) != std::string::npos; }, std::chrono::seconds(120)))
      << root.LogText();
  // Thirty seconds of passes.
  std::this_thread::sleep_for(std::chrono::seconds(30));
  const std::string log = root.LogText();
  EXPECT_EQ(LinesWith(log, Staging()), 1u) << "one line names the path\n" << log;
  EXPECT_LE(CountOf(log, "Submitting download request"), 2u) << log;
  EXPECT_EQ(CountOf(log, "Unspecified action exception"), 0u) << log;
  EXPECT_FALSE(fs::exists(Runs()));
  Stop(agent, SIGTERM);
  if (HasFailure()) std::cout << log << "\n";
}

INSTANTIATE_TEST_SUITE_P(Stops, StagingPinned,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The action history pinned while the agent runs: the action goes on without it, told once with
// the file. Once the file takes writes again the next action's rows are written (the history is
// not off for the rest of the life), and a refusal after that is told once more.
class HistoryRefused : public ActionDownloadFaults, public ::testing::WithParamInterface<StopCase> {
 public:
  std::string History() const { return Storage() + "/__TVKData/__Global/ActionHistory.db"; }
  static ScriptAction Counted(const std::string& root, int id) {
    const std::string n = std::to_string(id);
    return {id, "wait /bin/sh -c \"echo run >> '" + root + "/runs" + n + "'\"", "",
            "exists file \"" + root + "/go" + n + "\""};
  }
  // Lets action `id` run and waits for its end.
  void RunAction(const AgentProcess& agent, int id) {
    WriteFile(root.Path() + "/go" + std::to_string(id), "go\n");
    ASSERT_TRUE(agent.WaitForLog("(action:" + std::to_string(id) + ") ending action", std::chrono::seconds(120)))
        << root.LogText();
  }
  // The state rows the history holds for the action.
  std::string StateRows(int id) const {
    return TestPeer::Run("sqlite3 '" + History() + "' 'select count(*) from ACTION_STATE_HISTORY where ActionID=" +
                         std::to_string(id) + "'");
  }
};

TEST_P(HistoryRefused, IsToldOnceAndTriedAgainAfterAWriteThatWorks) {
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(deployment, Base(),
                                      ScriptActionsFile(deployment, {Counted(r, 81), Counted(r, 82), Counted(r, 83)})));
  const std::string line = History() + " cannot be written (Operation not permitted)";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(Gathered(agent)) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return fs::exists(History()); }, std::chrono::seconds(30)));
    Pin(History());
    if (HasFatalFailure()) return;
    RunAction(agent, 81);
    if (HasFatalFailure()) return;
    EXPECT_EQ(LinesWith(root.LogText(), line), 1u) << root.LogText();
    Unpin();
    RunAction(agent, 82);
    if (HasFatalFailure()) return;
    EXPECT_NE(StateRows(82), "0\n") << "the history is written again once it can be";
    Pin(History());
    if (HasFatalFailure()) return;
    RunAction(agent, 83);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::string log = root.LogText();
    EXPECT_EQ(LinesWith(log, line), 2u) << "told again after a write that worked\n" << log;
    EXPECT_EQ(LinesWith(log, History()), 2u) << log;
    for (const int id : {81, 82, 83}) {
      EXPECT_EQ(ReadFile(r + "/runs" + std::to_string(id)), "run\n") << id;
      EXPECT_EQ(CountOf(log, "(action:" + std::to_string(id) + ") starting action"), 1u) << id;
    }
    Stop(agent, GetParam().signal);
  }
  Unpin();
  {
    const std::size_t gathers = CountOf(root.LogText(), "Successful Synchronization");
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Successful Synchronization") > gathers; },
                          std::chrono::seconds(120)))
        << root.LogText();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    for (const int id : {81, 82, 83}) {
      EXPECT_EQ(ReadFile(r + "/runs" + std::to_string(id)), "run\n") << "no completed action runs again: " << id;
      EXPECT_EQ(CountOf(root.LogText(), "(action:" + std::to_string(id) + ") starting action"), 1u) << id;
    }
    Stop(agent, SIGTERM);
  }
  if (HasFailure()) std::cout << root.LogText() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Stops, HistoryRefused,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
