#include "actions/action_constraints.h"

#include "relevance/datetime/date_time.h"
#include "relevance/datetime/time_parser.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

constexpr std::int64_t kMicrosecondsPerMinute = 60000000;
// The delay whose count of minutes no longer fits in 32 bits.
constexpr std::int64_t kLongestDelay = kMicrosecondsPerMinute << 32;
constexpr std::string_view kRequireUser = "RequireUser";
constexpr std::string_view kRequireNoUser = "RequireNoUser";

std::string Quoted(UText value) { return "\"" + value.ToStdString() + "\""; }

// Evaluates `clause`; when it is false, it becomes the failed text.
bool Holds(GuardReceiverBase& guard, std::string clause, std::string& failed) {
  if (EvaluateClause(guard, clause)) return true;
  failed = std::move(clause);
  return false;
}

bool Fail(std::string& failed) {
  failed = "false";
  return false;
}

bool ParseBound(UText text, TimeOfDay& time) {
  try {
    time = ParseTimeOfDay(text);
    return true;
  } catch (...) {
    // An unreadable bound leaves the window without its time of day.
    return false;
  }
}

bool Earlier(const TimeOfDay& a, const TimeOfDay& b) {
  if (a.hour != b.hour) return a.hour < b.hour;
  if (a.minute != b.minute) return a.minute < b.minute;
  return a.second < b.second;
}

}  // namespace

bool EvaluateClause(GuardReceiverBase& guard, const std::string& clause) {
  guard.Reset();
  guard.Begin();
  guard.ReceiveText(UText(clause));
  guard.End();
  guard.Finish();
  return guard.IsRelevant();
}

const char* ActionConstraintClauses::ZoneWord(const ActionGroupHeaders& headers) {
  return headers.useUtc != 0 ? "universal" : "local";
}

std::string ActionConstraintClauses::TimeBound(const char* zone, const char* comparison, unsigned hours,
                                               unsigned minutes) {
  return std::string("((now - ") + zone + " time \"1 jan 1970 00:00:00\") mod day " + comparison + " (" +
         std::to_string(hours) + " * hour + " + std::to_string(minutes) + "  * minute))";
}

std::string ActionConstraintClauses::TimeWindow(const ActionGroupHeaders& headers) {
  const char* zone = ZoneWord(headers);
  std::string timeOfDay;
  const UText range = headers.timeRange.Text();
  TimeOfDay start, end;
  if (range.Length() > 16 && ParseBound(UText(range.begin, range.begin + 8), start) &&
      ParseBound(UText(range.end - 8, range.end), end)) {
    const bool wholeDay = start.hour == 0 && start.minute == 0 && end.hour == 23 && end.minute == 59;
    if (!wholeDay) {
      // A window that ends before it starts runs over midnight.
      const char* joiner = Earlier(end, start) ? " ) OR ( " : " ) AND ( ";
      timeOfDay = "( (" + TimeBound(zone, ">=", start.hour, start.minute) + joiner +
                  TimeBound(zone, "<=", end.hour, end.minute) + " ) )";
    }
  }
  std::string dayOfWeek;
  if (!headers.dayOfWeekConstraint.IsEmpty())
    dayOfWeek = "( " + Quoted(headers.dayOfWeekConstraint.Text()) + " contains first 3 of (now as " + zone +
                " string) )";
  if (!timeOfDay.empty() && !dayOfWeek.empty()) return timeOfDay + " AND " + dayOfWeek;
  return timeOfDay + dayOfWeek;
}

bool CheckActivationConstraint(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed) {
  if (headers.activationConstraint.empty()) return true;
  return Holds(guard, headers.activationConstraint, failed);
}

bool CheckTimeWindow(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed) {
  try {
    std::string clause = ActionConstraintClauses::TimeWindow(headers);
    if (clause.empty()) return true;
    return Holds(guard, std::move(clause), failed);
  } catch (...) {
    // The window is the one check whose failures only keep the action waiting.
    return Fail(failed);
  }
}

bool CheckStartTime(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed) {
  if (headers.startTime.IsEmpty()) return true;
  return Holds(guard,
               std::string("(apparent registration server time > ") + ActionConstraintClauses::ZoneWord(headers) +
                   " time " + Quoted(headers.startTime.Text()) + ")",
               failed);
}

bool CheckUserPresence(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed) {
  const std::string_view requirement = headers.activeUserRequirement.Text().View();
  if (requirement.empty() || requirement == "None") return true;
  if (requirement == kRequireUser) return Holds(guard, "exists current user", failed);
  if (requirement == kRequireNoUser) return Holds(guard, "not exists current user", failed);
  return Fail(failed);
}

bool CheckNeverActive(GuardReceiverBase& guard) { return EvaluateClause(guard, "active count of action = 0"); }

bool CheckRetryLimit(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed) {
  if (!headers.hasRetryLimit) return true;
  return Holds(guard, "active count of action <= " + std::to_string(headers.retryLimit), failed);
}

bool CheckReapplyDelay(GuardReceiverBase& guard, ActionGroupHeaders& headers, std::string& failed) {
  const std::int64_t delay = headers.RetryDelay();
  if (delay != 0) {
    if (delay >= kLongestDelay) return Fail(failed);
    return Holds(guard,
                 "(active count of action = 0) OR (not exists active start time of action) OR ((now - active start "
                 "time of action) > (" +
                     std::to_string(delay / kMicrosecondsPerMinute) + " * minute))",
                 failed);
  }
  if (!headers.IsRetryAfterReboot()) return true;
  static const std::string afterReboot =
      "(active count of action = 0) OR (not exists active start time of action) OR (boot time of operating system > "
      "active start time of action)";
  return Holds(guard, afterReboot, failed);
}

bool CheckTryLimit(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed) {
  if (!headers.hasTryLimit) return true;
  const std::string rest =
      headers.tryLimit != 0 ? "first active count of action < " + std::to_string(headers.tryLimit) + ")" : "true)";
  return Holds(guard, "(active count of action > 0) OR (" + rest, failed);
}

bool CheckNotLocked(GuardReceiverBase& guard, std::string& failed) {
  static const std::string notLocked = "(not locked of action lock state)";
  return Holds(guard, notLocked, failed);
}

bool CheckClientVersion(GuardReceiverBase& guard, const ActionGroupHeaders& headers, std::string& failed) {
  if (headers.minimumRequiredClientVersion.IsEmpty()) return true;
  return Holds(guard, "(version of client >= " + Quoted(headers.minimumRequiredClientVersion.Text()) + ")", failed);
}

UISessionState CurrentUISessionState() { return {UISessionCalls::IsConnected(), UISessionCalls::IsReady()}; }

bool IsUserRequirementMet(UText requirement, bool hasUI1, std::uint32_t uiRemoteConsoles,
                          const UISessionState& session) {
  const std::string_view value = requirement.View();
  if (value.empty() || value == "None") return true;
  if (value == kRequireUser) return hasUI1 || session.connected || (uiRemoteConsoles != 0 && session.ready);
  if (value == kRequireNoUser) return !session.connected && (uiRemoteConsoles == 0 || !session.ready);
  return false;
}

bool IsUserRequirementMet(const ActionGroupHeaders& headers, const UISessionState& session,
                          std::uint32_t& remoteConsoles, bool& hasUI1, std::string& failed) {
  const bool ui1 = !headers.ui1.IsEmpty();
  if (IsUserRequirementMet(headers.activeUserRequirement.Text(), ui1, headers.uiRemoteConsoles, session)) return true;
  failed = headers.activeUserRequirement.Text().ToStdString();
  remoteConsoles = headers.uiRemoteConsoles;
  hasUI1 = ui1;
  return false;
}
