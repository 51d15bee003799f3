// The action manager's process-wide state and the action-lock checks.
#include "actions/action_manager_state.h"

#include <cctype>

#include "actions/action_history_db.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "settings/debug_messages.h"

namespace {
ActionReportHooks* installedHooks = nullptr;
}  // namespace

ActionReportHooks* ActionReportHooks::Installed() { return installedHooks; }
void ActionReportHooks::Install(ActionReportHooks* hooks) {
  installedHooks = hooks;
  // A change made before the report cycle was there still makes a report due.
  if (hooks && ActionManager::State().stateDirtyUnheard) {
    ActionManager::State().stateDirtyUnheard = false;
    hooks->MarkActionStateDirty();
  }
}

std::string ReadActionResultText(std::uint64_t id) {
  ActionReportHooks* hooks = ActionReportHooks::Installed();
  return hooks ? hooks->ReadActionResult(id) : std::string();
}

void DeleteActionResultFiles(std::uint64_t id) {
  if (ActionReportHooks* hooks = ActionReportHooks::Installed()) hooks->DeleteResultFiles(id);
}

namespace ActionManager {

SharedState& State() {
  static SharedState state;
  return state;
}

std::uint32_t GetCounter() { return State().counter; }
void ResetCounter() { State().counter = 0; }
void SetMainDialogEnabledFlag(bool value) { State().mainDialogEnabled = value; }

void StartLogoutDelay(std::int64_t now) {
  State().logoutDelayEnd = now + kLogoutDelayLength;
  State().logoutDelayActive = true;
}

void SetRestartOnly(bool on) {
  if (on) EmitDebugMessage(UText("Set RestartOnly state on"));
  State().restartOnly = on;
  ControlManager::Instance().SetNoWait(on);
}

void MarkActionStateDirty() {
  if (ActionReportHooks* hooks = ActionReportHooks::Installed()) {
    hooks->MarkActionStateDirty();
  } else {
    State().stateDirtyUnheard = true;
  }
}

}  // namespace ActionManager

void SetActionResumeFlag() { ActionManager::State().resumeFlag = true; }

bool IsClientActionLocked(std::int64_t apparentServerTime) {
  std::int64_t value = 0;
  if (!ClientSettings::ReadLockState(value)) return false;
  if (value == ClientSettings::kLockedWithoutEnd) return true;
  if (value == ClientSettings::kNotLocked) return false;
  return value > apparentServerTime;
}

bool ParseThreeFlags(UText text, ThreeFlags& out) {
  const std::string_view s = text.View();
  std::size_t i = 0;
  bool* flags[3] = {&out.first, &out.second, &out.third};
  for (int n = 0; n < 3; ++n) {
    if (n > 0) {
      if (i >= s.size() || s[i] != ',') return false;
      ++i;
    }
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size() || (s[i] != '0' && s[i] != '1')) return false;
    if (n == 0) out.parsed = true;
    *flags[n] = s[i] == '1';
    ++i;
  }
  return true;
}

namespace ActionHistory {

void RecordActionState(std::uint64_t id, std::uint16_t totalActiveCount, std::uint16_t activeCount,
                       const std::string& stateText, std::uint16_t line, std::int64_t changeTime) {
  ActionHistoryDB* db = SharedActionHistory().get();
  if (!db) return;
  const std::uint16_t total =
      activeCount != 0 ? totalActiveCount : static_cast<std::uint16_t>(totalActiveCount + 1);
  try {
    db->StoreActionState(static_cast<std::int64_t>(id), total, activeCount, changeTime, line, stateText);
  } catch (const std::exception&) {
    // The history is a convenience: the action goes on without its row.
  }
}

}  // namespace ActionHistory
