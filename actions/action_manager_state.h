// The small process-wide state of the action manager that other code queries (restart-only
// state, logout delay, main-dialog flag, step counter, resume flag, the connection-changed
// byte), the action-lock checks, the history rows of an action's state, and the hooks through
// which the report cycle above learns that action states changed. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"

// What the report cycle installs; until it does, a change is remembered and handed over when
// hooks are installed.
class ActionReportHooks {
 public:
  virtual void MarkActionStateDirty() = 0;
  // The result text of an action's analysis, for the action and offer notices.
  virtual std::string ReadActionResult(std::uint64_t id) = 0;
  // The result files of an action and of its analysis.
  virtual void DeleteResultFiles(std::uint64_t id) = 0;

  static ActionReportHooks* Installed();
  static void Install(ActionReportHooks* hooks);

 protected:
  ~ActionReportHooks() = default;
};

// Through the installed hooks; without them there is no result text and nothing to delete.
std::string ReadActionResultText(std::uint64_t id);
void DeleteActionResultFiles(std::uint64_t id);

namespace ActionManager {

inline constexpr std::int64_t kLogoutDelayLength = 60000000;

struct SharedState {
  bool restartOnly = false;
  bool mainDialogEnabled = false;
  bool resumeFlag = false;
  bool connectionChanged = false;
  bool logoutDelayActive = false;
  std::int64_t logoutDelayEnd = 0;
  std::uint32_t counter = 0;
  // Set while no report hooks were installed to hear of it.
  bool stateDirtyUnheard = false;
};
SharedState& State();

std::uint32_t GetCounter();
void ResetCounter();
void SetMainDialogEnabledFlag(bool value);
void StartLogoutDelay(std::int64_t now);
// Logs "Set RestartOnly state on" when turning it on; the control manager's timed wait does
// not sleep while it is on.
void SetRestartOnly(bool on);
void MarkActionStateDirty();

}  // namespace ActionManager

void SetActionResumeFlag();

// "__LockState": no value or "false" unlocks, "true" locks without end, a date and time locks
// while it lies after `apparentServerTime`.
bool IsClientActionLocked(std::int64_t apparentServerTime);

// Three comma-separated items, each 0 or 1, white space allowed before each.
struct ThreeFlags {
  bool parsed = false;
  bool first = false;
  bool second = false;
  bool third = false;
};
bool ParseThreeFlags(UText text, ThreeFlags& out);

namespace ActionHistory {
// One state row in the shared history database (nothing while none is open); the total
// counts one more run when the active count is 0. Failures leave the action without a row.
void RecordActionState(std::uint64_t id, std::uint16_t totalActiveCount, std::uint16_t activeCount,
                       const std::string& stateText, std::uint16_t line, std::int64_t changeTime);
}  // namespace ActionHistory
