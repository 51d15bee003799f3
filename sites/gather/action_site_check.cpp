// The check of a new file list of an action-type site: the action site's epoch, the
// evaluation of a new version, and the action that runs from the site while its list changes.
#include <string>

#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "data/streams/message_maker.h"
#include "platform/files/file_status.h"
#include "platform/sys/small_file.h"
#include "relevance/engine/deferred_action.h"
#include "settings/debug_messages.h"
#include "settings/settings_roots.h"
#include "sites/client_directories.h"
#include "sites/content/digest_receiver.h"
#include "sites/gather/gather_hooks.h"
#include "sites/gather/site_gatherer.h"
#include "sites/site.h"
#include "sites/std_file_list.h"

namespace {

// Statuses of this check: 21 lets the running action go on, 22 reports a requested reset, 23 a
// staged action file that could not be read.
constexpr std::int32_t kActionActive = 21;
constexpr std::int32_t kClientResetting = 22;
constexpr std::int32_t kActionParsingError = 23;

constexpr UText kEpochOption{std::string_view("VuzazuVedeEpoch")};

// Case does not matter, so "AB12" and "ab12" are one epoch.
bool SameEpoch(const std::string& a, const std::string& b) {
  return (a.empty() && b.empty()) || UTextEqualsIgnoringCase(UText(a), UText(b));
}

// True when the published epoch differs from the one last seen (which is then stored); a
// failure to read either leaves things as they are.
bool EpochChanged(Site& site) {
  try {
    std::string contents;
    const FileLocation file = ChildLocation(site.GetFolder(), UText("VuzazuVedeEpoch.txt"));
    if (!ReadSmallFile(file.NativePath(), contents)) return false;
    // Only the first line counts: "7f\r\nmore" gives "7f". Without a line end, find_first_of
    // returns npos and the whole text is taken.
    const std::string epoch = contents.substr(0, contents.find_first_of("\r\n"));
    bool exists = false;
    const std::string stored = GlobalOptionsSection().GetText(kEpochOption, exists);
    if (exists && SameEpoch(epoch, stored)) return false;
    // Stored before any reset is requested, so the next check finds equal epochs and does not ask
    // again. If the write throws, the catch-all answers false and no reset starts.
    GlobalOptionsSection().SetText(kEpochOption, UText(epoch));
    // With no epoch stored before, the published one is only recorded. A stored "a" against a
    // published "b" gives true.
    return exists;
  } catch (const DeferredAction&) {
    // Rethrown ahead of the catch-all, which would otherwise turn it into "unchanged".
    throw;
  } catch (...) {
    return false;
  }
}

// The request goes out before the settings are written, so a GlobalOptionStoreError leaves it
// standing. If clearing the computer id throws, the registration count is not raised.
void StartClientReset() {
  LogMessage(UText("Action site epoch changed, starting client reset"));
  RequestClientReset();
  ControlManager::Instance().SetInitialWakeReason(17);
  try {
    ClientSettings::SetComputerId(0);
    ClientSettings::SetRegCount(ClientSettings::GetRegCount() + 1);
  } catch (const GlobalOptionStoreError&) {
    // The reset asks for a new registration anyway.
  }
}

// The plain numbers decide only when both version texts are blank. Any difference counts, so list
// version 11 against site version 12 is also true.
bool VersionDiffers(const STDFileList& list, const Site& site) {
  const ManyVersion& listMany = list.Header().sourceVersions;
  if (listMany.Trimmed().Length() == 0 && site.manyVersion.Trimmed().Length() == 0)
    return list.Header().version != site.currentVersion;
  return !ManyVersion::Equals(listMany.All(), site.manyVersion.All());
}

// Looks the action up by its file name in the list, then by comparing each entry's local path with
// the name of the action's file. Null means that both lookups failed.
const FileListEntry* FindListed(const STDFileList& list, const RunningAction& action) {
  if (const FileListEntry* entry = list.Find(action.fileName)) return entry;
  const std::string name = action.file.Name().text;
  for (std::size_t i = 0; i < list.Count(); ++i)
    if (SameStoredName(list.At(i).LocalPath(), name)) return &list.At(i);
  return nullptr;
}

// Hooks are optional; calling an empty std::function would throw.
void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

// Works in three stages: epoch, version, running action. The status and evaluateNow are separate
// answers: a changed version can set evaluateNow to true and the call can still return
// kActionActive or kActionParsingError.
TransferStatus SiteGatherer::OnNewSiteFileList(const STDFileList& list, Site& site, bool& evaluateNow) {
  evaluateNow = false;
  const TransferStatus success(TransferStatus::Success, UText(""));
  if (!site.Descriptor().IsActionSite()) return success;
  GatherHooks& hooks = TheGatherHooks();

  if (site.IsMasterActionSite()) {
    const bool reset = EpochChanged(site);
    if (reset) StartClientReset();
    Call(hooks.updateActionSiteState);
    // Leaves before the version stage, so evaluateNow stays false when a reset was requested.
    if (reset) return TransferStatus(kClientResetting, UText(""));
  }

  if (VersionDiffers(list, site)) {
    const std::string version = list.Header().sourceVersions.Trimmed().Length() != 0
                                    ? ManyVersion::Format(list.Header().sourceVersions.Trimmed()).Text().ToStdString()
                                    : std::to_string(list.Header().version);
    LogNewVuzazuVedeVersion(UText(version));
    if (ClientSettings::GetCommForceNotVuzazuvedeEvaluation()) {
      EmitDebugMessage(UText("New Vuzazuvede version received but _TVKClient_Comm_ForceNotVuzazuvedeEvaluation is "
                             "true, so keep evaluating custom and external sites"));
    } else {
      evaluateNow = true;
    }
  }

  RunningAction action;
  // Sites are compared by address, so an action running from another Site object does not hold up
  // this list.
  if (!hooks.runningAction || !hooks.runningAction(action) || action.site != &site) {
    Call(hooks.resetActionIterator);
    return success;
  }
  const FileListEntry* entry = FindListed(list, action);
  if (!entry) {
    Call(hooks.stopActiveAction);
    Call(hooks.resetActionIterator);
    return success;
  }
  const FileLocation staged = ChildLocation(site.GetFolder(), UText(entry->LocalPath()));
  // Tested before reading, so that an absent staged file counts as unchanged and not as a parsing
  // error.
  if (!ExistsWithoutFollowing(staged)) {
    // The file did not change: an action whose content item is the site's goes on over the new list.
    if (hooks.runningActionOfSite && hooks.runningActionOfSite(site)) {
      Call(hooks.setActionResumeFlag);
      return TransferStatus(kActionActive, UText(""));
    }
    Call(hooks.resetActionIterator);
    return success;
  }
  try {
    // The action's file was staged anew, so the action goes on only if its id is still found in
    // the new content.
    ActionExistsReceiver finder(action.id);
    MessageMaker::ReadFrom(staged, finder, 0);
    if (finder.found) {
      Call(hooks.setActionResumeFlag);
      return TransferStatus(kActionActive, UText(""));
    }
  } catch (const DeferredAction&) {
    throw;
  } catch (...) {
    // The new content is unknown here, so the action is neither stopped nor flagged to resume.
    return TransferStatus(kActionParsingError, UText(""));
  }
  Call(hooks.stopActiveAction);
  Call(hooks.resetActionIterator);
  return success;
}
