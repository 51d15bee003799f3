#include "agent/core/evaluation_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/tests/core_test_support.h"
#include "platform/files/storage_locations.h"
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

struct FakeProcesses : ProcessWatch {
  std::string highPriority;
  bool changed = false;
  bool Refresh() override {
    const bool was = changed;
    changed = false;
    return was;
  }
  std::string HighPriorityProcess() override { return highPriority; }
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
  FakeProcesses processes;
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
  steps.RunEvaluationSlice();
  EXPECT_TRUE(steps.RelevanceStep());
  steps.DisturbCycle();
  background.runner = true;
  EXPECT_FALSE(steps.RelevanceStep());
  EXPECT_FALSE(steps.CycleCompleted());
  steps.SkipNextStep();
  EXPECT_FALSE(steps.RelevanceStep());
}

TEST_F(EvaluationManagerTest, AHighPriorityProcessPausesOnce) {
  UseEventLog(3, {{"_TVKClient_Resource_SleepIdle", "1"}});
  EvaluationManager manager = Make();
  background.runner = false;
  ASSERT_TRUE(manager.RelevanceStep());
  background.runner = true;
  manager.RelevanceStep();
  processes.highPriority = "backup";
  processes.changed = true;
  EXPECT_FALSE(manager.RelevanceStep());
  EXPECT_TRUE(manager.IsPausedForHighPriority());
  processes.changed = true;
  EXPECT_FALSE(manager.RelevanceStep());
  processes.highPriority.clear();
  processes.changed = true;
  EXPECT_TRUE(manager.RelevanceStep());
  EXPECT_TRUE(manager.RelevanceStep());
  EXPECT_FALSE(manager.IsPausedForHighPriority());
  const std::string log = ReadFile(EventLogPath());
  auto count = [&log](const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Pausing"), 1u) << log;
  EXPECT_EQ(count("Resuming"), 1u) << log;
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
      "for t in sys.argv[1].split(\"|\")[:2]))' '" + text + "'"));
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
  auto expect = [&](Marks m, const char* step) {
    EXPECT_EQ(action->evaluationFlag, m.action) << step;
    EXPECT_EQ(lab->evaluationFlag, m.lab) << step;
    EXPECT_EQ(pending->evaluationFlag, m.pending) << step;
  };
  manager.SetProcessingAction();
  expect({true, false, false}, "processing an action");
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
}

}  // namespace
