// The agent's own folders and day log damaged at a start or while it runs, through the real
// agent: the data folder moved away, the day's log pinned (chattr +i) or made a link to a regular
// file, the action site's folder or its "__Local" pinned, the clock set a year ahead. Each is told
// with one line naming the path where whoever runs the agent sees it; the agent goes on, or stops
// with the reason its line gives, and never past SIGTERM by more than 5 s; started again as it
// was, it is the same computer and runs no completed action again. The probe action is guarded by
// its stored state alone: relevant always, each run appends a line outside the root.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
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

constexpr int kProbe = 72;

class StorageFaultsBase : public InNetworkNamespace, public AgentEndToEndBase {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
    char name[] = "/tmp/tvk_outside_XXXXXX";
    outside = ::mkdtemp(name) ? name : "";
    ASSERT_FALSE(outside.empty());
    relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {Probe()})));
  }
  void TearDown() override {
    pinned.clear();
    std::error_code ignored;
    fs::remove_all(outside, ignored);
  }

  ScriptAction Probe() const { return {kProbe, "wait /bin/sh -c \"echo ran >> " + Runs() + "\"", "", "true"}; }
  std::string Runs() const { return outside + "/runs72"; }
  std::size_t RunCount() const { return CountOf(ReadFile(Runs()), "ran\n"); }
  std::string Data() const { return root.StorageFolder() + "/__TVKData"; }
  // Today's day log, by the agent's own clock name ("YYYYMMDD.log").
  std::string TodaysLog(int daysAhead = 0) const {
    const std::time_t now = std::time(nullptr) + daysAhead * 86400;
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[16];
    std::strftime(name, sizeof name, "%Y%m%d", &local);
    return root.LogsFolder() + "/" + name + ".log";
  }
  void Pin(const std::string& path) {
    auto file = std::make_unique<TestPeer::ImmutableFile>(path);
    ASSERT_TRUE(file->Made()) << "chattr +i is refused on " << path;
    pinned.push_back(std::move(file));
  }
  void Unpin() { pinned.clear(); }
  // Waits until the log holds `text` more often than the `before` times it did.
  bool LoggedAgain(const std::string& text, std::size_t before,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    return PollUntil([&] { return CountOf(root.LogText(), text) > before; }, timeout);
  }

  // A clean life: the probe runs once and is reported; it ends with `signal`.
  void FirstLife(int signal) {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(ReportedAfter(0, kProbe, ":s=Failed:", std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return fs::exists(ActionSiteFolder() + "/__2147483720.qid"); },
                          std::chrono::seconds(60)));
    agent.Signal(signal);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), signal == SIGKILL ? 128 + SIGKILL : 0) << agent.StandardError();
    requestsAfterFirstLife = RequestedPaths().size();
  }
  // A life as it was before the damage: it registers as the same computer and runs nothing again.
  void LifeAfter() {
    const std::string life = LifeThatRegistersAndGathers();
    EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
    const std::vector<std::string> paths = RequestedPaths();
    std::size_t registrations = 0;
    for (std::size_t i = requestsAfterFirstLife; i < paths.size(); ++i) {
      if (paths[i].find("clientregister.exe?RequestType=RegisterMe") == std::string::npos) continue;
      ++registrations;
      EXPECT_NE(paths[i].find("&Body=123&"), std::string::npos) << "registered as a new computer: " << paths[i];
    }
    EXPECT_GT(registrations, 0u);
    EXPECT_EQ(RunCount(), 1u) << "a completed action ran again\n" << root.LogText();
  }
  void Dump(const AgentProcess& agent) const {
    std::cout << "standard error:\n" << agent.StandardError() << "\nlog:\n" << root.LogText() << "\n";
  }

  std::string outside;
  std::size_t requestsAfterFirstLife = 0;
  std::vector<std::unique_ptr<TestPeer::ImmutableFile>> pinned;
};

class StorageFaults : public StorageFaultsBase, public ::testing::WithParamInterface<StopCase> {};

// The data folder moved away while the agent runs took its sites and action history with it:
// one line names it, on standard error, and the agent stops with the data folder's reason (and
// a SIGTERM ends it within 5 s) rather than go on deaf, start the sites anew, or wait out retries;
// moved back, nothing was lost.
TEST_P(StorageFaults, TheDataFolderMovedAwayStopsTheAgentWithOneLine) {
  FirstLife(GetParam().signal);
  if (HasFatalFailure()) return;
  const std::string line = Data() + " is gone while the agent runs (";
  const std::string stops = "): it held the sites and the action history, and the agent stops rather than start them anew.";
  {
    const std::size_t entered = CountOf(root.LogText(), "Entering Service Loop");
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(LoggedAgain("Entering Service Loop", entered)) << root.LogText();
    fs::rename(Data(), Data() + ".moved");
    const auto moved = std::chrono::steady_clock::now();
    // Said within a pass, never held by retries.
    EXPECT_TRUE(PollUntil([&] { return agent.StandardError().find(stops) != std::string::npos; },
                          std::chrono::seconds(20)))
        << agent.StandardError();
    if (GetParam().signal == SIGTERM) {
      agent.Signal(SIGTERM);
      const int status = agent.Wait(std::chrono::seconds(5));
      EXPECT_TRUE(status == 0 || status == 20) << status << "\n" << agent.StandardError();
    } else {
      // It stops on its own, with the data folder's reason.
      const int status = agent.Wait(std::chrono::seconds(20));
      EXPECT_EQ(status, 20) << agent.StandardError();
      if (status == -1) {
        agent.Signal(SIGKILL);
        agent.Wait(std::chrono::seconds(5));
      }
      EXPECT_LT(std::chrono::steady_clock::now() - moved, std::chrono::seconds(20));
    }
    EXPECT_EQ(CountOf(agent.StandardError(), line), 1u) << agent.StandardError();
    if (HasFailure()) Dump(agent);
  }
  // No site was started anew in its place; put back, the agent goes on as it was.
  EXPECT_FALSE(fs::exists(fs::symlink_status(ActionSiteFolder() + "/actions.qvf")));
  std::error_code ignored;
  fs::remove_all(Data(), ignored);
  fs::rename(Data() + ".moved", Data());
  LifeAfter();
}

// A day log pinned before the start: the agent goes on without it, said once on standard error;
// no start stops with "Minimum system requirements not met".
TEST_P(StorageFaults, APinnedDayLogIsToldOnceAndTheAgentGoesOn) {
  FirstLife(GetParam().signal);
  if (HasFatalFailure()) return;
  const std::string log = TodaysLog();
  if (!fs::exists(log)) WriteFile(log, "");
  Pin(log);
  if (HasFatalFailure()) return;
  const std::string line =
      log + " cannot be written (Operation not permitted): the log's lines are lost until it can be written again.";
  {
    const std::size_t polled = RequestedPaths().size();
    AgentProcess agent(root, LocalAgent());
    // It registers and gathers with no log to write (whether it reports too depends on whether
    // the life before had posted its last results when it was stopped).
    const auto gathered = [&] {
      const std::vector<std::string> paths = RequestedPaths();
      for (std::size_t i = polled; i < paths.size(); ++i)
        if (paths[i].find("gather.exe") != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(PollUntil(gathered, std::chrono::seconds(120))) << agent.StandardError();
    EXPECT_EQ(CountOf(agent.StandardError(), line), 1u) << agent.StandardError();
    EXPECT_EQ(agent.StandardError().find("Minimum system requirements"), std::string::npos) << agent.StandardError();
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0) << agent.StandardError();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
  }
  Unpin();
  LifeAfter();
}

// The day log made immutable while the agent runs: told once on standard error, and the agent
// goes on at its pace; SIGTERM still ends it within 5 s.
TEST_P(StorageFaults, ADayLogPinnedWhileRunningIsToldOnce) {
  FirstLife(SIGTERM);
  if (HasFatalFailure()) return;
  const std::string log = TodaysLog();
  const std::string line =
      log + " cannot be written (Operation not permitted): the log's lines are lost until it can be written again.";
  {
    // Every life gathers; whether it reports depends on whether the life before had posted its
    // last results when it was stopped.
    const std::size_t gathered = CountOf(root.LogText(), "Successful Synchronization");
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(LoggedAgain("Successful Synchronization", gathered, std::chrono::seconds(120))) << root.LogText();
    Pin(log);
    if (HasFatalFailure()) return;
    // Lines come: a registration asked for by the relay's command.
    const std::size_t polled = RequestedPaths().size();
    SendDatagram(Tvk10(901, 12, 5));
    EXPECT_TRUE(PollUntil([&] { return RequestedPaths().size() > polled; }, std::chrono::seconds(60)));
    EXPECT_TRUE(PollUntil([&] { return agent.StandardError().find(line) != std::string::npos; },
                          std::chrono::seconds(60)))
        << agent.StandardError();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(CountOf(agent.StandardError(), line), 1u) << agent.StandardError();
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(GetParam().signal);
    EXPECT_NE(agent.Wait(std::chrono::seconds(30)), -1);
    if (GetParam().signal == SIGTERM) {
      EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    }
  }
  Unpin();
  LifeAfter();
}

// A day log that is a link to a regular file is never followed: it goes aside by the rule with its
// line, the lines go to a log of the agent's own, and the file it named stays byte for byte.
TEST_P(StorageFaults, ADayLogThatIsALinkGoesAside) {
  FirstLife(GetParam().signal);
  if (HasFatalFailure()) return;
  const std::string log = TodaysLog();
  const std::string target = outside + "/elsewhere.log";
  const std::string bytes = "another program's log\n";
  WriteFile(target, bytes);
  std::error_code ignored;
  fs::remove(log, ignored);
  fs::create_symlink(target, log);
  const std::string line = log + " was no regular file: moved aside to " + log + ".bak, and the file is made anew.";
  {
    AgentProcess agent(root, LocalAgent());
    // The first line of the life lands in a log of the agent's own, after it the line of the link.
    EXPECT_TRUE(agent.WaitForLog(line, std::chrono::seconds(60))) << agent.StandardError() << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0) << agent.StandardError();
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(log + ".bak")));
  EXPECT_EQ(ReadFile(target), bytes);
  EXPECT_EQ(CountOf(root.LogText(), line), 1u);
  LifeAfter();
}

// The action site's folder or its "__Local" pinned before a start: one line names the path and
// says the agent stops, and it stops so (24, "Failed loading action site"), with no line that says
// it goes on; unpinned, it goes on as it was.
struct PinnedCase {
  const char* name;
  const char* below;  // below the action site's folder
  int signal;         // how the clean life before ended
};
void PrintTo(const PinnedCase& c, std::ostream* out) { *out << c.name; }

class PinnedSiteFolder : public StorageFaultsBase, public ::testing::WithParamInterface<PinnedCase> {};

TEST_P(PinnedSiteFolder, StopsWithALineThatSaysSo) {
  const PinnedCase& c = GetParam();
  FirstLife(c.signal);
  if (HasFatalFailure()) return;
  const std::string folder = ActionSiteFolder() + c.below;
  Pin(folder);
  if (HasFatalFailure()) return;
  const std::string line = PinnedActionSiteFolderLine(folder);
  {
    AgentProcess agent(root, LocalAgent());
    EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), 24) << agent.StandardError() << root.LogText();
    EXPECT_EQ(CountOf(agent.StandardError(), line), 1u) << agent.StandardError();
    EXPECT_EQ(CountOf(root.LogText(), line), 1u) << root.LogText();
    EXPECT_EQ(root.LogText().find("goes on without"), std::string::npos) << root.LogText();
    EXPECT_EQ(agent.StandardError().find("Minimum system requirements"), std::string::npos);
  }
  Unpin();
  LifeAfter();
}

const PinnedCase kPinnedCases[] = {
    {"SiteFolderAfterSigterm", "", SIGTERM},
    {"SiteFolderAfterKill", "", SIGKILL},
    {"LocalFolderAfterSigterm", "/__Local", SIGTERM},
    {"LocalFolderAfterKill", "/__Local", SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Cases, PinnedSiteFolder, ::testing::ValuesIn(kPinnedCases),
                         [](const ::testing::TestParamInfo<PinnedCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Stops, StorageFaults,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A clock set a year ahead, at a start and while the agent runs, never purges the day log in use.
class ClockAhead : public StorageFaultsBase, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ClockAhead, NeverPurgesTheDayInUse) {
  FirstLife(GetParam().signal);
  if (HasFatalFailure()) return;
  const std::string today = TodaysLog();
  ASSERT_TRUE(fs::exists(today));
  AgentOptions options = LocalAgent();
  options.environment = FakeClockEnvironment(root.Path());
  // Ahead from the start: the log the last life wrote is the day in use.
  WriteFile(root.Path() + "/clock", "+365d\n");
  {
    const std::size_t entered = CountOf(root.LogText(), "Entering Service Loop");
    AgentProcess agent(root, options);
    ASSERT_TRUE(PollUntil([&] { return fs::exists(TodaysLog(365)); }, std::chrono::seconds(60))) << agent.StandardError();
    ASSERT_TRUE(LoggedAgain("Entering Service Loop", entered)) << root.LogText();
    EXPECT_TRUE(fs::exists(today)) << "the day in use was purged";
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0) << agent.StandardError();
  }
  // Set ahead while it runs: the day it wrote in until then stays.
  std::error_code ignored;
  fs::remove(TodaysLog(365), ignored);
  WriteFile(root.Path() + "/clock", "+0\n");
  {
    const std::size_t entered = CountOf(root.LogText(), "Entering Service Loop");
    AgentProcess agent(root, options);
    ASSERT_TRUE(LoggedAgain("Entering Service Loop", entered)) << root.LogText();
    WriteFile(root.Path() + "/clock", "+365d\n");
    SendDatagram(Tvk10(902, 12, 5));
    EXPECT_TRUE(PollUntil([&] { return fs::exists(TodaysLog(365)); }, std::chrono::seconds(60)));
    EXPECT_TRUE(fs::exists(today)) << "the day in use was purged";
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0) << agent.StandardError();
  }
  EXPECT_TRUE(fs::exists(today));
  EXPECT_EQ(RunCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stops, ClockAhead, ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
