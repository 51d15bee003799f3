// The evaluation manager.
#include "agent/core/evaluation_manager.h"

#include <atomic>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "agent/core/client_log.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/power_save.h"
#include "agent/core/process_table_watch.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/stored_door.h"
#include "platform/slot_census.h"
#include "platform/threads/loop_wake.h"
#include "platform/threads/main_thread.h"
#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/time_parser.h"
#include "settings/debug_messages.h"
#include "sites/client_cpu_budget.h"
#include "sites/site.h"
#include "text/charset/text_file.h"

namespace {

constexpr std::int64_t kScanInterval = 5000000;

// Two times of a few dozen bytes each: anything longer is no file of the agent's.
constexpr std::size_t kMostPersistedTimeBytes = 4096;

BackgroundEvaluationPort*& InstalledBackground() {
  static BackgroundEvaluationPort* installed = nullptr;
  return installed;
}

// The process manager's port: the installed background evaluation, or a finished list.
class ForwardingBackground : public BackgroundEvaluationPort {
 public:
  bool RunnerFlag() override { return Target().RunnerFlag(); }
  bool IsFinished() override { return Target().IsFinished(); }
  void RunSlice() override { Target().RunSlice(); }
  void SetProcessingAction(bool value) override { Target().SetProcessingAction(value); }
  void Stop() override { Target().Stop(); }
  void Restart() override { Target().Restart(); }
  void Reset() override { Target().Reset(); }

 private:
  BackgroundEvaluationPort& Target() {
    static BackgroundEvaluationPort placeholder;
    BackgroundEvaluationPort* installed = InstalledBackground();
    return installed ? *installed : placeholder;
  }
};

BackgroundEvaluationPort& PlaceholderBackground() {
  static ForwardingBackground forwarding;
  return forwarding;
}

ContentItemPort& PlaceholderItems() {
  static ContentItemPort placeholder;
  return placeholder;
}

EvaluationContextPort& PlaceholderContext() {
  static EvaluationContextPort placeholder;
  return placeholder;
}

}  // namespace

void BackgroundEvaluationSeam::Install(BackgroundEvaluationPort* port) { InstalledBackground() = port; }

namespace {
std::atomic<bool> actionCompleted{false};
std::atomic<bool> disturbedOutside{false};
}  // namespace

void EvaluationManager::NoteActionCompleted() { actionCompleted.store(true); }
bool EvaluationManager::TakeActionCompleted() { return actionCompleted.exchange(false); }
void EvaluationManager::NoteCycleDisturbed() { disturbedOutside.store(true); }

EvaluationManager& EvaluationManager::Instance() {
  static EvaluationManager& manager = []() -> EvaluationManager& {
    static EvaluationManager instance(ControlManager::Instance(), PlaceholderBackground(), AgentProcessTable());
    instance.LoadPersistedTimes();
    InstallAgentCpuBudget();
    ControlHooks& hooks = TheControlHooks();
    hooks.swapActivityCode = [](std::uint32_t code) { return EvaluationManager::Instance().SwitchActivity(code); };
    hooks.noteCommandArrived = [] { EvaluationManager::Instance().UpdateLatestApparentServerTime(); };
    PowerSaveHooks& power = ThePowerSaveHooks();
    power.stopEvaluationClock = [] { return EvaluationManager::Instance().StopActivityClock(); };
    power.restartEvaluationClock = [](std::uint32_t previous) {
      EvaluationManager::Instance().RestartActivityClock(previous);
    };
    power.fastHashVerify = [] {
      return ClientSettings::GetResourceMode() == ClientSettings::ResourceMode::FastHashVerify;
    };
    power.backgroundEvaluationActive = [] { return EvaluationManager::Instance().IsProcessingAction(); };
    // Stored atomically: the signal watcher may already be reading it.
    std::atomic_ref<void (*)()>(hooks.noteStopRequested).store([] {
      // The signal watcher's thread must not touch the manager's files or state.
      if (IsMainThread()) EvaluationManager::Instance().SavePersistedTimes();
    });
    return instance;
  }();
  return manager;
}

EvaluationManager::EvaluationManager(ControlManager& control, BackgroundEvaluationPort& background,
                                     ProcessWatch& processes, Stopwatch::Clock clock)
    : control_(control),
      background_(background),
      processes_(processes),
      items_(&PlaceholderItems()),
      context_(&PlaceholderContext()),
      timer_(control),
      cycleWatch_(clock),
      activityWatch_(clock),
      clock_(clock) {
  cycleWatch_.Start();
  activityWatch_.Start();
  SetNormalTiming();
}

std::uint32_t EvaluationManager::SwitchActivity(std::uint32_t code) {
  const std::uint32_t previous = activity_;
  // While power save has the clock stopped, the waits inside the doze switch nothing.
  if (code >= kActivities || clockStopped_) return previous;
  const std::int64_t elapsed = activityWatch_.Elapsed();
  if (elapsed > 0) {
    // Total 0 is every activity's; the start-up's code 0 is charged to it once.
    totals_[0] += elapsed;
    if (activity_ != 0) totals_[activity_] += elapsed;
    activity_ = code;
  }
  activityWatch_.Reset();
  activityWatch_.Start();
  return previous;
}

void EvaluationManager::ApplyTiming(std::uint32_t mode, std::uint32_t work, std::uint32_t sleep,
                                    std::uint32_t trickle) {
  ClientSettings::SetResourceMode(static_cast<ClientSettings::ResourceMode>(mode));
  const ClientSettings::ResourceSettings& settings = ClientSettings::GetResourceSettings();
  trickleSleep_ = trickle;
  EvaluationThrottle::Configure(timer_, sleep, work, settings.interruptSeconds * 1000, settings.entitlement,
                                settings.useCpuTime);
  if (TimingInspectorInterrupterPort* inspectors = context_->InspectorTimingPort())
    EvaluationThrottle::Configure(*inspectors, sleep, work, settings.interruptSeconds * 1000, settings.entitlement,
                                  settings.useCpuTime);
}

void EvaluationManager::SetIdleTiming() {
  const auto& s = ClientSettings::GetResourceSettings();
  ApplyTiming(0, s.workIdle, s.sleepIdle, s.slowTrickleSleep);
}
void EvaluationManager::SetNormalTiming() {
  const auto& s = ClientSettings::GetResourceSettings();
  ApplyTiming(1, s.workNormal, s.sleepNormal, 1);
}
void EvaluationManager::SetUITiming() {
  const auto& s = ClientSettings::GetResourceSettings();
  ApplyTiming(2, s.workUI, s.sleepUI, 1);
}
void EvaluationManager::EnterFastHashVerifyMode() {
  const auto& s = ClientSettings::GetResourceSettings();
  ApplyTiming(3, s.workFastHashVerify, s.sleepFastHashVerify, 1);
}

void EvaluationManager::Mark(Site& site, bool marked) {
  if (site.EvaluationMarked() == marked) return;
  site.SetEvaluationMark(marked);
  site.evaluationWord = 1;
  const std::uint32_t items = site.CountItems();
  markedItems_ = marked ? markedItems_ + items : markedItems_ - std::min(markedItems_, items);
}

void EvaluationManager::FinishRestart() {
  cycleRecorded_ = false;
  previousRunnerFlag_ = runnerFlag_;
  background_.Reset();
}

void EvaluationManager::RestartNormalLockAll(bool resetRunner) {
  background_.Stop();
  if (resetRunner) background_.Restart();
  const bool pendingSet = ClientSettings::IsSetANotEmpty();
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    const bool pending = pendingSet && ClientSettings::IsSiteInSetA(UText(site->URL()), true);
    Mark(*site, site->IsMasterActionSite() || (!pending && (!processingAction_ || resetRunner)));
  }
  if (!processingAction_) {
    if (normalSpeed_) {
      EmitVerboseMessage(UText("EvaluationManager::Restart NormalLock All"));
      SetNormalTiming();
    } else {
      EmitVerboseMessage(UText("EvaluationManager::Restart Idle All"));
      SetIdleTiming();
    }
  }
  FinishRestart();
}

void EvaluationManager::RestartFastActionOnly() {
  EmitDebugMessage(UText("EvaluationManager::Restart Fast Action Only"));
  background_.Stop();
  background_.Restart();
  const bool pendingSet = ClientSettings::IsSetANotEmpty();
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    const bool pending = pendingSet && ClientSettings::IsSiteInSetA(UText(site->URL()), true);
    Mark(*site, !pending || site->IsMasterActionSite());
  }
  SetNormalTiming();
  FinishRestart();
}

void EvaluationManager::RestartVuzazuVedeOnly(bool setNormalTiming) {
  background_.Stop();
  for (Site* site = SiteList::Head(); site; site = site->Next()) Mark(*site, site->IsMasterActionSite());
  if (setNormalTiming) SetNormalTiming();
  FinishRestart();
}

void EvaluationManager::RestartForChangedServerSets() {
  background_.Stop();
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    const UText url(site->URL());
    if (ClientSettings::IsSiteInSetA(url, true)) {
      Mark(*site, false);
      continue;
    }
    Mark(*site, site->IsMasterActionSite() && !processingAction_);
    if (ClientSettings::IsSiteInSetB(url, true)) items_->FlagSiteForRereading(*site);
  }
  for (std::uint32_t i = 0, count = items_->Count(); i < count; ++i) {
    Site* site = items_->ItemSite(i);
    if (!site || site->IsMasterActionSite()) continue;
    const UText url(site->URL());
    const bool inA = ClientSettings::IsSiteInSetA(url, true);
    const bool inB = ClientSettings::IsSiteInSetB(url, true);
    if (items_->IsRelevant(i)) {
      if (inA && !inB) items_->SetNotRelevant(i);
    } else if (inB && !inA) {
      items_->ResetEvaluation(i);
    }
  }
  if (normalSpeed_)
    SetNormalTiming();
  else
    SetIdleTiming();
  FinishRestart();
}

void EvaluationManager::ReevaluateAll() {
  background_.Stop();
  background_.Restart();
  for (Site* site = SiteList::Head(); site; site = site->Next()) items_->FlagSiteForRereading(*site);
  for (std::uint32_t i = 0, count = items_->Count(); i < count; ++i) {
    if (items_->IsRelevant(i) || !items_->IsEnabled(i)) continue;
    Site* site = items_->ItemSite(i);
    if (!site || site->IsMasterActionSite() || (!supportGatherUrl_.empty() && site->URL() == supportGatherUrl_))
      continue;
    items_->ResetEvaluation(i);
  }
  RestartNormalLockAll(false);
  background_.Reset();
}

ContentChangeHooks& TheContentChangeHooks() {
  static ContentChangeHooks hooks;
  return hooks;
}

void EvaluationManager::ContentChangeCallback(Site& site, const UText& key, const UText& value) {
  const ContentChangeHooks& hooks = TheContentChangeHooks();
  if (hooks.replaceDownloadRecord) hooks.replaceDownloadRecord(site, key, value);
  if (hooks.actionHistory) hooks.actionHistory(site, key, value);
  if (hooks.resultFiles) hooks.resultFiles(site, key, value);
}

std::uint32_t EvaluationManager::StopActivityClock() {
  const std::uint32_t previous = SwitchActivity(1);
  activity_ = 1;
  activityWatch_.Reset();
  clockStopped_ = true;
  return previous;
}

void EvaluationManager::RestartActivityClock(std::uint32_t previous) {
  if (previous < kActivities) activity_ = previous;
  clockStopped_ = false;
  activityWatch_.Reset();
  activityWatch_.Start();
}

EvaluationCounters EvaluationManager::Counters() const {
  EvaluationCounters counters;
  counters.longestCycle = longestCycle_;
  counters.averageCycle = averageCycle_;
  std::copy(recent_, recent_ + kRecentCycles, counters.recentCycles);
  counters.recentCount = recentCount_;
  counters.latestApparentServerTime = latestApparentServerTime_;
  counters.secondPersistedTime = secondPersistedTime_;
  return counters;
}

void EvaluationManager::SetProcessingAction() {
  processingAction_ = true;
  EmitDebugMessage(UText("EvaluationManager::SetProcessingAction (on)"));
  for (Site* site = SiteList::Head(); site; site = site->Next()) Mark(*site, site->IsMasterActionSite());
}

void EvaluationManager::UpdateProcessingAction(bool actionsActive) {
  const bool was = processingAction_;
  if (processingActionPending_ || actionsActive) {
    processingAction_ = true;
    processingActionPending_ = false;
    if (!was) EmitDebugMessage(UText("EvaluationManager::UpdateProcessingAction (on)"));
  } else {
    processingAction_ = false;
    if (was) EmitDebugMessage(UText("EvaluationManager::UpdateProcessingAction (off)"));
  }
}

void EvaluationManager::RecordCycle(std::int64_t microseconds) {
  if (microseconds <= 0) return;
  longestCycle_ = std::max(longestCycle_, microseconds);
  recent_[recentNext_] = microseconds;
  recentNext_ = (recentNext_ + 1) % kRecentCycles;
  if (recentCount_ < kRecentCycles) ++recentCount_;
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < recentCount_; ++i) sum += recent_[i];
  averageCycle_ = sum / static_cast<std::int64_t>(recentCount_);
}

void EvaluationManager::ScanProcesses() {
  try {
    if (processes_.Refresh()) {
      trickleChecked_ = true;
      ClientSettings::GetSharedValues().highPriorityProcess = !processes_.HighPriorityProcess().empty();
    }
  } catch (const std::exception&) {
    LogMessage(UText("Unhandled error updating Process Table: " + DescribeCurrentException()));
  }
  lastScan_ = clock_();
}

void EvaluationManager::WaitIdle() {
  control_.WaitForWork(ClientSettings::GetResourceSettings().sleepIdle, 250, 1);
}

void EvaluationManager::WaitAfterPass() {
  // A command, a wake of the service loop or an accelerating user interface ends it early, as
  // the throttle's pause would end; the time counts as the throttle's, not as work.
  const std::uint32_t milliseconds = ClientSettings::GetResourceSettings().sleepIdle;
  timer_.YieldThrough([&] { control_.WaitForWorkOrWake(milliseconds, ServiceLoopWakeEvent()); });
}

bool EvaluationManager::RelevanceStep() {
  cycleEnded_ = false;
  // Taken on every step, so that a change counts against the cycle under way when it came.
  const bool actionEnded = TakeActionCompleted();
  if (disturbedOutside.exchange(false) || actionEnded) cycleDisturbed_ = true;
  if (skipOnce_) {
    skipOnce_ = false;
    cycleRecorded_ = true;
    return false;
  }
  cycleCompleted_ = false;
  runnerFlag_ = background_.RunnerFlag();
  if (runnerFlag_ && !previousRunnerFlag_ && !cycleRecorded_) {
    RecordCycle(cycleWatch_.Elapsed());
    cycleEnded_ = true;
    previousRunnerFlag_ = runnerFlag_;
    cycleRecorded_ = true;
    if (cycleDisturbed_)
      cycleDisturbed_ = false;
    else
      cycleCompleted_ = true;
    cycleWatch_.Reset();
    cycleWatch_.Start();
    passFinished_ = true;
    if (!cpuTimerFailureLogged_ && timer_.MeasuresProcessorTime()) {
      std::int64_t ignored = 0;
      if (!TimingInspectorInterrupterPort::ReadProcessorTime(ignored)) {
        cpuTimerFailureLogged_ = true;
        LogMessage(UText("CPU usage timer failed, switching to elapsed time."));
      }
    }
    return false;
  }
  previousRunnerFlag_ = runnerFlag_;
  if (passFinished_) {
    passFinished_ = false;
    WaitAfterPass();
    return false;
  }
  if (background_.IsFinished()) {
    WaitIdle();
    return false;
  }
  ClientCpuBudget::Check();
  // While paused no slice runs, so the pause looks at the table itself, or it would never end.
  if (runnerFlag_ || (highPriorityPause_ && clock_() - lastScan_ > kScanInterval)) ScanProcesses();
  if (ClientSettings::GetSharedValues().highPriorityProcess) {
    if (!highPriorityPause_) {
      highPriorityPause_ = true;
      background_.Stop();
      EmitDebugMessage(UText("High Priority Process Found : " + processes_.HighPriorityProcess()));
      EmitPausing();
      background_.Reset();
    }
    WaitIdle();
    return false;
  }
  if (highPriorityPause_) {
    EmitResuming();
    highPriorityPause_ = false;
  }
  std::string trickle;
  if (runnerFlag_ && trickleChecked_) {
    trickleChecked_ = false;
    trickle = processes_.TrickleProcess();
    if (!trickle.empty()) EmitDebugMessage(UText("Trickle Process Running : " + trickle));
  } else {
    trickle = processes_.TrickleProcess();
  }
  trickleMode_ = !trickle.empty();
  if (trickleMode_) WaitIdle();
  return true;
}

bool EvaluationManager::BetweenCycles() { return cycleEnded_ && background_.RunnerFlag(); }

void EvaluationManager::SleepIdlePass(std::int64_t dueMicroseconds) {
  // A cycle under way, even over no content, goes on at the timing mode's pace: its passes
  // and the times it records stay what they were.
  const bool betweenCycles = BetweenCycles();
  if (!betweenCycles) dueMicroseconds = 0;
  // The sleep ends the throttle's period as an exhausted allowance would, so the pace of the
  // loop's other phases stays that of the timing mode.
  const std::int64_t pause = timer_.PauseMicroseconds();
  const std::int64_t sleep = std::max(pause, dueMicroseconds);
  const std::int64_t milliseconds = std::min<std::int64_t>((sleep + 999) / 1000, 0xFFFFFFFF);
  if (milliseconds <= 0) return;
  // The next cycle's time counts the pause before its first slice, as it always did, but not
  // a longer sleep.
  const bool outsideCycle = betweenCycles && sleep > pause;
  if (outsideCycle) cycleWatch_.Stop();
  const auto start = std::chrono::steady_clock::now();
  timer_.YieldThrough(
      [&] { control_.WaitForWorkOrWake(static_cast<std::uint32_t>(milliseconds), ServiceLoopWakeEvent()); });
  if (outsideCycle) {
    const auto slept = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    cycleWatch_.Add(std::min<std::int64_t>(slept.count(), pause));
    cycleWatch_.Start();
  }
}

void EvaluationManager::RunEvaluationSlice() {
  ClientCpuBudget::Check();
  if (clock_() - lastScan_ > kScanInterval) ScanProcesses();
  try {
    background_.SetProcessingAction(processingAction_);
    background_.RunSlice();
    cycleRecorded_ = false;
  } catch (const ExitAction&) {
    control_.RequestStop(StopReason::kExitActionWhileEvaluating);
  } catch (const ControlAction&) {
  } catch (const std::exception&) {
    LogMessage(UText("Unhandled error in background evaluation: " + DescribeCurrentException()));
    EmitUnexpectedEvaluationException();
    control_.RequestStop(StopReason::kErrorWhileEvaluating);
  }
  ClientCpuBudget::Check();
}

void EvaluationManager::UpdateLatestApparentServerTime() {
  latestApparentServerTime_ = std::max(latestApparentServerTime_, ClockShiftTracker::Instance().ApparentServerTime());
}

void EvaluationManager::RaiseLatestTime(std::int64_t time) { secondPersistedTime_ = std::max(secondPersistedTime_, time); }

void EvaluationManager::SavePersistedTimes() {
  try {
    const ZoneOffset zone = LocalTimeZoneOffset();
    const std::string text = FormatMicrosecondsAsDateTimeText(latestApparentServerTime_, zone).ToStdString() + ";" +
                             FormatMicrosecondsAsDateTimeText(secondPersistedTime_, zone).ToStdString() + ";";
    StoredDoor::Write(StoredRow::EvaluationTimes, StoredInventory::LocationOf(StoredRow::EvaluationTimes), UText(text));
  } catch (const std::exception&) {
  }
}

void EvaluationManager::LoadPersistedTimes() {
  try {
    if (const std::optional<std::string> persisted =
            StoredDoor::ReadWhole(StoredRow::EvaluationTimes, StoredInventory::LocationOf(StoredRow::EvaluationTimes),
                                  kMostPersistedTimeBytes)) {
      const std::string& text = *persisted;
      // Written with ";" after each time; files of earlier versions have "|".
      const std::size_t first = text.find_first_of(";|");
      if (first == std::string::npos || first == 0) return;
      latestApparentServerTime_ = ParseTimeWithZone(UText(text.substr(0, first))).ToMicroseconds();
      const std::size_t second = text.find_first_of(";|", first + 1);
      if (second == std::string::npos) return;
      secondPersistedTime_ = ParseTimeWithZone(UText(text.substr(first + 1, second - first - 1))).ToMicroseconds();
      return;
    }
    const FileLocation older = StoredInventory::LocationOf(StoredRow::OlderEvaluationTime);
    const std::optional<std::string> udp =
        StoredDoor::ReadWhole(StoredRow::OlderEvaluationTime, older, kMostPersistedTimeBytes);
    if (!udp) return;
    StoredDoor::Remove(StoredRow::OlderEvaluationTime, older);
    latestApparentServerTime_ = ParseTimeWithZone(UText(*udp)).ToMicroseconds();
  } catch (const std::exception&) {
  }
}

// Each member of the table, by name, and whether it is filled.
void CensusOfContentChangeHooks(SlotCensus& census) {
  static_assert(HoldsOnly<ContentChangeHooks, std::function<void()>>(3), "a new member of ContentChangeHooks belongs in its census");
  const ContentChangeHooks& hooks = TheContentChangeHooks();
  census.Member("ContentChangeHooks", "replaceDownloadRecord", hooks.replaceDownloadRecord);
  census.Member("ContentChangeHooks", "actionHistory", hooks.actionHistory);
  census.Member("ContentChangeHooks", "resultFiles", hooks.resultFiles);
}
