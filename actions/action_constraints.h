// The constraints of an action's header block as relevance clauses: each check builds its
// clause from the headers, evaluates it through a guard receiver over the agent's context and,
// when the constraint does not hold, hands back the exact clause that failed. The user
// requirement can instead be decided from the UI session's state.
#pragma once

#include <cstdint>
#include <string>

#include "actions/action_group_headers.h"
#include "settings/guard_receiver.h"

// The numbers under which the action manager records the first check that failed.
enum class ActionConstraint : std::int32_t {
  Activation = 1,
  TimeWindow = 2,
  StartTime = 3,
  UserRequirement = 4,
  RetryLimit = 5,
  ReapplyDelay = 6,
  NeverActive = 6,
  TryLimit = 7,
  NotLocked = 9,
  ClientVersion = 11,
};

// Resets the guard, passes the clause as its one clause and evaluates it.
bool EvaluateClause(GuardReceiverBase& guard, const std::string& clause);

// Each answers whether the constraint holds; when it does not, `failed` is the clause (or
// "false" where none could be built or evaluated).
bool CheckActivationConstraint(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed);
bool CheckTimeWindow(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed);
bool CheckStartTime(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed);
bool CheckUserPresence(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed);
// Writes no clause.
bool CheckNeverActive(GuardReceiverBase& guard);
bool CheckRetryLimit(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed);
bool CheckReapplyDelay(GuardReceiverBase& guard, ActionGroupHeaders& headers, std::string& failed);
bool CheckTryLimit(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed);
bool CheckNotLocked(GuardReceiverBase& guard, std::string& failed);
bool CheckClientVersion(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed);

// What the user requirement is decided from instead of relevance.
struct UISessionState {
  bool connected = false;
  bool ready = false;
};
// The UI session's state as it is now.
UISessionState CurrentUISessionState();

// Decides "action-active-user-requirement" from the UI session; when unmet, `failed` is the
// requirement, `remoteConsoles` the header's count and `hasUI1` whether "action-ui-1" came.
bool IsUserRequirementMet(UText requirement, bool hasUI1, std::uint32_t uiRemoteConsoles, const UISessionState& session);
bool IsUserRequirementMet(const ActionGroupHeaders& headers, const UISessionState& session,
                          std::uint32_t& remoteConsoles, bool& hasUI1, std::string& failed);

// The clause parts, for the checks and their tests.
namespace ActionConstraintClauses {
// "universal" with use-utc set, "local" otherwise.
const char* ZoneWord(const ActionGroupHeaders& headers);
// The bound of one end of a time window.
std::string TimeBound(const char* zone, const char* comparison, unsigned hours, unsigned minutes);
// The window's clause, empty when the headers give neither part.
std::string TimeWindow(const ActionGroupHeaders& headers);
}  // namespace ActionConstraintClauses
