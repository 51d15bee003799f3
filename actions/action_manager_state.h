// The small process-wide state of the action manager that other code queries (restart-only
// state, logout delay, main-dialog flag, step counter, resume flag, the connection-changed
// byte), the action-lock checks, the history rows of an action's state, and the hooks through
// which the report cycle above learns that action states changed. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/text_range.h"

// What the report cycle installs; until it does, a change is remembered and handed over when
// hooks are installed.
class ActionReportHooks {
 public:
  virtual void MarkActionStateDirty() = 0;
  // The result text of an action's analysis, for the action and offer notices.
  virtual std::string ReadActionResult(std::uint64_t id) = 0;
  // The relevance of the content item at `index` changed: its analysis is answered again.
  virtual void ProcessRelevanceChange(std::uint32_t /*index*/) {}

  static ActionReportHooks* Installed();
  static void Install(ActionReportHooks* hooks);

 protected:
  ~ActionReportHooks() = default;
};

// Through the installed hooks; without them there is no result text.
std::string ReadActionResultText(std::uint64_t id);
void ReportActionRelevanceChange(std::uint32_t index);

class SlotCensus;

// What the background evaluation hears when an action is taken; nothing until the agent fills
// them.
struct TakenActionHooks {
  // The evaluation goes at its fast pace while the action runs.
  void (*useFastWorkTiming)() = nullptr;
  // The action is counted: the evaluation turns to the action sites at once when it is already
  // processing actions, else at the end of its cycle.
  void (*actionCounted)() = nullptr;
};
TakenActionHooks& TheTakenActionHooks();
// The table's members, each by name with whether it is filled.
void CensusOfTakenActionHooks(SlotCensus& census);

class ActiveAction;
class ActionParameterTable;
class AdviceItem;
struct NotationRecord;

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
  // The ended action whose end no notation has kept yet: its record as the active action stays
  // until one does, so that a stop meanwhile ends it at the next start instead of running it again.
  std::uint64_t endUnkept = 0;
  // Set while no report hooks were installed to hear of it.
  bool stateDirtyUnheard = false;
  // Messages do not go to the user-interface client.
  bool uiDisabled = false;
  // The one action being carried out; the work step owns it.
  ActiveAction* running = nullptr;
  // The parameters of the action whose state is being evaluated (none outside that step).
  const ActionParameterTable* evaluatedParameters = nullptr;
  // The origin id the work step is working from.
  std::uint64_t currentOriginId = 0;
  // The sites whose actions the client lock never holds back (filled at start-up).
  std::vector<std::string> exemptSites;
  // Actions whose items left the content-item list unlisted, until the user interface is told
  // to forget those that did not come back.
  std::set<std::uint64_t> leftActions;
};
SharedState& State();

std::uint32_t GetCounter();
void ResetCounter();
// An evaluation took an action and it is now active: counted for this cycle, and the
// evaluation told.
void CountTakenAction();
void SetMainDialogEnabledFlag(bool value);
void StartLogoutDelay(std::int64_t now);
// Logs "Set RestartOnly state on" when turning it on; the control manager's timed wait does
// not sleep while it is on.
void SetRestartOnly(bool on);
void MarkActionStateDirty();

// With `starting`, the notation counts a new start (a new run when none was active) from the
// first line; in every case the current line becomes `line` + 1.
void MarkActionStarted(bool starting, NotationRecord& notation, AdviceItem& item, std::uint16_t line);

// The content item at `index` stopped being relevant: unless `keep`, its action leaves the
// pending-download list (the relay hears of an expired action) and peer sharing; a report
// becomes due either way.
void RemoveFromPendingList(std::uint32_t index, bool keep);
// Start-up: after a restart the agent asked for, the actions that waited for it are free.
void CheckRestartResult();

}  // namespace ActionManager

class ActionParameterTable;
class Site;

namespace ActionRecord {
// The "action issue date" header as a time; 0 and `found` untouched when it is absent or
// malformed.
std::int64_t IssueDate(const ActionParameterTable& parameters, bool& found);
}  // namespace ActionRecord

// Never for a site whose masthead allows actions or that is exempt; otherwise as the lock.
bool IsActionLockedForSite(const Site& site, std::int64_t apparentServerTime);

void SetActionResumeFlag();

// Queries about the running action.
bool HasActiveAction();
// The running action's content item belongs to `site`.
bool IsVuzazuVede(const Site& site);
// Whether the running action's site allows actions; false while none runs.
bool GetActiveVuzazuVedeFlag();
bool GetActiveActionIndex(std::uint32_t& index);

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

// What an ACTION_HISTORY row holds of one action.
struct ActionRow {
  std::string issuer;
  std::int64_t issuedTime = 0;
  std::string name;
  std::string script;
  // The content-type code of the script; its name goes in the row.
  std::int32_t scriptTypeCode = 0;
  bool hadUserInterface = false;
  bool trivial = false;
  bool isOffer = false;
  bool isGroup = false;
  std::string subIds;
  std::string metadata;
  // When both are set, the group's own row (no script, no type) is written first.
  bool writeGroupRow = false;
  std::uint64_t groupId = 0;
};
// Whether the row went to the history; a failure is told (GoOnWithoutSharedActionHistory) and,
// when it was a refusal for want of room, named in `noRoom`.
bool RecordAction(std::uint64_t id, const ActionRow& row, bool* noRoom = nullptr);
}  // namespace ActionHistory
