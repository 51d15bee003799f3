// What the re-checks of a waiting action and the idle-time work step ask of the agent and of
// the action manager. The action manager implements it; each answer is the plain state of
// the agent, or the manager's own decision for the conditions that belong to it.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

class InspectorContext;
class Site;

class ActionWaitHost {
 public:
  // The agent's evaluation context with the site and the action made current for inspectors.
  virtual InspectorContext* SiteContext(Site& site, std::uint64_t actionId) = 0;
  virtual std::int64_t ApparentServerTime() = 0;
  // Whether the current relay answers the relay affiliation seek list.
  virtual bool CurrentRelayMatchesSeekList() = 0;
  virtual bool HasPendingRestart() = 0;
  // A loaded site whose second name is `name` and which is ready.
  virtual bool ReadySiteWithSecondaryName(UText name) = 0;
  // The site exists and gathers from the support site's URL.
  virtual bool SiteGathersFromSupportSite(UText siteName) = 0;
  // The settings flag that waiting code 207 waits on.
  virtual bool SupportSiteSettingFlag() = 0;
  // True while the action's downloads are not complete; hands them to peer sharing when on.
  virtual bool DownloadsPending(std::uint64_t actionId) = 0;
  // The flags of the action's content record.
  virtual std::uint32_t ContentFlags(std::uint64_t actionId) = 0;

  // The manager's own decisions: 203 without a site, 208 once its time has come, 245 while a
  // restart is pending, 247 from the download request. True while the action must wait.
  virtual bool ManagerKeepsWaiting(std::int32_t waitCode, UText siteName, std::uint64_t actionId) = 0;

  // The work step. Whether the manager is inside it now.
  virtual bool InsideWorkStep() = 0;
  // Saves the list cursor and points it at the head of the pending list.
  virtual void BeginIdleWork() = 0;
  // One step within `budget` microseconds; true when it asks for a follow-up.
  virtual bool DoWork(std::int64_t budget) = 0;
  // Restores the saved cursor and step word.
  virtual void EndIdleWork() = 0;

 protected:
  ~ActionWaitHost() = default;
};

// The work step run from report building: nothing while the manager is in its step already.
void DoWorkIfIdle(ActionWaitHost& host);
