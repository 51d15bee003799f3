// Power save and the CPU budget. When the agent has nothing to do, the service loop lets it
// doze for the minutes of its power level (light power save: minute waits that user, query,
// download, address or client-API activity ends; deep sleep: one wait on the wake and stop
// events), telling the UI client of the mode on entry and exit. The CPU budget is the
// checkpoint that long-running code calls so that the evaluator's timing port can keep the
// agent's processor share within its limits. Main thread, except where noted.
#pragma once

#include <cstdint>

#include "inspectors/misc/app_usage_sources.h"
#include "platform/threads/event.h"

class SlotCensus;

class ControlManager;
class RelaySelectionTriggers;
class TimingInspectorInterrupterPort;

// What the UI client is told.
enum class PowerSaveNotice : std::uint32_t { Deep = 32, Light = 33, Normal = 34 };

// The parts of the agent power save asks or tells; null fields answer "not busy" / do nothing.
struct PowerSaveHooks {
  // Reasons not to doze, in the order they are asked.
  bool (*uiSessionOpen)() = nullptr;
  bool (*fastHashVerify)() = nullptr;
  bool (*backgroundEvaluationActive)() = nullptr;
  bool (*clientApiWork)() = nullptr;
  bool (*actionPending)() = nullptr;
  bool (*reportPending)() = nullptr;
  bool (*downloadsBusy)() = nullptr;
  bool (*relaySelectionRunning)() = nullptr;
  bool (*downloadRetryFlagged)() = nullptr;
  // What power save does around the doze.
  void (*post)(PowerSaveNotice notice) = nullptr;
  void (*refreshAppUsage)() = nullptr;
  void (*pauseFastQueries)(bool pause) = nullptr;
  void (*clientApiStop)() = nullptr;
  void (*clientApiRescan)() = nullptr;
  void (*pollForCommands)() = nullptr;
  // The evaluation manager's activity clock: stopped with activity 1 current (answers the
  // previous activity), then restarted with that activity.
  std::uint32_t (*stopEvaluationClock)() = nullptr;
  void (*restartEvaluationClock)(std::uint32_t previous) = nullptr;
};
PowerSaveHooks& ThePowerSaveHooks();
// The table's members, each by name with whether it is filled.
void CensusOfPowerSaveHooks(SlotCensus& census);

// How power save sleeps; tests put in one that does not take minutes.
class PowerSaveSleeper {
 public:
  virtual ~PowerSaveSleeper() = default;
  // The control manager's wait; the milliseconds not slept.
  virtual std::uint32_t WaitForWork(ControlManager& control, std::uint32_t total, std::uint32_t slice,
                                    std::uint32_t mask);
  // True when either event fired within `milliseconds`.
  virtual bool WaitForEither(Event& wake, Event& stop, std::uint64_t milliseconds);
};

class PowerSave {
 public:
  PowerSave(ControlManager& control, RelaySelectionTriggers& triggers, PowerSaveSleeper& sleeper);

  // The doze in milliseconds for the power level, 0 when the agent is not to doze now (the
  // first call, a new connection, a change of power status).
  std::uint64_t EvaluatePowerSaveTimeout(bool connected);
  // 1 when a doze ran its full time, 0 when none was entered or it was interrupted.
  std::uint8_t UpdatePowerSaveMode();
  // Work in hand that keeps the agent from dozing: a UI session, queries, client API work,
  // actions, reports, downloads, a relay selection or registration due.
  bool Busy();

 private:
  // True when completed.
  bool DeepSleep(std::uint64_t duration);
  bool LightSleep(std::uint64_t duration);

  ControlManager& control_;
  RelaySelectionTriggers& triggers_;
  PowerSaveSleeper& sleeper_;
  bool lastConnected_ = false;
  std::uint32_t lastStatus_ = 0;
};

// The agent's CPU budget over the timing port of the calling thread's evaluation context,
// looked up at each call (the agent's context is made after the first checks and made again by
// a client reset), and on the main thread between evaluations over the evaluation manager's
// work-slice timer. Another thread whose context is no timing port is let through.
class AgentCpuBudget : public CpuBudget {
 public:
  // Any thread; made on first use.
  static AgentCpuBudget& Instance();
  // Over this port alone (none: everything is let through).
  explicit AgentCpuBudget(TimingInspectorInterrupterPort* port) : port_(port), followsContext_(false) {}

  void Check() override { Checkpoint(); }
  // The port's throttle check, which may pause through the control manager.
  void Checkpoint();
  // A timed sleep through the port (a plain one without it).
  void Sleep(std::uint32_t milliseconds);

 private:
  AgentCpuBudget() = default;
  TimingInspectorInterrupterPort* Port() const;

  TimingInspectorInterrupterPort* port_ = nullptr;
  bool followsContext_ = true;
};

// The site code's CPU-budget check becomes the agent's.
void InstallAgentCpuBudget();
