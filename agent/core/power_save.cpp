// Power save and the CPU budget.
#include "agent/core/power_save.h"

#include <algorithm>
#include <string>

#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_selection_triggers.h"
#include "platform/slot_census.h"
#include "platform/sys/power_status.h"
#include "platform/threads/main_thread.h"
#include "platform/threads/sleep.h"
#include "query/timing_interrupter_port.h"
#include "relevance/engine/inspector_context.h"
#include "settings/debug_messages.h"
#include "sites/client_cpu_budget.h"

namespace {

// In milliseconds, the unit of the durations here.
constexpr std::uint32_t kMinute = 60000;
// The longest single wait on the events; a longer doze waits in chunks.
constexpr std::uint64_t kLongestWait = 4294967294ull;

// An empty hook answers no, so a component that is not installed does not keep the client awake.
bool Asks(bool (*hook)()) { return hook && hook(); }

void Post(PowerSaveNotice notice) {
  if (auto post = ThePowerSaveHooks().post) post(notice);
}

void Call(void (*hook)()) {
  if (hook) hook();
}

void Debug(const char* text) { EmitDebugMessage(UText(text)); }

}  // namespace

// One table for the process, with empty members until the components fill them. Callers test a
// member before use, through Asks, Call and Post or by hand.
PowerSaveHooks& ThePowerSaveHooks() {
  static PowerSaveHooks hooks;
  return hooks;
}

std::uint32_t PowerSaveSleeper::WaitForWork(ControlManager& control, std::uint32_t total, std::uint32_t slice,
                                            std::uint32_t mask) {
  return control.WaitForWork(total, slice, mask);
}

// True when an event ended the wait, false when the time ran out. A wait of 5000000000 ms takes
// one chunk of 4294967294 and one of 705032706. Zero milliseconds returns false without looking at
// the events.
bool PowerSaveSleeper::WaitForEither(Event& wake, Event& stop, std::uint64_t milliseconds) {
  for (std::uint64_t waited = 0; waited < milliseconds;) {
    const std::uint64_t chunk = std::min(milliseconds - waited, kLongestWait);
    if (Event::WaitAny2(wake, stop, chunk * 1000)) return true;
    waited += chunk;
  }
  return false;
}

PowerSave::PowerSave(ControlManager& control, RelaySelectionTriggers& triggers, PowerSaveSleeper& sleeper)
    : control_(control), triggers_(triggers), sleeper_(sleeper) {}

// Gives the doze length in milliseconds, or 0 for no doze now. It also records what it saw, so
// each call affects the next.
std::uint64_t PowerSave::EvaluatePowerSaveTimeout(bool connected) {
  PowerStatus status;
  // Preset to plugged in, which selects the mains level if the call leaves the fields as they are.
  status.flags = PowerStatus::PluggedIn;
  status.level = 255;
  GetPowerStatus(status);
  const bool wasConnected = lastConnected_;
  const std::uint32_t previousStatus = lastStatus_;
  // Recorded before the early returns, so one change skips one evaluation. Recorded later, the
  // same change would be found again each time and no doze would ever start.
  lastConnected_ = connected;
  lastStatus_ = status.flags;
  if (connected && !wasConnected) {
    Debug("EvaluatePowerSaveTimeout::Network connect detected skip sleep");
    return 0;
  }
  if (status.flags != previousStatus) {
    Debug("EvaluatePowerSaveTimeout::Switch in power level detected skip sleep");
    return 0;
  }
  // The level indexes the six timeouts. Connected on a normal battery is level 1, by default 20
  // minutes or 1200000 ms. Neither plugged in, full nor normal, and not connected, is 2 + 3 = 5,
  // by default 2880 minutes.
  std::uint32_t level;
  if (status.flags & (PowerStatus::PluggedIn | PowerStatus::FullBattery))
    level = 0;
  else if (status.flags & PowerStatus::NormalBattery)
    level = 1;
  else
    level = 2;
  if (!connected) level += 3;
  EmitDebugMessage(UText("EvaluatePowerSaveTimeout::Level " + std::to_string(level)));
  // Widened first, as the setting may be as large as 4294967295 minutes.
  return std::uint64_t{ClientSettings::GetResourceSettings().powerSaveTimeouts[level]} * kMinute;
}

// True at the first sign of open or waiting work. Most questions go to hooks, so the answer is
// only as complete as the hooks that are installed.
bool PowerSave::Busy() {
  const PowerSaveHooks& hooks = ThePowerSaveHooks();
  const ControlHooks& control = TheControlHooks();
  if (Asks(hooks.uiSessionOpen) || Asks(hooks.fastHashVerify) || Asks(hooks.backgroundEvaluationActive)) return true;
  if (Asks(control.queryMessagePending)) return true;
  if (control.waitingFastQueries && control.waitingFastQueries() > 0) return true;
  if (Asks(hooks.clientApiWork) || Asks(hooks.actionPending) || Asks(hooks.reportPending) ||
      Asks(hooks.downloadsBusy) || Asks(hooks.relaySelectionRunning))
    return true;
  // Requests in slots 0, 1 and 3 hold off the doze; one in slot 2 does not.
  if (control_.gatherRequests[0].load() || control_.gatherRequests[1].load() || control_.gatherRequests[3].load())
    return true;
  bool delay = false;
  // What the call reports through `delay` is not used: a needed selection counts as work either
  // way.
  if (triggers_.IsRelaySelectNeeded(delay) || triggers_.RegistrationFlag()) return true;
  return Asks(hooks.downloadRetryFlagged);
}

namespace {

// The doze is charged to no activity: the evaluation manager's clock stops for it.
class EvaluationClockPause {
 public:
  // The value returned by the stop is kept and handed back at the restart, so the two hooks belong
  // together.
  EvaluationClockPause() {
    if (ThePowerSaveHooks().stopEvaluationClock) previous_ = ThePowerSaveHooks().stopEvaluationClock();
  }
  ~EvaluationClockPause() {
    if (ThePowerSaveHooks().restartEvaluationClock) ThePowerSaveHooks().restartEvaluationClock(previous_);
  }
  EvaluationClockPause(const EvaluationClockPause&) = delete;
  EvaluationClockPause& operator=(const EvaluationClockPause&) = delete;

 private:
  std::uint32_t previous_ = 0;
};

}  // namespace

// Returns 1 only for a doze that ran its full length, and 0 when power save is off, work is
// waiting, the timeout is 0 or the doze was interrupted.
std::uint8_t PowerSave::UpdatePowerSaveMode() {
  const ClientSettings::ResourceSettings& settings = ClientSettings::GetResourceSettings();
  if (!settings.powerSaveEnable && !settings.powerSaveDeepSleepEnable) return 0;
  // Asked before the timeout is evaluated, so a power change during busy times goes unrecorded
  // until the first evaluation afterwards, which then returns 0.
  if (Busy()) return 0;
  const PowerSaveHooks& hooks = ThePowerSaveHooks();
  bool completed = false;
  {
    // The block ends the pause: the clock runs again before the messages and the wake-up steps
    // below, and also on the early return.
    const EvaluationClockPause dozing;
    const std::uint64_t duration = EvaluatePowerSaveTimeout(true);
    // Leaves before anything is paused or stopped, so there is nothing to undo.
    if (duration == 0) return 0;
    Call(hooks.refreshAppUsage);
    if (hooks.pauseFastQueries) hooks.pauseFastQueries(true);
    Call(hooks.clientApiStop);
    // Deep sleep wins when both settings are on.
    completed = settings.powerSaveDeepSleepEnable ? DeepSleep(duration) : LightSleep(duration);
  }
  if (completed) {
    LogMessage(UText("Exiting Client power save mode"));
  } else {
    // A wake signal left standing would end the next deep sleep as soon as it began.
    DeepSleepWakeEvent().Reset();
    LogMessage(UText("Interrupted Client power save mode"));
  }
  // From here on the preparations are undone, after a full doze and an interrupted one alike.
  // Whatever is paused before the doze needs its counterpart here.
  Call(hooks.refreshAppUsage);
  if (hooks.pauseFastQueries) hooks.pauseFastQueries(false);
  Call(hooks.clientApiRescan);
  // The cast gives null when there is no current context or it is of another type, and then no
  // timer is restarted.
  if (auto* port = dynamic_cast<TimingInspectorInterrupterPort*>(InspectorContext::Current())) port->RestartIfRunning();
  return completed ? 1 : 0;
}

// One unbroken wait that only the wake event or the stop event can end. Queries, downloads and
// address changes are not looked at meanwhile, unlike in LightSleep.
bool PowerSave::DeepSleep(std::uint64_t duration) {
  Post(PowerSaveNotice::Deep);
  LogMessage(UText("Entering Client Power DeepSleep mode (" + std::to_string(duration / kMinute) + "mins)"));
  const bool woken = sleeper_.WaitForEither(DeepSleepWakeEvent(), control_.StopEvent(), duration);
  if (woken) Debug("Power save DeepSleep mode exited due to event.");
  Post(PowerSaveNotice::Normal);
  // Polls after each deep sleep, woken or not, and only once the normal notice is posted.
  Call(ThePowerSaveHooks().pollForCommands);
  return !woken;
}

// Dozes in steps of a minute and looks for work after each one. True means that the time ran out,
// false that something ended the doze early.
bool PowerSave::LightSleep(std::uint64_t duration) {
  const PowerSaveHooks& hooks = ThePowerSaveHooks();
  const ControlHooks& control = TheControlHooks();
  Post(PowerSaveNotice::Light);
  LogMessage(UText("Entering Client Power save mode (" + std::to_string(duration / kMinute) + "mins)"));
  // Noted before the first wait, so an address change during the doze shows as a difference at the
  // next check.
  const std::int64_t notedChange = triggers_.LastIPListChange();
  bool completed = false;
  for (std::uint64_t slept = 0;;) {
    if (sleeper_.WaitForWork(control_, kMinute, 500, 1) != 0) {
      if (Asks(control.uiActionPending))
        Debug("Power save mode exited due ClientUI activity.");
      else if (Asks(control.queryMessagePending))
        Debug("Power Save mode exited because a Query was received.");
      else
        Debug("Power Save mode exited due to sleep interruption.");
      break;
    }
    // A query that came during the minute (the wait looks early only when accelerating for
    // pending messages) ends the doze now, not at its end.
    if (Asks(control.queryMessagePending) || (control.waitingFastQueries && control.waitingFastQueries() > 0)) {
      Debug("Power Save mode exited because a Query was received.");
      break;
    }
    // Evaluated anew each minute, so changed settings apply to a doze under way. A switch of power
    // source yields 0, and the doze then ends at the test below as completed, since 60000 >= 0.
    duration = EvaluatePowerSaveTimeout(true);
    if (Asks(hooks.downloadRetryFlagged)) {
      Debug("Power save mode exited due to download becoming available.");
      break;
    }
    if (triggers_.CheckIPListChange() != notedChange) {
      Debug("Power save mode exited due to IP address change.");
      break;
    }
    if (Asks(hooks.clientApiWork)) {
      Debug("Power save mode exited due to client API manager work.");
      break;
    }
    Call(hooks.refreshAppUsage);
    // Counted in whole steps: a timeout of 10 minutes ends after the tenth wait, at 600000 ms.
    slept += kMinute;
    if (slept >= duration) {
      completed = true;
      break;
    }
  }
  // The loop is left by break alone, so the normal notice follows each way out.
  Post(PowerSaveNotice::Normal);
  return completed;
}

AgentCpuBudget& AgentCpuBudget::Instance() {
  static AgentCpuBudget budget;
  return budget;
}

// A budget that does not follow the context uses its fixed port, which may be null. Otherwise the
// current evaluation's port comes first. Other threads get null rather than the evaluation
// manager's timer.
TimingInspectorInterrupterPort* AgentCpuBudget::Port() const {
  if (!followsContext_) return port_;
  if (auto* port = dynamic_cast<TimingInspectorInterrupterPort*>(InspectorContext::Current())) return port;
  // Between evaluations the main thread works under the evaluation manager's work-slice timer,
  // which carries the balance settings.
  return IsMainThread() ? &EvaluationManager::Instance().WorkSliceTimer() : nullptr;
}

// Without a port there is no time slice to check, and the call does nothing.
void AgentCpuBudget::Checkpoint() {
  if (TimingInspectorInterrupterPort* port = Port()) EvaluationTimer::Check(*port);
}

void AgentCpuBudget::Sleep(std::uint32_t milliseconds) {
  // Without a port the pause is still owed to whoever asked for it.
  if (TimingInspectorInterrupterPort* port = Port())
    port->Yield(milliseconds);
  else
    SleepMilliseconds(milliseconds);
}

void InstallAgentCpuBudget() {
  // The lambda captures nothing and looks the budget up at each call.
  ClientCpuBudget::Install([] { AgentCpuBudget::Instance().Checkpoint(); });
}

// Each member of the table, by name, and whether it is filled.
void CensusOfPowerSaveHooks(SlotCensus& census) {
  // Stops the build when the table no longer holds exactly 17 pointers. Raise the number together
  // with a new line below.
  static_assert(HoldsOnly<PowerSaveHooks, void*>(17), "a new member of PowerSaveHooks belongs in its census");
  const PowerSaveHooks& hooks = ThePowerSaveHooks();
  census.Member("PowerSaveHooks", "uiSessionOpen", hooks.uiSessionOpen);
  census.Member("PowerSaveHooks", "fastHashVerify", hooks.fastHashVerify);
  census.Member("PowerSaveHooks", "backgroundEvaluationActive", hooks.backgroundEvaluationActive);
  census.Member("PowerSaveHooks", "clientApiWork", hooks.clientApiWork);
  census.Member("PowerSaveHooks", "actionPending", hooks.actionPending);
  census.Member("PowerSaveHooks", "reportPending", hooks.reportPending);
  census.Member("PowerSaveHooks", "downloadsBusy", hooks.downloadsBusy);
  census.Member("PowerSaveHooks", "relaySelectionRunning", hooks.relaySelectionRunning);
  census.Member("PowerSaveHooks", "downloadRetryFlagged", hooks.downloadRetryFlagged);
  census.Member("PowerSaveHooks", "post", hooks.post);
  census.Member("PowerSaveHooks", "refreshAppUsage", hooks.refreshAppUsage);
  census.Member("PowerSaveHooks", "pauseFastQueries", hooks.pauseFastQueries);
  census.Member("PowerSaveHooks", "clientApiStop", hooks.clientApiStop);
  census.Member("PowerSaveHooks", "clientApiRescan", hooks.clientApiRescan);
  census.Member("PowerSaveHooks", "pollForCommands", hooks.pollForCommands);
  census.Member("PowerSaveHooks", "stopEvaluationClock", hooks.stopEvaluationClock);
  census.Member("PowerSaveHooks", "restartEvaluationClock", hooks.restartEvaluationClock);
}
