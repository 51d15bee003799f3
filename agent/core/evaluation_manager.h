// EvaluationManager: the pace of the agent's background evaluation and the service loop's
// time accounting. It keeps the work-slice timer (the evaluator's timing port over the control
// manager) in one of four timing modes, charges each service-loop phase to its activity, keeps
// the statistics of completed evaluation cycles, pauses evaluation while a high-priority
// process runs, and persists the latest apparent server time ("__EMSerialization"). The
// background content evaluation comes through BackgroundEvaluationPort, whose placeholder
// reports a finished list. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "agent/core/client_options.h"
#include "query/timing_interrupter_port.h"
#include "relevance/engine/deferred_action.h"
#include "settings/stopwatch.h"
#include "platform/text_range.h"

class SlotCensus;

class ControlManager;
class Site;

// The background content evaluation as the manager drives it.
class BackgroundEvaluationPort {
 public:
  virtual ~BackgroundEvaluationPort() = default;
  virtual bool RunnerFlag() { return false; }
  virtual bool IsFinished() { return true; }
  virtual void RunSlice() {}
  // Whether the slices that follow walk for an action: its position is kept apart.
  virtual void SetProcessingAction(bool) {}
  virtual void Stop() {}
  virtual void Restart() {}
  virtual void Reset() {}
};

namespace BackgroundEvaluationSeam {
// The background evaluation the process's manager drives; null restores the finished list.
void Install(BackgroundEvaluationPort* port);
}  // namespace BackgroundEvaluationSeam

// What the application-usage summary says about the processes that change the pace.
class ProcessWatch {
 public:
  virtual ~ProcessWatch() = default;
  // True when the process table changed since the last refresh.
  virtual bool Refresh() { return false; }
  // The running high-priority or trickle process, empty when none.
  virtual std::string HighPriorityProcess() { return std::string(); }
  virtual std::string TrickleProcess() { return std::string(); }
};

// The content items as the restarts change them. The placeholder has none.
class ContentItemPort {
 public:
  virtual ~ContentItemPort() = default;
  virtual std::uint32_t Count() { return 0; }
  virtual Site* ItemSite(std::uint32_t /*index*/) { return nullptr; }
  virtual bool IsRelevant(std::uint32_t /*index*/) { return false; }
  virtual bool IsEnabled(std::uint32_t /*index*/) { return false; }
  virtual void SetNotRelevant(std::uint32_t /*index*/) {}
  // Unknown again, to be evaluated.
  virtual void ResetEvaluation(std::uint32_t /*index*/) {}
  // Every content item of the site is read again from its files.
  virtual void FlagSiteForRereading(Site& /*site*/) {}
};

class PowerHistory;

// The agent's evaluation context as the manager hands it its parts; the agent sets its own at
// start-up. Until then the placeholder keeps nothing.
class EvaluationContextPort {
 public:
  virtual ~EvaluationContextPort() = default;
  virtual void SetPowerHistoryStore(PowerHistory* /*store*/) {}
  // The timing port the inspectors are interrupted by, which takes every timing the manager
  // applies to its own timer; null while there is none.
  virtual TimingInspectorInterrupterPort* InspectorTimingPort() { return nullptr; }
};

// Where a changed content value goes: the download records, the action history and the
// action results the reports carry.
struct ContentChangeHooks {
  std::function<void(Site& site, const UText& key, const UText& value)> replaceDownloadRecord;
  std::function<void(Site& site, const UText& key, const UText& value)> actionHistory;
  std::function<void(Site& site, const UText& key, const UText& value)> resultFiles;
};
ContentChangeHooks& TheContentChangeHooks();
// The table's members, each by name with whether it is filled.
void CensusOfContentChangeHooks(SlotCensus& census);

// The manager's counters as the evaluation context shows them.
struct EvaluationCounters {
  std::int64_t longestCycle = 0;
  std::int64_t averageCycle = 0;
  std::int64_t recentCycles[10] = {};
  std::size_t recentCount = 0;
  std::int64_t latestApparentServerTime = 0;
  std::int64_t secondPersistedTime = 0;
};

// The stop an evaluation slice asks for when an action's script says "exit".
struct ExitAction : DeferredAction {};

class EvaluationManager {
 public:
  static constexpr std::uint32_t kActivities = 13;
  static constexpr std::size_t kRecentCycles = 10;

  // The process's manager, over the control manager; it fills the control manager's stop,
  // activity and command-arrival hooks.
  static EvaluationManager& Instance();

  EvaluationManager(ControlManager& control, BackgroundEvaluationPort& background, ProcessWatch& processes,
                    Stopwatch::Clock clock = Stopwatch::MonotonicMicroseconds);

  // Charges the time since the last switch to the current activity (and to total 0) and makes
  // `code` current; a code above 12 changes nothing. The previous code.
  std::uint32_t SwitchActivity(std::uint32_t code);
  std::uint32_t CurrentActivity() const { return activity_; }
  std::int64_t ActivityTotal(std::uint32_t code) const { return totals_[code]; }

  // The timing modes 0 to 3.
  void SetIdleTiming();
  void SetNormalTiming();
  void SetUITiming();
  void EnterFastHashVerifyMode();
  TimingInspectorInterrupterPort& WorkSliceTimer() { return timer_; }
  std::uint32_t TrickleSleepValue() const { return trickleSleep_; }
  // Set while a trickle process runs: the slices then sleep the trickle value.
  bool InTrickleMode() const { return trickleMode_; }

  // The relevance phase: false when nothing is to be evaluated now (the step waited or was
  // skipped), true when RunEvaluationSlice should run. After a cycle's end the next step sleeps
  // the idle sleep before the next pass over the sites begins.
  bool RelevanceStep();
  void RunEvaluationSlice();
  // A service-loop pass that found nothing to evaluate and nothing else in hand ends its
  // slice here, instead of spending the work allowance on empty passes: it sleeps until the
  // loop's next step is due (`dueMicroseconds` from now) when the evaluation is between cycles,
  // never less than the timing mode's pause. A stop or the service loop's wake ends the sleep
  // early, and so does an accelerated command.
  void SleepIdlePass(std::int64_t dueMicroseconds);
  // This step recorded the last cycle's end, and the next has not begun.
  bool BetweenCycles();
  void SkipNextStep() { skipOnce_ = true; }
  void DisturbCycle() { cycleDisturbed_ = true; }
  bool CycleCompleted() const { return cycleCompleted_; }

  // A completed cycle of `microseconds`.
  void RecordCycle(std::int64_t microseconds);
  std::int64_t LongestCycle() const { return longestCycle_; }
  std::int64_t AverageCycle() const { return averageCycle_; }
  std::size_t RecentCycleCount() const { return recentCount_; }
  const std::int64_t* RecentCycles() const { return recent_; }

  void UpdateLatestApparentServerTime();
  void RaiseLatestTime(std::int64_t time);
  std::int64_t LatestApparentServerTime() const { return latestApparentServerTime_; }
  std::int64_t SecondPersistedTime() const { return secondPersistedTime_; }
  // "__EMSerialization" in the global folder: each time as a date-time text followed by ";"
  // (files of earlier versions have "|", and are read as well). Errors are swallowed.
  void SavePersistedTimes();
  // Reads them back, or the older "__LastUDPTime" (then removed); errors are swallowed.
  void LoadPersistedTimes();

  // The restarts: which sites take part in background evaluation (their mark: the site's
  // evaluation flag; a change sets its evaluation word for the content evaluation to see).
  // A site is pending when the client state's first server-URL set holds it.
  void RestartNormalLockAll(bool resetRunner);
  void RestartFastActionOnly();
  void RestartVuzazuVedeOnly(bool setNormalTiming);
  // The client state's server-URL sets changed: sites of the first set leave the evaluation,
  // items of sites that left it are no longer relevant, items of sites that joined it are
  // evaluated afresh.
  void RestartForChangedServerSets();
  // Every content item is read again and every one not relevant is evaluated afresh.
  void ReevaluateAll();
  // The gather step's callback for a changed content value.
  static void ContentChangeCallback(Site& site, const UText& key, const UText& value);
  // The number of content items of the marked sites.
  std::uint32_t MarkedItemCount() const { return markedItems_; }

  // An action is being processed: only the action sites are evaluated meanwhile.
  void SetProcessingAction();
  // `actionsActive`: the action manager has pending, counted or active actions.
  void UpdateProcessingAction(bool actionsActive);
  bool IsProcessingAction() const { return processingAction_; }
  void SetProcessingActionPending() { processingActionPending_ = true; }

  // Power save: the activity clock stops with activity 1 current (the sleep is charged to
  // nothing), and runs again with the previous activity.
  std::uint32_t StopActivityClock();
  void RestartActivityClock(std::uint32_t previous);

  void SetContentItems(ContentItemPort& items) { items_ = &items; }
  void SetEvaluationContext(EvaluationContextPort& context) { context_ = &context; }
  void SetPowerHistoryStore(PowerHistory* store) { context_->SetPowerHistoryStore(store); }
  EvaluationCounters Counters() const;
  // The support site's fixed gather URL: its site stays out of ReevaluateAll.
  void SetSupportGatherUrl(std::string url) { supportGatherUrl_ = std::move(url); }

  // Set by the action manager when the running action completed; taking it clears it. Kept
  // apart from the instance, which the action manager must not create.
  static void NoteActionCompleted();
  static bool TakeActionCompleted();
  // Content or actions changed under the cycle (a gather applied files, an action started or
  // ended, the evaluation context asked for a re-evaluation): the next relevance step disturbs
  // the cycle, as DisturbCycle does. Kept apart from the instance as the action flag is.
  static void NoteCycleDisturbed();

  bool IsPausedForHighPriority() const { return highPriorityPause_; }
  void SetNormalSpeed(bool normal) { normalSpeed_ = normal; }

 private:
  void Mark(Site& site, bool marked);
  void FinishRestart();
  void ApplyTiming(std::uint32_t mode, std::uint32_t work, std::uint32_t sleep, std::uint32_t trickle);
  void ScanProcesses();
  void WaitIdle();
  void WaitAfterPass();

  ControlManager& control_;
  BackgroundEvaluationPort& background_;
  ProcessWatch& processes_;
  ContentItemPort* items_;
  EvaluationContextPort* context_;
  std::string supportGatherUrl_ = ClientSettings::GetSupportSiteGatherUrl();
  TimingInspectorInterrupterPort timer_;
  bool runnerFlag_ = false, previousRunnerFlag_ = false;
  bool cycleDisturbed_ = false, cycleCompleted_ = false, cycleRecorded_ = false, skipOnce_ = false;
  // The step recorded a cycle's end (a restart after it leaves the next cycle still to begin).
  bool cycleEnded_ = false;
  // A pass over the sites ended: the idle sleep comes before the next one begins. A restart
  // leaves it set, so the restart that ends every cycle does not begin the next pass at once.
  bool passFinished_ = false;
  bool trickleChecked_ = false, highPriorityPause_ = false, normalSpeed_ = false;
  bool cpuTimerFailureLogged_ = false;
  bool trickleMode_ = false;
  bool clockStopped_ = false;
  bool processingAction_ = false, processingActionPending_ = false;
  std::uint32_t markedItems_ = 0;
  std::uint32_t trickleSleep_ = 1;
  std::int64_t lastScan_ = 0;
  Stopwatch cycleWatch_;
  std::int64_t longestCycle_ = 0, averageCycle_ = 0;
  std::int64_t recent_[kRecentCycles] = {};
  std::size_t recentCount_ = 0, recentNext_ = 0;
  std::int64_t latestApparentServerTime_ = 0, secondPersistedTime_ = 0;
  Stopwatch activityWatch_;
  Stopwatch::Clock clock_;
  std::uint32_t activity_ = 0;
  std::int64_t totals_[kActivities] = {};
};
