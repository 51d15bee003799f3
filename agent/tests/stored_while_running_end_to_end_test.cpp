// What the agent stores, damaged while it runs: the action site's folder removed, the action
// history or the report-sequence files made unwritable, the logs folder replaced, the day's log
// a FIFO, the global folder made immutable. Each writer meets the same rule as a start does:
// one line naming the path, the thing made anew or its value held in memory, and the agent goes
// on: it runs an action that becomes relevant once, reports at the control's pace and no more,
// and SIGTERM ends it within 5 s; a kill -9 and the next start run no completed action again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/immutable_file.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

class StoredWhileRunningBase : public InNetworkNamespace, public AgentEndToEndBase {
 public:
  StoredWhileRunningBase() : AgentEndToEndBase(CurrentRelayOptions()) {}
  std::string Storage() const { return root.StorageFolder(); }
  std::string Global() const { return Storage() + "/__TVKData/__Global"; }
  std::string TodaysLog() const {
    std::string newest;
    for (const auto& entry : fs::directory_iterator(root.LogsFolder()))
      if (entry.path().extension() == ".log" && entry.path().string() > newest) newest = entry.path().string();
    return newest;
  }
  // Pins `path` (chattr +i) until the test ends; tried again while a writer of the agent's has
  // the file between its old and its new copy.
  void Pin(const std::string& path) {
    ASSERT_TRUE(PollUntil([&] {
      auto file = std::make_unique<TestPeer::ImmutableFile>(path);
      if (!file->Made()) return false;
      pinned.push_back(std::move(file));
      return true;
    }, std::chrono::seconds(30)))
        << "chattr +i is refused on " << path;
  }
  void Unpin() { pinned.clear(); }
  std::size_t Posted() const { return CountOf(root.LogText(), "Report posted successfully"); }
  std::string SiteFolder() const { return ActionSiteFolder(); }
  std::string Logs() const { return root.LogsFolder(); }
  std::string Settings() const { return SettingsFilePath(root); }
  bool HoldsTheActionsSetting() const { return SettingsFileHolds(root, "_Test_FromAction62", "done"); }

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  void TearDown() override {
    Unpin();
    AgentEndToEndBase::TearDown();
  }

  std::vector<std::unique_ptr<TestPeer::ImmutableFile>> pinned;
};

// The action each case runs once the damage is done, writing a setting on its way; its run ends its
// relevance.
ScriptAction TriggeredAction(const std::string& root) {
  return {62,
          "setting \"_Test_FromAction62\"=\"done\" on \"{now}\" for client\r\n"
          "wait /bin/sh -c \"echo ran >> " + root + "/runs62\"",
          "", "exists file \"" + root + "/go62\" and not exists file \"" + root + "/runs62\""};
}

struct RunningCase {
  const char* name;
  int stop;  // how the damaged life ends
  std::function<void(StoredWhileRunningBase&)> damage;
  // The line the damage brings, once; "" for none.
  std::function<std::string(const StoredWhileRunningBase&)> line;
  // What the agent has made anew by the end of the life; true when nothing is to be made.
  std::function<bool(const StoredWhileRunningBase&)> madeAnew;
  // The line may not come at all: a writer can put the thing back whole before a reader finds
  // it gone.
  bool atMostOnce = false;
};

void PrintTo(const RunningCase& c, std::ostream* out) { *out << c.name; }

class StoredWhileRunning : public StoredWhileRunningBase, public ::testing::WithParamInterface<RunningCase> {};

TEST_P(StoredWhileRunning, IsToldOnceAndTheAgentGoesOnAtItsPace) {
  const RunningCase& c = GetParam();
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {TriggeredAction(root.Path())})));
  std::string line;
  std::size_t registered = 0;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Report posted successfully", std::chrono::seconds(120))) << root.LogText();
    registered = RequestedPaths().size();
    c.damage(*this);
    if (HasFatalFailure()) return;
    line = c.line(*this);
    // The damage is met: an action, its report and the gathers go through every writer.
    const std::size_t seen = Reports().size();
    WriteFile(root.Path() + "/go62", "go\n");
    ASSERT_TRUE(ReportedAfter(seen, 62, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    EXPECT_EQ(ReadFile(root.Path() + "/runs62"), "ran\n");
    EXPECT_EQ(CountOf(root.LogText(), "Command succeeded setting \"_Test_FromAction62\"=\"done\""), 1u) << root.LogText();
    if (!line.empty() && !c.atMostOnce) {
      EXPECT_TRUE(PollUntil([&] { return root.LogText().find(line) != std::string::npos; }, std::chrono::seconds(60)))
          << line << "\n" << root.LogText();
    }
    EXPECT_TRUE(PollUntil([&] { return c.madeAnew(*this); }, std::chrono::seconds(120))) << root.LogText();
    // At its pace: with nothing new to say, no report goes out again and again.
    const std::size_t posted = Posted();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_LE(Posted(), posted + 1) << root.LogText();
    const std::string log = root.LogText();
    if (!line.empty()) {
      if (c.atMostOnce)
        EXPECT_LE(CountOf(log, line), 1u) << log;
      else
        EXPECT_EQ(CountOf(log, line), 1u) << log;
    }
    EXPECT_EQ(log.find("Unhandled error"), std::string::npos) << log;
    EXPECT_EQ(CountOf(log, "(action:62) starting action"), 1u) << log;
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(c.stop);
    EXPECT_NE(agent.Wait(std::chrono::seconds(30)), -1);
    if (c.stop == SIGTERM) {
      EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    }
  }
  Unpin();
  const std::string life = LifeThatRegistersAndGathers();
  if (HasFatalFailure()) return;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
  // The same computer all along, its setting kept.
  EXPECT_EQ(OtherComputerSince(registered), "") << "registered as another computer\n" << life;
  EXPECT_TRUE(HoldsTheActionsSetting()) << ReadFile(Settings());
  // Run once, whatever the stop.
  EXPECT_EQ(ReadFile(root.Path() + "/runs62"), "ran\n");
  EXPECT_EQ(CountOf(root.LogText(), "(action:62) starting action"), 1u) << root.LogText();
}

bool Nothing(const StoredWhileRunningBase&) { return true; }

std::string Unwritable(const std::string& path, const std::string& instead) {
  return path + " cannot be written (Operation not permitted): " + instead + ".";
}

const RunningCase kCases[] = {
    {"ActionSiteFolderRemoved", SIGTERM,
     [](StoredWhileRunningBase& t) {
       // Gone in one step, as the agent sees it; what it held is removed out of its way.
       const std::string gone = t.Storage() + "/../removed-site";
       fs::rename(t.SiteFolder(), gone);
       std::error_code ignored;
       fs::remove_all(gone, ignored);
     },
     [](const StoredWhileRunningBase& t) {
       return t.SiteFolder() + " was missing: the site's folder is made anew and its content gathered again.";
     },
     [](const StoredWhileRunningBase& t) { return fs::exists(t.SiteFolder() + "/actions.qvf"); }},
    {"ActionHistoryUnwritable", SIGKILL,
     [](StoredWhileRunningBase& t) { t.Pin(t.Global() + "/ActionHistory.db"); },
     [](const StoredWhileRunningBase& t) {
       return t.Global() + "/ActionHistory.db cannot be written (";
     },
     Nothing},
    {"LogsFolderReplaced", SIGTERM,
     [](StoredWhileRunningBase& t) {
       fs::rename(t.Logs(), t.Logs() + ".moved");
       WriteFile(t.Logs(), "in the way\n");
     },
     [](const StoredWhileRunningBase& t) {
       return t.Logs() + " was no folder: moved aside to " + t.Logs() + ".bak and the folder made.";
     },
     [](const StoredWhileRunningBase& t) { return fs::is_directory(fs::symlink_status(t.Logs())); }},
    {"DayLogFifo", SIGKILL,
     [](StoredWhileRunningBase& t) {
       const std::string log = t.TodaysLog();
       fs::rename(log, log + ".moved");
       ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
     },
     [](const StoredWhileRunningBase& t) {
       const std::string log = t.TodaysLog();
       return log + " was no regular file: moved aside to " + log + ".bak, and the file is made anew.";
     },
     [](const StoredWhileRunningBase& t) { return fs::is_regular_file(fs::symlink_status(t.TodaysLog())); }},
    {"GlobalFolderImmutable", SIGTERM, [](StoredWhileRunningBase& t) { t.Pin(t.Global()); },
     [](const StoredWhileRunningBase& t) {
       return Unwritable(t.Global() + "/__fullReportNeeded",
                         "the agent holds the full-report marker in memory and goes on");
     },
     Nothing},
    {"ReportSequenceDataImmutable", SIGKILL,
     [](StoredWhileRunningBase& t) { t.Pin(t.Storage() + "/ReportSequenceData"); },
     [](const StoredWhileRunningBase& t) {
       return Unwritable(t.Storage() + "/ReportSequenceData", "the agent holds the report sequence in memory and goes on");
     },
     Nothing},
    {"ReportSequenceNextImmutable", SIGTERM,
     [](StoredWhileRunningBase& t) { t.Pin(t.Storage() + "/ReportSequenceNext"); },
     [](const StoredWhileRunningBase& t) {
       return Unwritable(t.Storage() + "/ReportSequenceNext",
                         "the agent holds the next report number in memory and goes on");
     },
     Nothing},
    // The settings file gone, or a folder put in its place: the agent writes back every setting it
    // holds, its computer id among them, and the action's setting goes in with them.
    {"SettingsFileRemoved", SIGKILL, [](StoredWhileRunningBase& t) { fs::remove(t.Settings()); },
     [](const StoredWhileRunningBase& t) { return "The settings file " + t.Settings() + " is gone: "; },
     [](const StoredWhileRunningBase& t) { return t.HoldsTheActionsSetting(); }, true},
    {"SettingsFileReplacedByFolder", SIGTERM,
     [](StoredWhileRunningBase& t) {
       const std::string path = t.Settings();
       // Made beside, with what it holds, and put in the file's place in one step: the agent never
       // finds the name empty, and may set the folder aside at once, so nothing here looks again.
       const std::string staging = t.Storage() + "/../planting";
       ASSERT_TRUE(fs::create_directory(staging));
       WriteFile(staging + "/inside", "in the way\n");
       const bool placed = ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0 ||
                           ::rename(staging.c_str(), path.c_str()) == 0;
       ASSERT_TRUE(placed) << path << ": " << std::strerror(errno);
       std::error_code ignored;
       fs::remove_all(staging, ignored);  // the file that stood there
     },
     [](const StoredWhileRunningBase& t) {
       const std::string path = t.Settings();
       return path + " was no regular file: moved aside to " + path + ".bak, and the file is made anew.";
     },
     [](const StoredWhileRunningBase& t) { return t.HoldsTheActionsSetting(); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredWhileRunning, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RunningCase>& info) { return std::string(info.param.name); });

}  // namespace
