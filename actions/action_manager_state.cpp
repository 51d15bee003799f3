// The action manager's process-wide state and the action-lock checks.
#include "actions/action_manager_state.h"

#include <cctype>

#include <algorithm>

#include "actions/action_entry_list.h"
#include "actions/action_history_db.h"
#include "actions/action_list.h"
#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "actions/history_held_state.h"
#include "actions/script/action_parameter_table.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/peers/ombrel.h"
#include "agent/registration/relay_queries.h"
#include "platform/slot_census.h"
#include "relevance/datetime/time_parser.h"
#include "settings/debug_messages.h"
#include "settings/settings_roots.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "sites/site.h"
#include "xml/content/pending_restart_list.h"
#include "xml/mime/media_type.h"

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

void ReportActionRelevanceChange(std::uint32_t index) {
  if (ActionReportHooks* hooks = ActionReportHooks::Installed()) hooks->ProcessRelevanceChange(index);
}

TakenActionHooks& TheTakenActionHooks() {
  static TakenActionHooks hooks;
  return hooks;
}

void CensusOfTakenActionHooks(SlotCensus& census) {
  static_assert(HoldsOnly<TakenActionHooks, void*>(2), "a new member of TakenActionHooks belongs in its census");
  const TakenActionHooks& hooks = TheTakenActionHooks();
  census.Member("TakenActionHooks", "useFastWorkTiming", hooks.useFastWorkTiming);
  census.Member("TakenActionHooks", "actionCounted", hooks.actionCounted);
}

namespace ActionManager {

SharedState& State() {
  static SharedState state;
  return state;
}

std::uint32_t GetCounter() { return State().counter; }
void ResetCounter() { State().counter = 0; }
void CountTakenAction() {
  ++State().counter;
  if (TheTakenActionHooks().actionCounted) TheTakenActionHooks().actionCounted();
}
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

void MarkActionStarted(bool starting, NotationRecord& notation, AdviceItem& item, std::uint16_t line) {
  namespace AN = ActionNotation;
  if (starting) {
    AN::ConstraintCode(notation) = 0;
    AN::Flags(notation) =
        static_cast<std::uint16_t>((AN::Flags(notation) & ~AN::StateBits::Constrained) | AN::StateBits::Running);
    if (AN::ActiveCount(notation) == 0) ++AN::RunCount(notation);
    ++AN::ActiveCount(notation);
    AN::FinalLine(notation) = 0xFFFF;
    AN::StartTime(notation) = NotationNow();
    if (!(item.flags & AN::ItemBits::Failed)) item.SetNotationFlag(11, true);
  }
  AN::CurrentLine(notation) = static_cast<std::uint16_t>(line + 1);
}

void RemoveFromPendingList(std::uint32_t index, bool keep) {
  AdviceList* list = AdviceList::Existing();
  if (!keep && list && index < list->Count()) {
    AdviceItem& item = list->At(index);
    const Site* site = item.file ? item.file->site : nullptr;
    if (site && site->Descriptor().IsActionSite()) {
      const std::uint64_t id = item.itemId;
      ActionEntryList& pending = ActionEntryList::Instance();
      if (pending.HasEntryFor(id)) {
        pending.RemoveById(id);
        if (item.flags & ActionNotation::ItemBits::Expired) NotifyActionExpiration(id);
        EmitActionDebugMessage(static_cast<std::int64_t>(id), UText("removed from pending list (no longer relevant)"));
      }
      TheOmbrel().RemoveAction(id);
    }
  }
  MarkActionStateDirty();
}

void CheckRestartResult() {
  // Agents before this one kept the attempt as a client setting, which nothing reads.
  ClientSettingsStore().DeleteSetting(UText("Client"), UText("AttemptedRestart"));
  PendingRestartList* restarts = PendingRestartList::Instance();
  bool pending = restarts && restarts->IsRestartPending();
  if (pending && !ClientSettings::GetAttemptedRestart() && restarts->IsRestartPending()) return;
  ClientSettings::SetAttemptedRestart(false);
  AdviceList* list = AdviceList::Existing();
  const std::uint32_t count = list ? list->Count() : 0;
  using namespace ActionNotation;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!IsUsableActionItem(i)) continue;
    // A long table gives the rest of the start-up its share; a stop ends the walk.
    ClientCpuBudget::Check();
    try {
      NotationHandle handle(list->At(i));
      NotationRecord& record = handle.GetForChange();
      std::uint16_t flags = Flags(record);
      if (!pending) {
        flags = static_cast<std::uint16_t>(flags & ~StateBits::PendingRestart);
        if ((flags & StateBits::Constrained) && ConstraintCode(record) == kWaitingForRestart) {
          flags = static_cast<std::uint16_t>(flags & ~StateBits::Constrained);
          ConstraintCode(record) = 0;
        }
      }
      if (flags & StateBits::Bit12) flags = static_cast<std::uint16_t>(flags & ~(StateBits::Bit12 | StateBits::Bit13));
      Flags(record) = flags;
    } catch (const std::exception&) {
      // One item's notation does not hold up the others.
    }
  }
}

}  // namespace ActionManager

namespace ActionRecord {
std::int64_t IssueDate(const ActionParameterTable& parameters, bool& found) {
  UText value;
  bool secure = false;
  if (!parameters.Lookup(UText("action issue date"), value, secure)) return 0;
  try {
    const std::int64_t time = ParseTimeWithZone(value).ToMicroseconds();
    found = true;
    return time;
  } catch (const std::exception&) {
    return 0;
  }
}
}  // namespace ActionRecord

bool IsActionLockedForSite(const Site& site, std::int64_t apparentServerTime) {
  if (site.Descriptor().IsActionSite()) return false;
  const std::vector<std::string>& exempt = ActionManager::State().exemptSites;
  if (std::find(exempt.begin(), exempt.end(), site.Name()) != exempt.end()) return false;
  return IsClientActionLocked(apparentServerTime);
}

void SetActionResumeFlag() { ActionManager::State().resumeFlag = true; }

bool HasActiveAction() { return ActionManager::State().running != nullptr; }

bool IsVuzazuVede(const Site& site) {
  const ActiveAction* action = ActionManager::State().running;
  return action && action->ItemSite() == &site;
}

bool GetActiveVuzazuVedeFlag() {
  const ActiveAction* action = ActionManager::State().running;
  return action && action->ItemSite() && action->ItemSite()->Descriptor().IsActionSite();
}

bool GetActiveActionIndex(std::uint32_t& index) {
  const ActiveAction* action = ActionManager::State().running;
  if (!action) return false;
  index = action->ItemIndex();
  return true;
}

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
  return i == s.size();
}

namespace ActionHistory {

void RecordActionState(std::uint64_t id, std::uint16_t totalActiveCount, std::uint16_t activeCount,
                       const std::string& stateText, std::uint16_t line, std::int64_t changeTime) {
  ActionHistoryDB* db = SharedActionHistoryForWriting();
  if (!db) return;
  const std::uint16_t total =
      activeCount != 0 ? totalActiveCount : static_cast<std::uint16_t>(totalActiveCount + 1);
  try {
    db->StoreActionState(static_cast<std::int64_t>(id), total, activeCount, changeTime, line, stateText);
    SharedActionHistoryWritten();
    // The history now holds more of it than when it was last asked.
    ForgetHistoryAsked(id);
  } catch (const std::exception& failure) {
    // The history is a convenience: the action goes on without it.
    GoOnWithoutSharedActionHistory(failure);
  }
}

bool RecordAction(std::uint64_t id, const ActionRow& row, bool* noRoom) {
  ActionHistoryDB* db = SharedActionHistoryForWriting();
  if (!db) return false;
  try {
    if (row.writeGroupRow && row.groupId != 0)
      db->StoreAction(static_cast<std::int64_t>(row.groupId), row.issuer, row.issuedTime, row.name, std::string(),
                      std::string(), row.hadUserInterface, row.trivial, row.isOffer, true, row.subIds, row.metadata);
    const std::string type = row.scriptTypeCode != 0 ? MediaType::SubtypeName(row.scriptTypeCode).ToStdString()
                                                     : std::string();
    db->StoreAction(static_cast<std::int64_t>(id), row.issuer, row.issuedTime, row.name, row.script, type,
                    row.hadUserInterface, row.trivial, row.isOffer, row.isGroup, row.subIds, row.metadata);
    SharedActionHistoryWritten();
    // A notation that loses the start from now on is caught by asking the history again.
    ForgetHistoryAsked(id);
    if (row.writeGroupRow && row.groupId != 0) ForgetHistoryAsked(row.groupId);
    return true;
  } catch (const std::exception& failure) {
    // The history is a convenience: the action goes on without it.
    GoOnWithoutSharedActionHistory(failure);
    if (noRoom) *noRoom = SharedActionHistoryRefusedForRoom(failure);
    return false;
  }
}

}  // namespace ActionHistory
