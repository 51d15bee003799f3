// What the gather pass, the operator-site update and the action-site file-list check need of
// the parts of the agent built above site gathering: the action manager and its history,
// the user interface's tag notices, the evaluation context's action-site state and the
// installation of sites from mastheads. The agent program and the action manager fill the
// fields at start-up; a null field answers as if its part had nothing to say.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "sites/content/notation_holder.h"

class SlotCensus;

class Site;

// The action that runs now, as the action manager knows it.
struct RunningAction {
  std::uint64_t id = 0;
  // The site it belongs to, and the name and location of its content file.
  Site* site = nullptr;
  std::string fileName;
  FileLocation file;
};

struct GatherHooks {
  // False (nothing runs) when null.
  std::function<bool(RunningAction& action)> runningAction;
  std::function<void()> stopActiveAction;
  // True when an action runs and the site owns its content item (false when null).
  std::function<bool(const Site& site)> runningActionOfSite;
  std::function<void()> setActionResumeFlag;
  // The action list's walk starts over.
  std::function<void()> resetActionIterator;
  // The action history ends the site's actions and drops their records.
  std::function<void(Site& site)> removeSiteFromHistory;
  // The site's content-item tags go to the user interface.
  std::function<void(Site& site)> notifyUISiteTags;
  // Told of every new action of an action-type site that a gather brings.
  NotationHolder::RemainingCallback actionFileNotification;
  // The master action site has a new file list, its files staged in its "Get" folder (the
  // report code keeps the property results whose definitions did not change).
  std::function<void()> updateActionSiteState;
  // True when the site was installed; either may raise.
  std::function<bool(const FileLocation& masthead, UText operatorName, std::uint32_t operatorNumber)>
      installOperatorSite;
  std::function<bool(const FileLocation& masthead, std::uint64_t computerId)> installMailboxSite;
};

GatherHooks& TheGatherHooks();
// The table's members, each by name with whether it is filled.
void CensusOfGatherHooks(SlotCensus& census);

// Deletes a site with the background evaluation, when there is one, suspended around it (one is
// not made for this: making one drops every unmarked site).
void DeleteSiteSuspendingEvaluation(Site* site);
