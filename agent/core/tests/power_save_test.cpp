/*
 * Takes PowerSave through whole dozes without real waiting: a sleeper moves a shared clock on by a
 * minute per wait and can set off an event on a chosen wait. Hooks record notices and polls in a
 * World and read its flags, and they reach it through a global pointer that is set only while a
 * fixture test runs. The first UpdatePowerSaveMode of a PowerSave skips the doze, so a test spends
 * that call before the one it checks. The deep sleep and processor budget tests run on the real
 * clock with short times.
 */
#include "agent/core/power_save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/tests/core_test_support.h"
#include "inspectors/os/tests/fixed_interfaces.h"
#include "platform/sys/scoped_source.h"
#include "platform/threads/main_thread.h"
#include "query/timing_interrupter_port.h"
#include "relevance/engine/inspector_context.h"
#include "sites/client_cpu_budget.h"

namespace {

using namespace CoreTests;

constexpr std::int64_t kSecond = 1000000;
// Microseconds, read by the triggers and the evaluation manager and moved on by the sleeper. It is
// not reset between tests and only goes forward, so tests must work with differences.
std::int64_t now = 1700000000 * kSecond;

// What the hooks report, set by the test and by the sleeper as the minutes pass.
struct World {
  std::vector<PowerSaveNotice> posts;
  int polls = 0;
  bool uiAction = false, query = false, downloadRetry = false, clientApi = false;
};
// The hooks capture nothing and find the running test's state through this pointer. It is null
// outside SetUp and TearDown, so no hook may run then.
World* world = nullptr;

// Each wait is a minute that passes at once; on the wait numbered `at` the test's event
// happens, and the wait ends early when `early` says so.
struct MinuteSleeper : PowerSaveSleeper {
  int waits = 0;
  // Waits are counted from 1, so 0 matches none of them and the doze runs its full time.
  int at = 0;
  bool early = false;
  void (*event)(FixedInterfaceSource&) = nullptr;
  FixedInterfaceSource* machine = nullptr;
  std::uint32_t WaitForWork(ControlManager&, std::uint32_t total, std::uint32_t, std::uint32_t) override {
    ++waits;
    now += 60 * kSecond;
    if (waits == at) {
      if (event) event(*machine);
      // A return of 0 means that the minute passed in full. Anything else, here half of it, tells
      // the caller that the wait was cut short.
      if (early) return total / 2;
    }
    return 0;
  }
};

class PowerSaveTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    machine = SolarisMachine();
    world = &state;
    PowerSaveHooks& hooks = ThePowerSaveHooks();
    hooks.post = [](PowerSaveNotice notice) { world->posts.push_back(notice); };
    hooks.pollForCommands = [] { ++world->polls; };
    hooks.downloadRetryFlagged = [] { return world->downloadRetry; };
    hooks.clientApiWork = [] { return world->clientApi; };
    TheControlHooks().uiActionPending = [] { return world->uiAction; };
    TheControlHooks().queryMessagePending = [] { return world->query; };
    FreshTriggers();
  }
  // Triggers with nothing due, over a list of their own.
  void FreshTriggers() {
    // Older lists stay in `lists` until the fixture ends, because the triggers being replaced on
    // the next line still refer to theirs. The lists are on the heap, so a growing vector does not
    // move them.
    LocalAddressList& list = *lists.emplace_back(std::make_unique<LocalAddressList>());
    triggers = std::make_unique<RelaySelectionTriggers>(list, [] { return now; });
    // These calls settle what could keep the agent awake: the address change is 61 seconds old, a
    // relay selection was just attempted and the registration is done. BusyPartsKeepTheAgentAwake
    // shows that a registration reason alone prevents the doze.
    triggers->OnIPListChanged(now - 61 * kSecond);
    triggers->RelaySelectBackoff().RecordAttempt(now);
    triggers->RegistrationSucceeded();
  }
  // The hooks read `world`, so they are replaced before it becomes null. The wake event belongs to
  // the process, and left set it could end the deep sleep of a later test.
  void TearDown() override {
    ThePowerSaveHooks() = PowerSaveHooks();
    TheControlHooks() = ControlHooks();
    DeepSleepWakeEvent().Reset();
    world = nullptr;
  }

  World state;
  // Declared before `scoped`, which refers to it. Tests change it in place to simulate a new
  // address.
  FixedInterfaceSource machine;
  ScopedSource<InterfaceSource> scoped{machine};
  // Declared before `triggers`, so the lists are destroyed after the triggers that refer to them.
  std::vector<std::unique_ptr<LocalAddressList>> lists;
  std::unique_ptr<RelaySelectionTriggers> triggers;
  ControlManager control;
  NewLogEntries logLines;
};

TEST_F(PowerSaveTest, OffDoesNothing) {
  UseEventLog(10);
  MinuteSleeper sleeper;
  PowerSave save(control, *triggers, sleeper);
  EXPECT_EQ(save.UpdatePowerSaveMode(), 0);
  // With power save on, this second call is the one that would doze; here it returns 0 without a
  // wait, a notice or an event log line.
  EXPECT_EQ(save.UpdatePowerSaveMode(), 0);
  EXPECT_TRUE(state.posts.empty());
  EXPECT_EQ(sleeper.waits, 0);
  EXPECT_EQ(ReadFile(EventLogPath()).find("EvaluatePowerSaveTimeout"), std::string::npos);
}

TEST_F(PowerSaveTest, LightPowerSaveEndsForEachReason) {
  // The result is 1 only for a doze that ran its full time, here ten waits of a minute. An event
  // ends it with 0 after the wait on which it happened, whether that wait was cut short or its
  // minute ran out.
  struct Case {
    const char* name;
    int at;
    bool early;
    void (*event)(FixedInterfaceSource&);
    const char* debugLine;
    std::uint8_t result;
    int waits;
  } cases[] = {
      {"full time", 0, false, nullptr, nullptr, 1, 10},
      {"user interface", 2, true, [](FixedInterfaceSource&) { world->uiAction = true; },
       "Power save mode exited due ClientUI activity.", 0, 2},
      {"query", 1, true, [](FixedInterfaceSource&) { world->query = true; },
       "Power Save mode exited because a Query was received.", 0, 1},
      // Not accelerating for pending messages, the wait does not look early: the minute's end does.
      {"query at the minute's end", 3, false, [](FixedInterfaceSource&) { world->query = true; },
       "Power Save mode exited because a Query was received.", 0, 3},
      {"interruption", 3, true, nullptr, "Power Save mode exited due to sleep interruption.", 0, 3},
      {"download", 4, false, [](FixedInterfaceSource&) { world->downloadRetry = true; },
       "Power save mode exited due to download becoming available.", 0, 4},
      {"address", 2, false,
       [](FixedInterfaceSource& machine) { machine.interfaces[1].record.address = V4Address("192.168.1.99"); },
       "Power save mode exited due to IP address change.", 0, 2},
      {"client API", 5, false, [](FixedInterfaceSource&) { world->clientApi = true; },
       "Power save mode exited due to client API manager work.", 0, 5},
  };
  for (const Case& c : cases) {
    UseEventLog(10, {{"_TVKClient_Resource_PowerSaveEnable", "1"}});
    // Assigned in place, so `world` still points at it. The machine and the triggers are renewed
    // as well, since the address case changes an interface and would otherwise affect the case
    // after it.
    state = World();
    machine = SolarisMachine();
    FreshTriggers();
    logLines.Take();
    MinuteSleeper sleeper;
    sleeper.at = c.at;
    sleeper.early = c.early;
    sleeper.event = c.event;
    sleeper.machine = &machine;
    PowerSave save(control, *triggers, sleeper);
    // The first call after start skips the doze.
    EXPECT_EQ(save.UpdatePowerSaveMode(), 0) << c.name;
    EXPECT_TRUE(state.posts.empty());
    EXPECT_EQ(save.UpdatePowerSaveMode(), c.result) << c.name;
    EXPECT_EQ(sleeper.waits, c.waits) << c.name;
    EXPECT_EQ(state.posts, (std::vector<PowerSaveNotice>{PowerSaveNotice::Light, PowerSaveNotice::Normal}));
    std::vector<std::string> expected = {"Entering Client Power save mode (10mins)"};
    // A changed list is first checked against the listener's address.
    if (c.event && c.at == 2 && !c.early) expected.push_back("Check if current IP is contained in IP Address List.");
    expected.push_back(c.result ? "Exiting Client power save mode" : "Interrupted Client power save mode");
    EXPECT_EQ(logLines.Take(), expected) << c.name;
    const std::string events = ReadFile(EventLogPath());
    EXPECT_NE(events.find("EvaluatePowerSaveTimeout::Network connect detected skip sleep"), std::string::npos);
    EXPECT_NE(events.find("EvaluatePowerSaveTimeout::Level 0"), std::string::npos);
    if (c.debugLine) {
      EXPECT_NE(events.find(c.debugLine), std::string::npos) << c.name;
    }
    // A light doze ends without polling the relay, however it ends; after a deep sleep one poll is
    // expected.
    EXPECT_EQ(state.polls, 0);
  }
}

TEST_F(PowerSaveTest, BusyPartsKeepTheAgentAwake) {
  UseClientSettings({{"_TVKClient_Resource_PowerSaveEnable", "1"}});
  MinuteSleeper sleeper;
  PowerSave save(control, *triggers, sleeper);
  // Spends the first call, which skips the doze anyway. Without it, the zero expected next would
  // say nothing about the gather request.
  save.UpdatePowerSaveMode();
  control.gatherRequests[3].store(true);
  EXPECT_EQ(save.UpdatePowerSaveMode(), 0);
  // Cleared again, so the next refusal can only come from the registration reason.
  control.gatherRequests[3].store(false);
  triggers->SetRegistrationReason(TriggerReason::kRegisterCommand);
  EXPECT_EQ(save.UpdatePowerSaveMode(), 0);
  EXPECT_EQ(sleeper.waits, 0);
  EXPECT_TRUE(state.posts.empty());
}

TEST_F(PowerSaveTest, DeepSleepEndsOnTheWakeEventAndOnAStop) {
  struct Case {
    bool stop;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    // Only the deep sleep switch is set here; it works without the ordinary power save setting.
    UseEventLog(10, {{"_TVKClient_Resource_PowerSaveDeepSleepEnable", "1"}});
    state = World();
    logLines.Take();
    // A manager for each case, so a stop requested of one cannot end the doze of another.
    ControlManager manager;
    // The plain sleeper, which really waits, so another thread has to end the sleep.
    PowerSaveSleeper sleeper;
    PowerSave save(manager, *triggers, sleeper);
    ASSERT_EQ(save.UpdatePowerSaveMode(), 0);
    // Started before the call it is to interrupt, since UpdatePowerSaveMode blocks this thread.
    std::thread waker([&manager, &c] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (c.stop)
        manager.RequestStop(15);
      else
        DeepSleepWakeEvent().Set();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(save.UpdatePowerSaveMode(), 0);
    // The thread refers to `manager` and `c`, so it must finish before either goes out of scope.
    waker.join();
    // Two seconds against a doze of ten minutes leave no doubt that the wait was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(state.posts, (std::vector<PowerSaveNotice>{PowerSaveNotice::Deep, PowerSaveNotice::Normal}));
    EXPECT_EQ(state.polls, 1) << "the relay is polled right after";
    EXPECT_EQ(logLines.Take(), (std::vector<std::string>{"Entering Client Power DeepSleep mode (10mins)",
                                                         "Interrupted Client power save mode"}));
    EXPECT_NE(ReadFile(EventLogPath()).find("Power save DeepSleep mode exited due to event."), std::string::npos);
    // The event must not stay set, or the next deep sleep would end at once.
    EXPECT_FALSE(DeepSleepWakeEvent().IsSet());
  }
}

TEST(AgentCpuBudget, ACheckpointPausesOnceTheWorkIsUsedUp) {
  ControlManager control;
  TimingInspectorInterrupterPort::Clocks clocks;
  // Reports the processor time as unavailable, so the outcome does not depend on how much
  // processor time the loop is given.
  clocks.processorTime = [](std::int64_t&) { return false; };
  TimingInspectorInterrupterPort port(control, clocks);
  EvaluationThrottle::Configure(port, 60, 10, 5000, 0, false);
  AgentCpuBudget budget(&port);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(30)) budget.Checkpoint();
  // One look after the work: on a loaded machine the loop may have been kept from looking at all
  // while its time ran.
  budget.Checkpoint();
  // Only a lower bound is checked: a loaded machine can make this take longer, but not shorter.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30 + 60));
  // A budget may be made without a port; both calls then only have to return.
  AgentCpuBudget none(nullptr);
  none.Checkpoint();
  none.Sleep(1000);
}

// The process's budget, first used before any evaluation context exists (as at start-up), paces
// the main thread's work between evaluations with the evaluation manager's work-slice timer:
// before, it let everything through and the service loop used a whole processor.
TEST(AgentCpuBudget, TheProcessBudgetPacesTheMainThreadWithTheWorkSliceTimer) {
  AssertMainThread();
  ASSERT_EQ(InspectorContext::Current(), nullptr);
  // This use before InstallAgentCpuBudget is the case under test: the budget must still take up
  // the work-slice timer afterwards.
  AgentCpuBudget::Instance().Checkpoint();
  TimingInspectorInterrupterPort& timer = EvaluationManager::Instance().WorkSliceTimer();
  EvaluationThrottle::Configure(timer, 60, 10, 5000, 0, false);
  InstallAgentCpuBudget();
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(30)) ClientCpuBudget::Check();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30 + 60));
  // The manager's own timing and budget, as it made them.
  EvaluationManager::Instance().SetNormalTiming();
}

}  // namespace

namespace {

// Lets the hooks, which capture nothing, reach the manager local to the test below; null at other
// times.
EvaluationManager* dozingManager = nullptr;

TEST_F(PowerSaveTest, TheDozeIsChargedToNoActivity) {
  UseEventLog(10, {{"_TVKClient_Resource_PowerSaveEnable", "1"}});
  BackgroundEvaluationPort background;
  ProcessWatch processes;
  EvaluationManager manager(control, background, processes, [] { return now; });
  dozingManager = &manager;
  // Stopping the clock returns the activity that was running, and PowerSave hands it back on
  // restarting. This is how activity 8 is current again after the doze.
  ThePowerSaveHooks().stopEvaluationClock = [] { return dozingManager->StopActivityClock(); };
  ThePowerSaveHooks().restartEvaluationClock = [](std::uint32_t previous) {
    dozingManager->RestartActivityClock(previous);
  };
  // These steps are microseconds, while the doze lasts 600000000 of them, so even one minute
  // charged by mistake would show in the totals.
  now += 40;
  manager.SwitchActivity(8);
  now += 60;
  // Each minute is a wait of the control manager's kind, which switches to activity 1 and back.
  struct SwitchingSleeper : MinuteSleeper {
    std::uint32_t WaitForWork(ControlManager& control, std::uint32_t total, std::uint32_t slice,
                              std::uint32_t mask) override {
      // The clock moves on inside this scope, so the minute passes while activity 1 is current.
      // The stopped clock must stay stopped through the switch to 1 and back.
      const ActivityCodeScope sleeping(1);
      return MinuteSleeper::WaitForWork(control, total, slice, mask);
    }
  } sleeper;
  TheControlHooks().swapActivityCode = [](std::uint32_t code) { return dozingManager->SwitchActivity(code); };
  PowerSave save(control, *triggers, sleeper);
  ASSERT_EQ(save.UpdatePowerSaveMode(), 0) << "first call skips";
  EXPECT_EQ(manager.CurrentActivity(), 8u) << "the skip gives the activity back";
  ASSERT_EQ(save.UpdatePowerSaveMode(), 1);
  EXPECT_EQ(sleeper.waits, 10);
  EXPECT_EQ(manager.CurrentActivity(), 8u);
  EXPECT_EQ(manager.ActivityTotal(8), 60) << "the time before the doze";
  EXPECT_EQ(manager.ActivityTotal(1), 0) << "ten minutes slept, charged to nothing";
  // The 40 before the switch to activity 8 plus the 60 spent in it; the ten minutes of the doze
  // are not in it.
  EXPECT_EQ(manager.ActivityTotal(0), 100);
  now += 25;
  manager.SwitchActivity(3);
  // 60 from before the doze plus the 25 just added.
  EXPECT_EQ(manager.ActivityTotal(8), 85) << "the clock runs again after the doze";
  dozingManager = nullptr;
}

}  // namespace
