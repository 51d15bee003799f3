// The action phase of the service loop: one call drives a pending restart of the computer, or
// gives the running action a slice and completes it when it has finished, or handles the
// answers of the user-interface client and scans the relevant-action list within a time budget,
// evaluating each action that is due. The scan resumes where the last call stopped. What the
// phase needs of the evaluation of an action, of the restart of the computer and of the parts
// above this layer comes through ActionPhaseServices, whose own answers are the action
// manager's: the evaluation over the content list, the restart of the computer, the end of an
// answered action. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "actions/action_list.h"
#include "agent/core/child_ui_acceleration.h"
#include "platform/exceptions/debuggable_exception.h"

class InspectorContext;

// The running action's completion was reached from a thread other than the main one.
struct ActionStepOffMainThread : DebuggableException {};
struct ServiceRunState;

// The call of EvaluateActionState that the work step makes.
struct ActionEvaluationRequest {
  std::uint32_t itemIndex = 0;
  std::uint64_t actionId = 0;
  // 0, or the restart (28) or shutdown (29) command being handled.
  std::int32_t restartCommand = 0;
  bool forced = false;
  std::uint32_t delaySeconds = 0;
  // The user is to be asked again about a pending restart.
  bool askAgain = false;
  // The entry's flagged byte, taken for an evaluation of one given action.
  std::uint8_t flagged = 0;
  // The byte a completed action hands on, inverted (0 from the scan).
  std::uint8_t completedFlag = 0;
  // Null when the evaluation is not for a listed entry.
  ActionEntry* entry = nullptr;
};

class ActionPhaseServices {
 public:
  virtual ~ActionPhaseServices() = default;

  // True when an action is now active (or the step must end); `removeEntry` is set when the
  // entry is to leave the list.
  virtual bool EvaluateActionState(const ActionEvaluationRequest& request, bool& removeEntry);
  // The restart of the computer: whether one was answered OK and waits for the end of a scan,
  // the restart-only step, the entry into the restart-only state at the end of a scan, and the
  // registration of a request the user answered OK.
  virtual bool RestartRequested();
  virtual void RunRestartOnlyStep(ServiceRunState& record);
  virtual void EnterRestartOnlyAtScanEnd();
  virtual void RegisterAnsweredRestart(std::int32_t command, std::uint64_t actionId, bool forced);
  // The user's answer ends the action's item without taking it.
  virtual void EndActionAfterUserResponse(std::uint64_t actionId, std::uint32_t itemIndex);
  // The entry's user-presence and constraint check holds it back without an evaluation.
  virtual bool HeldBackByStepRecord(ActionEntry& entry);
  // The evaluation manager hears that the running action completed.
  virtual void NoteActionCompleted();
  // The agent's self-imposed restart; false when it did not start.
  virtual bool StartSelfImposedRestart();
  // FIPS mode is configured as required and in force: no change of it takes a restart.
  virtual bool FipsModeRequired();
  // The FIPS mode the cryptographic module wants now.
  virtual bool FipsModeFlag();
  // The masthead's content encoding changed since it was last looked at (cleared by the call).
  virtual bool TakeMastheadEncodingChanged();
  // Power-history events of the user's activity (101 to 104).
  virtual void PostPowerEvent(std::uint32_t event, std::int64_t time, std::uint32_t value);
  // Local time in microseconds.
  virtual std::int64_t Now();
};
// The restart-only step's questions about the requesting action, answered over the content list
// and the evaluation.
void InstallWorkStepRestartHooks();

// The installed services (the default ones while none are installed); null restores those.
ActionPhaseServices& TheActionPhaseServices();
void InstallActionPhaseServices(ActionPhaseServices* services);

namespace ActionManager {

// The work step's own state besides the shared state and the relevant-action list.
struct WorkStepState {
  bool fipsModeAtActionStart = false;
  // The thread whose calls may complete an action (the one that first made this state).
  std::thread::id mainThread = std::this_thread::get_id();
  std::uint32_t currentActionIndex = 0;
  // The "action" limiter (100 skips and 5 minutes), made on first use.
  std::unique_ptr<ChildUIAcceleration> childUiLimiter;
  // Its clock; null is the system clock (tests set theirs before the first scan).
  ChildUIAcceleration::Clock limiterClock = nullptr;
  // The service loop's pass record of the last call, for the report cycle's idle step.
  ServiceRunState* loopRecord = nullptr;
  // The evaluation context of the current call, for the re-checks of waiting entries.
  InspectorContext* context = nullptr;
  // Set while DoWork runs.
  bool inside = false;
};
WorkStepState& WorkStep();

// The budget is in microseconds; `actionId` 0 scans from the cursor, otherwise only that
// action is evaluated, starting at the head of the list.
void DoWork(InspectorContext* context, std::uint64_t actionId, std::int64_t budget, ServiceRunState& record);
// The report cycle's idle step: nothing in the restart-only state, before the service loop's
// first call or from within DoWork; otherwise a scan of a second from the head of the list (and a thousandth of one
// more while an action runs), with the scan position put back afterwards.
void DoWorkIfIdle(InspectorContext* context);

// While no action runs, one finished download job is reaped; its action is the one the work
// step then evaluates (0: none finished). A freed job slot lets the actions waiting for the
// relay, unless a ping marked them, be checked again.
std::uint64_t ReapFinishedDownload();

// Handles every message the user-interface client queued for the action manager.
void HandleUIAnswers();

// Takes the entry out of the relevant-action list, moving the scan cursors off it; returns the
// entry that follows.
ActionList::Entries::iterator RemoveListEntry(ActionList::Entries::iterator entry);

}  // namespace ActionManager
