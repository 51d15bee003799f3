#include "actions/action_constraint_status.h"

#include "actions/action_constraints.h"
#include "actions/action_list.h"
#include "settings/client_option_table.h"
#include "settings/guard_receiver.h"
#include "sites/content/advice_list.h"
#include "sites/site.h"

void DoWorkIfIdle(ActionWaitHost& host) {
  if (host.InsideWorkStep()) return;
  host.BeginIdleWork();
  try {
    if (host.DoWork(1000000)) host.DoWork(1000);
  } catch (...) {
    host.EndIdleWork();
    throw;
  }
  host.EndIdleWork();
}

void ActionConstraintStatus::Reset() {
  siteName.clear();
  evaluationActionId = 0;
  failedClause.clear();
  waitCode = 0;
  remoteConsoles = 0;
  actionId = 0;
  waitUntil = 0;
  hasClause = firstFlag = secondFlag = hasUI1 = false;
  groupState.reset();
}

void ActionConstraintStatus::RecordFailure(std::uint64_t action, std::int32_t constraint, const std::string& site,
                                           const std::string& clause) {
  Reset();
  waitCode = constraint;
  actionId = action;
  hasClause = true;
  siteName = site;
  failedClause = clause;
}

ActionConstraintStatus::ClauseResult ActionConstraintStatus::Evaluate(ActionWaitHost& host, std::uint64_t id,
                                                                      const std::string& clause) {
  Site* site = SiteList::FindByName(UText(siteName));
  if (site == nullptr) return ClauseResult::NoSite;
  // "action" in the clause names the waiting action (or the group member it belongs to).
  const CurrentEvaluationItem current(FindActionItemByIdOr(id, EvaluationPosition{}.index));
  GuardReceiver guard(host.SiteContext(*site, id));
  return EvaluateClause(guard, clause) ? ClauseResult::Holds : ClauseResult::Fails;
}

bool ActionConstraintStatus::Blocked(ActionWaitHost& host) {
  const UText site(siteName);
  switch (static_cast<ActionWaitCode>(waitCode)) {
    case ActionWaitCode::GroupActivation:
      if (!groupState) return true;
      for (const ActionGroupMemberClause& member : *groupState) {
        const ClauseResult result = Evaluate(host, member.actionId, member.clause);
        if (result == ClauseResult::NoSite) return false;
        if (result == ClauseResult::Holds) return false;
      }
      return true;
    case ActionWaitCode::UserRequirement:
      return !IsUserRequirementMet(site, hasUI1, static_cast<std::uint32_t>(remoteConsoles), CurrentUISessionState());
    case ActionWaitCode::SiteMissing:
      return SiteList::FindByName(site) == nullptr;
    case ActionWaitCode::SupportSite:
      if (siteName.empty()) return host.ManagerKeepsWaiting(waitCode, site, actionId);
      return !host.SiteGathersFromSupportSite(site);
    case ActionWaitCode::SupportSiteSetting:
      return host.SupportSiteSettingFlag() && !host.SiteGathersFromSupportSite(site);
    case ActionWaitCode::UISession:
      return !CurrentUISessionState().connected;
    case ActionWaitCode::StartAfterTime:
      return host.ApparentServerTime() < waitUntil || host.ManagerKeepsWaiting(waitCode, site, actionId);
    case ActionWaitCode::Downloads:
      return host.DownloadsPending(actionId);
    case ActionWaitCode::ContentFlag2:
      return (host.ContentFlags(actionId) & 2) != 0;
    case ActionWaitCode::ContentFlag4:
      return (host.ContentFlags(actionId) & 4) != 0;
    case ActionWaitCode::SecondarySite:
      return !host.ReadySiteWithSecondaryName(site);
    case ActionWaitCode::Never:
      return true;
    case ActionWaitCode::RelayAffiliation:
      return siteName == std::to_string(GetUIntClientOption(kAffiliationSiteOption)) &&
             !host.CurrentRelayMatchesSeekList();
    case ActionWaitCode::PendingRestart:
      return host.HasPendingRestart() && host.ManagerKeepsWaiting(waitCode, site, actionId);
    case ActionWaitCode::DownloadRequest:
      return host.ManagerKeepsWaiting(waitCode, site, actionId);
  }
  if (!hasClause) return false;
  return Evaluate(host, evaluationActionId, failedClause) == ClauseResult::Fails;
}

bool ActionConstraintStatus::IsStillBlocked(ActionWaitHost& host) {
  bool blocked = false;
  try {
    blocked = Blocked(host);
  } catch (...) {
    // A check that cannot be made must not hold the action for ever.
    blocked = false;
  }
  if (!blocked) Reset();
  return blocked;
}
