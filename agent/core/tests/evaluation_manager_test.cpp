#include "agent/core/evaluation_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/process_table_watch.h"
#include "agent/core/tests/core_test_support.h"
#include "platform/files/storage_locations.h"
#include "platform/threads/loop_wake.h"
#include "platform/sys/process_facts.h"
#include "sites/site.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;

std::int64_t clockNow = 1000;

// The background evaluation with a runner flag and a list the test sets, and a slice that
// throws what the test asks for.
struct FakeBackground : BackgroundEvaluationPort {
  bool runner = false;
  bool finished = false;
  int throwKind = 0;
  int slices = 0, stops = 0, resets = 0;
  bool RunnerFlag() override { return runner; }
  bool IsFinished() override { return finished; }
  void RunSlice() override {
    ++slices;
    if (throwKind == 1) throw ExitAction();
    if (throwKind == 2) throw ControlAction(10);
    if (throwKind == 3) throw std::runtime_error("broken item");
  }
  void Stop() override { ++stops; }
  void Reset() override { ++resets; }
};

class EvaluationManagerTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    clockNow = 1000;
    ClientSettings::GetSharedValues().highPriorityProcess = false;
  }
  EvaluationManager Make() { return EvaluationManager(control, background, processes, [] { return clockNow; }); }

  ControlManager control;
  FakeBackground background;
  ProcessWatch processes;
};

TEST_F(EvaluationManagerTest, TimingModesSetTheWorkSliceTimer) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    void (EvaluationManager::*mode)();
    std::int64_t work, sleep;
    ClientSettings::ResourceMode recorded;
  } cases[] = {
      {{}, &EvaluationManager::SetIdleTiming, 10000, 480000, ClientSettings::ResourceMode::Idle},
      {{{"_TVKClient_Resource_Entitlement", "50"}}, &EvaluationManager::SetIdleTiming, 10000, 970000,
       ClientSettings::ResourceMode::Idle},
      {{}, &EvaluationManager::SetNormalTiming, 50000, 50000, ClientSettings::ResourceMode::Normal},
      {{}, &EvaluationManager::SetUITiming, 20000, 60000, ClientSettings::ResourceMode::UserInterface},
      {{}, &EvaluationManager::EnterFastHashVerifyMode, 20000, 60000, ClientSettings::ResourceMode::FastHashVerify},
  };
  for (const Case& c : cases) {
    UseClientSettings(c.settings);
    EvaluationManager manager = Make();
    (manager.*c.mode)();
    EXPECT_EQ(manager.WorkSliceTimer().WorkMicroseconds(), c.work);
    EXPECT_EQ(manager.WorkSliceTimer().PauseMicroseconds(), c.sleep);
    EXPECT_EQ(manager.WorkSliceTimer().StepLimitMicroseconds(), 60000000);
    EXPECT_EQ(ClientSettings::GetResourceMode(), c.recorded);
  }
  UseClientSettings({});
  EvaluationManager manager = Make();
  manager.SetIdleTiming();
  EXPECT_EQ(manager.TrickleSleepValue(), 32u);
  manager.SetUITiming();
  EXPECT_EQ(manager.TrickleSleepValue(), 1u);
}

TEST_F(EvaluationManagerTest, ActivitySwitchesChargeTheElapsedTime) {
  EvaluationManager manager = Make();
  clockNow += 700;
  EXPECT_EQ(manager.SwitchActivity(3), 0u);
  EXPECT_EQ(manager.CurrentActivity(), 3u);
  EXPECT_EQ(manager.ActivityTotal(0), 700);
  clockNow += 200;
  EXPECT_EQ(manager.SwitchActivity(13), 3u) << "no such activity";
  EXPECT_EQ(manager.CurrentActivity(), 3u);
  EXPECT_EQ(manager.ActivityTotal(3), 0);
  EXPECT_EQ(manager.SwitchActivity(8), 3u);
  EXPECT_EQ(manager.ActivityTotal(3), 200);
  // A switch within the same microsecond keeps the activity.
  EXPECT_EQ(manager.SwitchActivity(10), 8u);
  EXPECT_EQ(manager.CurrentActivity(), 8u);
  clockNow += 5;
  EXPECT_EQ(manager.SwitchActivity(1), 8u);
  EXPECT_EQ(manager.ActivityTotal(8), 5);
  EXPECT_EQ(manager.ActivityTotal(0), 905);
}

TEST_F(EvaluationManagerTest, ElevenCyclesKeepTheLastTen) {
  EvaluationManager manager = Make();
  for (std::int64_t i = 1; i <= 11; ++i) manager.RecordCycle(i * 1000);
  EXPECT_EQ(manager.RecentCycleCount(), 10u);
  EXPECT_EQ(manager.LongestCycle(), 11000);
  EXPECT_EQ(manager.AverageCycle(), 6500) << "2..11 thousand";
  EXPECT_EQ(manager.RecentCycles()[0], 11000);

  // A cycle ends when the runner flag rises; a disturbed cycle is recorded but not completed.
  background.runner = false;
  EvaluationManager steps = Make();
  EXPECT_TRUE(steps.RelevanceStep());
  background.runner = true;
  clockNow += 4000;
  EXPECT_FALSE(steps.RelevanceStep());
  EXPECT_TRUE(steps.CycleCompleted());
  EXPECT_EQ(steps.LongestCycle(), 4000);
  background.runner = false;
  EXPECT_FALSE(steps.RelevanceStep()) << "the idle sleep after the pass";
  steps.RunEvaluationSlice();
  EXPECT_TRUE(steps.RelevanceStep());
  steps.DisturbCycle();
  background.runner = true;
  EXPECT_FALSE(steps.RelevanceStep());
  EXPECT_FALSE(steps.CycleCompleted());
  steps.SkipNextStep();
  EXPECT_FALSE(steps.RelevanceStep());
}

// Gathering, the action code and the evaluation context disturb the cycle without the manager
// at hand: a change noted during a cycle keeps that cycle from counting as complete, and the
// next cycle, undisturbed, completes.
TEST_F(EvaluationManagerTest, AChangeNotedDuringACycleKeepsItFromCompleting) {
  for (void (*note)() : {&EvaluationManager::NoteCycleDisturbed, &EvaluationManager::NoteActionCompleted}) {
    background.runner = false;
    EvaluationManager steps = Make();
    EXPECT_TRUE(steps.RelevanceStep());
    note();
    steps.RunEvaluationSlice();
    EXPECT_TRUE(steps.RelevanceStep());
    background.runner = true;
    EXPECT_FALSE(steps.RelevanceStep());
    EXPECT_FALSE(steps.CycleCompleted());
    background.runner = false;
    EXPECT_FALSE(steps.RelevanceStep()) << "the idle sleep after the pass";
    steps.RunEvaluationSlice();
    EXPECT_TRUE(steps.RelevanceStep());
    background.runner = true;
    EXPECT_FALSE(steps.RelevanceStep());
    EXPECT_TRUE(steps.CycleCompleted());
  }
}

// An idle pass sleeps until the loop's next step only between cycles; within a cycle, even one
// over no content, it keeps the timing mode's pause. The wake ends either sleep, and the cycle
// that follows a long sleep counts the pause before it, as it always did, and no more.
TEST_F(EvaluationManagerTest, AnIdlePassSleepsToTheDueStepOnlyBetweenCycles) {
  UseClientSettings({{"_TVKClient_Resource_SleepIdle", "60"}});
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    bool betweenCycles, woken;
    std::int64_t dueMs, minimumMs, maximumMs;
  } cases[] = {
      {"within a cycle: the pause", false, false, 2000, 55, 400},
      {"between cycles: the due step", true, false, 500, 495, 900},
      {"between cycles, due sooner: the pause", true, false, 10, 55, 400},
      {"woken", true, true, 5000, 0, 200},
  };
  for (const Case& c : cases) {
    background.runner = false;
    EvaluationManager manager = Make();
    manager.SetIdleTiming();
    ASSERT_EQ(manager.WorkSliceTimer().PauseMicroseconds(), 60000);
    EXPECT_TRUE(manager.RelevanceStep());
    if (c.betweenCycles) {
      background.runner = true;
      EXPECT_FALSE(manager.RelevanceStep()) << "the cycle's end";
    }
    EXPECT_EQ(manager.BetweenCycles(), c.betweenCycles) << c.name;
    // Other tests' threads and queues set it too.
    ServiceLoopWakeEvent().Reset();
    if (c.woken) ServiceLoopWakeEvent().Set();
    const auto start = Clock::now();
    manager.SleepIdlePass(c.dueMs * 1000);
    const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ServiceLoopWakeEvent().Reset();
    EXPECT_GE(slept, c.minimumMs) << c.name;
    EXPECT_LE(slept, c.maximumMs) << c.name;
    if (!c.betweenCycles || c.woken || c.dueMs <= 60) continue;
    // The next cycle: the idle sleep, its first slice, 4 ms of the test's clock, its end. (A
    // pause alone runs on the cycle's clock, which here is the test's.)
    background.runner = false;
    EXPECT_FALSE(manager.RelevanceStep());
    EXPECT_TRUE(manager.RelevanceStep());
    manager.RunEvaluationSlice();
    clockNow += 4000;
    background.runner = true;
    EXPECT_FALSE(manager.RelevanceStep());
    EXPECT_EQ(manager.LongestCycle(), 4000 + 60000) << c.name;
  }
  UseClientSettings({});
}

// A pass over the sites ends its cycle and the idle sleep follows before the next begins: the
// restart at the cycle's end (the deferred command's completion) does not begin it at once, and
// a wake of the service loop ends the sleep early.
TEST_F(EvaluationManagerTest, AFinishedPassIsFollowedByTheIdleSleep) {
  UseClientSettings({{"_TVKClient_Resource_SleepIdle", "300"}});
  using Clock = std::chrono::steady_clock;
  const auto timed = [](EvaluationManager& manager) {
    const auto start = Clock::now();
    const bool ran = manager.RelevanceStep();
    return std::make_pair(ran, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  for (const bool woken : {false, true}) {
    background.runner = false;
    EvaluationManager manager = Make();
    EXPECT_TRUE(manager.RelevanceStep());
    manager.RunEvaluationSlice();
    background.runner = true;
    EXPECT_FALSE(manager.RelevanceStep()) << "the cycle's end";
    EXPECT_TRUE(manager.CycleCompleted());
    manager.RestartNormalLockAll(false);
    ServiceLoopWakeEvent().Reset();
    if (woken) ServiceLoopWakeEvent().Set();
    const auto [ran, slept] = timed(manager);
    ServiceLoopWakeEvent().Reset();
    EXPECT_FALSE(ran);
    if (woken) {
      EXPECT_LT(slept, 250) << "woken";
    } else {
      EXPECT_GE(slept, 295);
    }
    // The next pass begins, and its slices follow one another without that sleep.
    const auto [next, waited] = timed(manager);
    EXPECT_TRUE(next);
    EXPECT_LT(waited, 250);
    manager.RunEvaluationSlice();
    background.runner = false;
    EXPECT_TRUE(timed(manager).first);
  }
  UseClientSettings({});
}

// A /proc tree below the test's root whose processes have the kernel's stat and status records.
class FixtureProcTree {
 public:
  FixtureProcTree() : root_(Root() + "/proctree") { std::filesystem::remove_all(root_); }
  ~FixtureProcTree() { std::filesystem::remove_all(root_); }
  void Start(std::int64_t pid, const std::string& name, char state = 'S') {
    const std::string folder = root_ + "/proc/" + std::to_string(pid);
    WriteFile(folder + "/stat", std::to_string(pid) + " (" + name + ") " + state +
                                    " 1 1 1 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 55 4096 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    WriteFile(folder + "/status", "Name:\t" + name + "\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n");
  }
  void Stop(std::int64_t pid) { std::filesystem::remove_all(root_ + "/proc/" + std::to_string(pid)); }
  const std::string& Path() const { return root_; }

 private:
  std::string root_;
};

// Counts how often the process table is listed.
class CountingFacts : public LinuxProcessFacts {
 public:
  using LinuxProcessFacts::LinuxProcessFacts;
  std::vector<std::int64_t> ProcessIds() const override {
    ++listings;
    return LinuxProcessFacts::ProcessIds();
  }
  mutable int listings = 0;
};

// On a host with many processes a scan costs more than evaluation's whole processor share, and
// without names to look for it can find nothing.
TEST_F(EvaluationManagerTest, WithoutProcessNamesTheTableIsNeverRead) {
  FixtureProcTree proc;
  proc.Start(1, "backupd");
  const CountingFacts facts(proc.Path());
  ProcessTableWatch table(facts, {}, {});
  EXPECT_TRUE(table.Refresh()) << "the first refresh counts as a change";
  EXPECT_FALSE(table.Refresh());
  EXPECT_EQ(facts.listings, 0);
  EXPECT_EQ(table.HighPriorityProcess(), "");
  table.SetLists({"backupd"}, {});
  EXPECT_TRUE(table.Refresh());
  EXPECT_EQ(facts.listings, 1);
  EXPECT_EQ(table.HighPriorityProcess(), "backupd");
  table.SetLists({}, {});
  EXPECT_TRUE(table.Refresh()) << "new lists count as a change";
  EXPECT_EQ(table.HighPriorityProcess(), "");
  EXPECT_EQ(facts.listings, 1);
}

TEST_F(EvaluationManagerTest, AHighPriorityProcessPausesOnce) {
  UseEventLog(10, {{"_TVKClient_Resource_SleepIdle", "1"}});
  FixtureProcTree proc;
  proc.Start(1, "init");
  proc.Start(40, "sshd");
  const LinuxProcessFacts facts(proc.Path());
  ProcessTableWatch table(facts, {"backupd", "archiver"}, {"indexer"});
  EvaluationManager manager(control, background, table, [] { return clockNow; });
  background.runner = false;
  ASSERT_TRUE(manager.RelevanceStep());
  background.runner = true;
  manager.RelevanceStep();
  ASSERT_FALSE(manager.RelevanceStep()) << "the idle sleep after the pass";
  ASSERT_TRUE(manager.RelevanceStep()) << "nothing of the lists runs";

  proc.Start(77, "backupd");
  EXPECT_FALSE(manager.RelevanceStep());
  EXPECT_TRUE(manager.IsPausedForHighPriority());
  EXPECT_TRUE(ClientSettings::GetSharedValues().highPriorityProcess);
  proc.Start(78, "archiver");
  EXPECT_FALSE(manager.RelevanceStep()) << "still paused, not paused again";
  proc.Stop(77);
  EXPECT_FALSE(manager.RelevanceStep()) << "the second high-priority process still runs";
  proc.Start(78, "archiver", 'Z');
  EXPECT_TRUE(manager.RelevanceStep()) << "a zombie is not running";
  EXPECT_FALSE(manager.IsPausedForHighPriority());
  EXPECT_TRUE(manager.RelevanceStep());
  EXPECT_FALSE(manager.InTrickleMode());

  proc.Start(90, "indexer");
  EXPECT_TRUE(manager.RelevanceStep());
  EXPECT_TRUE(manager.InTrickleMode());

  const std::string log = ReadFile(EventLogPath());
  auto count = [&log](const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Pausing"), 1u) << log;
  EXPECT_EQ(count("Resuming"), 1u) << log;
  EXPECT_EQ(count("High Priority Process Found : backupd"), 1u) << log;
  EXPECT_EQ(count("Trickle Process Running : indexer"), 1u) << log;
  EXPECT_EQ(background.stops, 1);
}

TEST_F(EvaluationManagerTest, SliceFailuresStopTheAgentWithTheirReason) {
  struct Case {
    int throwKind;
    std::int32_t reason;
  } cases[] = {{0, 0}, {1, 11}, {2, 0}, {3, 12}};
  for (const Case& c : cases) {
    ControlManager fresh;
    EvaluationManager manager(fresh, background, processes, [] { return clockNow; });
    background.throwKind = c.throwKind;
    manager.RunEvaluationSlice();
    EXPECT_EQ(fresh.GetStopReason(), c.reason) << c.throwKind;
  }
  background.throwKind = 0;
}

TEST_F(EvaluationManagerTest, PersistedTimesRoundTripAndTheOlderFileIsReadOnce) {
  const std::string global = StorageLocations::GlobalFolder().Text();
  std::filesystem::create_directories(global);
  std::filesystem::remove(global + "/__EMSerialization");
  EvaluationManager manager = Make();
  manager.RaiseLatestTime(1700000000000000);
  manager.RaiseLatestTime(1600000000000000);
  EXPECT_EQ(manager.SecondPersistedTime(), 1700000000000000);
  manager.UpdateLatestApparentServerTime();
  const std::int64_t latest = manager.LatestApparentServerTime();
  EXPECT_GT(latest, 0);
  manager.SavePersistedTimes();
  const std::string text = ReadFile(global + "/__EMSerialization");
  // Both times read back by python's mail date parser.
  const std::string parsed = TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c 'import sys,email.utils; print(\" \".join(str(int(email.utils.parsedate_to_datetime(t).timestamp())) "
      "for t in sys.argv[1].split(\";\")[:2]))' '" + text + "'"));
  EXPECT_EQ(text.back(), ';') << text;
  EXPECT_EQ(text.find('|'), std::string::npos) << text;
  EXPECT_EQ(parsed, std::to_string(latest / 1000000) + " 1700000000");
  EvaluationManager reread = Make();
  reread.LoadPersistedTimes();
  EXPECT_EQ(reread.LatestApparentServerTime(), latest / 1000000 * 1000000);
  EXPECT_EQ(reread.SecondPersistedTime(), 1700000000000000);

  std::filesystem::remove(global + "/__EMSerialization");
  WriteFile(global + "/__LastUDPTime", "Sun, 06 Nov 1994 08:49:37 GMT");
  EvaluationManager old = Make();
  old.LoadPersistedTimes();
  EXPECT_EQ(old.LatestApparentServerTime(), 784111777000000);
  EXPECT_FALSE(Exists(global + "/__LastUDPTime"));
  // A damaged file leaves the times as they were.
  WriteFile(global + "/__EMSerialization", "no time|");
  EvaluationManager damaged = Make();
  damaged.LoadPersistedTimes();
  EXPECT_EQ(damaged.LatestApparentServerTime(), 0);
}

// Either separator is read, as both forms of the file exist: ";" as written now, "|" as
// written before.
TEST_F(EvaluationManagerTest, PersistedTimesAreReadWithEitherSeparator) {
  const std::string global = StorageLocations::GlobalFolder().Text();
  std::filesystem::create_directories(global);
  const struct Case {
    const char* text;
    std::int64_t latest, second;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 +0000;Tue, 14 Nov 2023 22:13:20 +0000;", 784111777000000, 1700000000000000},
      {"Sun, 06 Nov 1994 08:49:37 +0000|Tue, 14 Nov 2023 22:13:20 +0000|", 784111777000000, 1700000000000000},
      {"Sun, 06 Nov 1994 08:49:37 +0000;Tue, 14 Nov 2023 22:13:20 +0000|", 784111777000000, 1700000000000000},
      {"Sun, 06 Nov 1994 08:49:37 +0000;", 784111777000000, 0},
      {"Sun, 06 Nov 1994 08:49:37 +0000", 0, 0},
      {";Tue, 14 Nov 2023 22:13:20 +0000;", 0, 0},
  };
  for (const Case& c : cases) {
    WriteFile(global + "/__EMSerialization", c.text);
    EvaluationManager manager = Make();
    manager.LoadPersistedTimes();
    EXPECT_EQ(manager.LatestApparentServerTime(), c.latest) << c.text;
    EXPECT_EQ(manager.SecondPersistedTime(), c.second) << c.text;
  }
  std::filesystem::remove(global + "/__EMSerialization");
}

}  // namespace

namespace {

class RestartTest : public EvaluationManagerTest {
 protected:
  void TearDown() override {
    Sites::DeleteAll();
    ClientSettings::ReplaceSiteUrlSets({}, {});
  }
  static Site* MakeSite(const char* type, const char* url, const char* name) {
    SiteDescriptor descriptor;
    descriptor.Parse(UText(type));
    return NewSite(descriptor, UText(url), UText(name), UText());
  }
};

// The content items of the test's sites, recording what the restarts do to them.
struct RecordingItems : ContentItemPort {
  struct Item {
    Site* site;
    bool relevant, enabled;
    std::string done;
  };
  std::vector<Item> items;
  std::vector<Site*> reread;
  std::uint32_t Count() override { return static_cast<std::uint32_t>(items.size()); }
  Site* ItemSite(std::uint32_t i) override { return items[i].site; }
  bool IsRelevant(std::uint32_t i) override { return items[i].relevant; }
  bool IsEnabled(std::uint32_t i) override { return items[i].enabled; }
  void SetNotRelevant(std::uint32_t i) override { items[i].done += "not relevant;"; }
  void ResetEvaluation(std::uint32_t i) override { items[i].done += "reset;"; }
  void FlagSiteForRereading(Site& site) override { reread.push_back(&site); }
};

TEST_F(RestartTest, ChangedServerSetsMoveTheItemsOfSitesThatLeftOrJoined) {
  Site* action = MakeSite(">Master Action Site", "http://s/actionsite", "actionsite");
  Site* left = MakeSite(">Tarnel Remote Site", "http://s/left", "left");
  Site* joined = MakeSite(">Tarnel Remote Site", "http://s/joined", "joined");
  Site* both = MakeSite(">Tarnel Remote Site", "http://s/both", "both");
  Site* other = MakeSite(">Tarnel Remote Site", "http://s/other", "other");
  ASSERT_TRUE(action && left && joined && both && other);
  ClientSettings::ReplaceSiteUrlSets({"http://s/left", "http://s/both"}, {"http://s/joined", "http://s/both"});
  RecordingItems items;
  items.items = {
      {action, true, true, ""}, {action, false, true, ""}, {left, true, true, ""},  {left, false, true, ""},
      {joined, true, true, ""}, {joined, false, true, ""}, {both, true, true, ""},  {both, false, true, ""},
      {other, true, true, ""},  {other, false, true, ""},
  };
  const std::vector<std::string> expected = {"", "", "not relevant;", "", "", "reset;", "", "", "", ""};
  for (Site* s = SiteList::Head(); s; s = s->Next()) s->SetEvaluationMark(true);
  EvaluationManager manager = Make();
  manager.SetContentItems(items);
  manager.RestartForChangedServerSets();
  for (std::size_t i = 0; i < items.items.size(); ++i)
    EXPECT_EQ(items.items[i].done, expected[i]) << items.items[i].site->URL() << " item " << i;
  EXPECT_EQ(items.reread, (std::vector<Site*>{joined})) << "a site of the first set is not read again";
  EXPECT_TRUE(action->EvaluationMarked());
  for (Site* s : {left, joined, both, other}) EXPECT_FALSE(s->EvaluationMarked()) << s->URL();
  EXPECT_EQ(ClientSettings::GetResourceMode(), ClientSettings::ResourceMode::Idle);
  EXPECT_EQ(background.stops, 1);
  EXPECT_EQ(background.resets, 1);

  // While an action runs even the action site waits.
  manager.SetProcessingAction();
  manager.RestartForChangedServerSets();
  EXPECT_FALSE(action->EvaluationMarked());
}

TEST_F(RestartTest, ReevaluateAllResetsTheItemsNotRelevant) {
  Site* action = MakeSite(">Master Action Site", "http://s/actionsite", "actionsite");
  Site* support = MakeSite(">Tarnel Remote Site", "http://s/support", "support");
  Site* lab = MakeSite(">Tarnel Remote Site", "http://s/lab", "lab");
  ASSERT_TRUE(action && support && lab);
  RecordingItems items;
  items.items = {
      {action, false, true, ""}, {support, false, true, ""}, {lab, false, true, ""},
      {lab, true, true, ""},     {lab, false, false, ""},
  };
  const std::vector<std::string> expected = {"", "", "reset;", "", ""};
  EvaluationManager manager = Make();
  manager.SetContentItems(items);
  manager.SetSupportGatherUrl("http://s/support");
  manager.ReevaluateAll();
  for (std::size_t i = 0; i < items.items.size(); ++i) EXPECT_EQ(items.items[i].done, expected[i]) << "item " << i;
  EXPECT_EQ(items.reread.size(), 3u) << "every site is read again";
  for (Site* s : {action, support, lab}) EXPECT_TRUE(s->EvaluationMarked()) << s->URL();
  EXPECT_EQ(background.stops, 2) << "its own stop and the normal-lock restart's";
  EXPECT_EQ(background.resets, 2);
}

TEST_F(RestartTest, ContentChangesReachTheDownloadRecordsAndTheHistory) {
  Site* lab = MakeSite(">Tarnel Remote Site", "http://s/lab", "lab");
  ASSERT_TRUE(lab);
  static std::vector<std::string> calls;
  calls.clear();
  TheContentChangeHooks().replaceDownloadRecord = [](Site& site, const UText& key, const UText& value) {
    calls.push_back("record " + site.URL() + " " + key.ToStdString() + "=" + value.ToStdString());
  };
  TheContentChangeHooks().actionHistory = [](Site& site, const UText& key, const UText& value) {
    calls.push_back("history " + site.URL() + " " + key.ToStdString() + "=" + value.ToStdString());
  };
  EvaluationManager::ContentChangeCallback(*lab, UText("sha1"), UText("ab12"));
  TheContentChangeHooks() = ContentChangeHooks();
  EvaluationManager::ContentChangeCallback(*lab, UText("sha1"), UText("cd34"));
  EXPECT_EQ(calls, (std::vector<std::string>{"record http://s/lab sha1=ab12", "history http://s/lab sha1=ab12"}));
}

TEST_F(EvaluationManagerTest, CountersShowTheCyclesAndThePersistedTimes) {
  EvaluationManager manager = Make();
  for (std::int64_t i = 1; i <= 3; ++i) manager.RecordCycle(i * 100);
  manager.RaiseLatestTime(77);
  const EvaluationCounters counters = manager.Counters();
  EXPECT_EQ(counters.longestCycle, 300);
  EXPECT_EQ(counters.averageCycle, 200);
  EXPECT_EQ(counters.recentCount, 3u);
  EXPECT_EQ(counters.recentCycles[2], 300);
  EXPECT_EQ(counters.secondPersistedTime, 77);
}

TEST_F(RestartTest, RestartsMarkTheSitesThatTakePart) {
  Site* action = MakeSite(">Master Action Site", "http://s/actionsite", "actionsite");
  Site* lab = MakeSite(">Tarnel Remote Site", "http://s/lab", "lab");
  Site* pending = MakeSite(">Tarnel Remote Site", "http://s/pending", "pending");
  ASSERT_TRUE(action && lab && pending);
  ASSERT_TRUE(action->IsMasterActionSite());
  ClientSettings::ReplaceSiteUrlSets({"http://s/pending"}, {});
  EvaluationManager manager = Make();
  struct Marks {
    bool action, lab, pending;
  };
  // The process-wide count of problematic files is that of the marked sites, whatever a
  // restart marks: lab has two, pending one; lab's second comes while it is not marked.
  const std::uint32_t elsewhere = Site::MarkedProblematicFiles();
  auto expect = [&](Marks m, const char* step) {
    EXPECT_EQ(action->EvaluationMarked(), m.action) << step;
    EXPECT_EQ(lab->EvaluationMarked(), m.lab) << step;
    EXPECT_EQ(pending->EvaluationMarked(), m.pending) << step;
    EXPECT_EQ(Site::MarkedProblematicFiles(), elsewhere + (m.lab ? 2u : 0u) + (m.pending ? 1u : 0u)) << step;
  };
  lab->CountProblematicFile(true);
  pending->CountProblematicFile(true);
  manager.SetProcessingAction();
  expect({true, false, false}, "processing an action");
  lab->CountProblematicFile(true);
  manager.RestartNormalLockAll(false);
  expect({true, false, false}, "normal lock during an action");
  manager.RestartNormalLockAll(true);
  expect({true, true, false}, "reset runner: every site not pending");
  manager.UpdateProcessingAction(false);
  EXPECT_FALSE(manager.IsProcessingAction());
  lab->evaluationWord = 0;
  manager.RestartNormalLockAll(false);
  expect({true, true, false}, "no action");
  EXPECT_EQ(lab->evaluationWord, 0u) << "an unchanged mark is not flagged";
  manager.RestartVuzazuVedeOnly(true);
  expect({true, false, false}, "action site only");
  EXPECT_EQ(lab->evaluationWord, 1u);
  manager.RestartFastActionOnly();
  expect({true, true, false}, "fast action only");
  EXPECT_EQ(background.resets, 5);
  // A site that goes takes its files out of the count.
  Site::Delete(lab);
  EXPECT_EQ(Site::MarkedProblematicFiles(), elsewhere);
}

}  // namespace

TEST_F(EvaluationManagerTest, AProcessTableWithNoNamesToFindFindsNothingUntilNamesCome) {
  FixtureProcTree proc;
  proc.Start(1, "init");
  proc.Start(77, "backupd");
  const LinuxProcessFacts facts(proc.Path());
  ProcessTableWatch table(facts, {}, {});
  EXPECT_TRUE(table.Refresh()) << "the first refresh is a change";
  EXPECT_FALSE(table.Refresh());
  EXPECT_EQ(table.HighPriorityProcess(), "");
  table.SetLists({"backupd"}, {"indexer"});
  EXPECT_TRUE(table.Refresh()) << "new lists are a change";
  EXPECT_EQ(table.HighPriorityProcess(), "backupd");
  EXPECT_EQ(table.TrickleProcess(), "");
  table.SetLists({}, {});
  EXPECT_TRUE(table.Refresh()) << "the names found are gone";
  EXPECT_EQ(table.HighPriorityProcess(), "");
}
