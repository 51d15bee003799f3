#include "agent/site_installation.h"

#include <cerrno>
#include <functional>
#include <limits>

#include "actions/custom_site_check.h"
#include "actions/site_slot.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/event_message_log.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/platform_hooks.h"
#include "agent/masthead_application.h"
#include "agent/reports/report_manager.h"
#include "agent/agent_evaluation_context.h"
#include "crypto/client/client_authentication.h"
#include "crypto/crypto_module.h"
#include "data/files/format_error.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/action_paths.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/stored_door.h"
#include "settings/client_folders.h"
#include "settings/guard_receiver.h"
#include "sites/client_directories.h"
#include "sites/content/background_evaluation.h"
#include "sites/file_list_reading.h"
#include "sites/gather/gather_hooks.h"
#include "sites/gather/operator_sites.h"
#include "sites/masthead.h"
#include "sites/masthead_signature_policy.h"
#include "sites/site.h"

namespace {

bool IsActionSiteMasthead(const Masthead& masthead) {
  return static_cast<MastheadSignerKind>(masthead.registrarKind) == MastheadSignerKind::ActionSite;
}

void SetIntervalFromMasthead(Site& site, const Masthead& masthead) {
  site.SetPublisherRepeat(static_cast<std::uint32_t>(masthead.updateInterval / 1'000'000));
}

// The bookkeeping after a site took a masthead.
void NoteSiteInstalled(Site& site, const Masthead& masthead) {
  SetIntervalFromMasthead(site, masthead);
  EvaluationManager::Instance().SetProcessingAction();
  SiteCounter::Bump(nullptr);
}

// A loaded site of one of the masthead's URLs: its location list first, then its main URL.
Site* FindLoadedSite(const Masthead& masthead) {
  std::size_t start = 0;
  const std::string& locations = masthead.siteLocation;
  while (start < locations.size()) {
    const std::size_t end = std::min(locations.find(',', start), locations.size());
    if (end > start)
      if (Site* site = SiteList::FindByURL(UText(locations.substr(start, end - start)))) return site;
    start = end + 1;
  }
  return SiteList::FindByURL(UText(MastheadSiteURL(masthead)));
}

// A run-time replacement of the action-site masthead: the client's material is loaded again
// under the new masthead when it takes it; when only the current masthead does, that one is
// copied back over the new file and read again, so the agent keeps a masthead its certificate
// works with.
void KeepClientMaterialWorking(const FileLocation& file, Masthead& masthead) {
  if (!HasClientAuthenticationMaterial()) return;
  const FileLocation& keyStorage = ClientSettings::GetKeyStoragePath();
  std::int64_t computerId = ClientSettings::GetComputerId();
  if (TryLoadClientAuthenticationMaterial(computerId, file, keyStorage)) {
    LoadClientAuthenticationMaterial(computerId, file, keyStorage);
    return;
  }
  const FileLocation& current = GetActionMastheadLocation();
  computerId = ClientSettings::GetComputerId();
  if (!TryLoadClientAuthenticationMaterial(computerId, current, keyStorage)) return;
  // The new masthead is the one an action or the installation names.
  ActionPaths::ForceCopyFile(current, file, DefaultFileRetryLog());
  Masthead working;
  if (CheckMastheadGuard(file, working, AgentEvaluationContext::Inspector())) masthead = working;
}

// Runs `install`; every failure becomes its client event and a null result, and a site the
// attempt created is deleted again.
Site* InstallReporting(Site*& created, const std::function<Site*()>& install) {
  try {
    return install();
  } catch (const FileIOError& failure) {
    // The file layer names a full disk by its class or, after its retries, by the error number.
    const int code = failure.Code();
    if (dynamic_cast<const DiskFullError*>(&failure) || dynamic_cast<const FileDiskFullError*>(&failure) ||
        code == ENOSPC || code == EDQUOT) {
      EmitDiskFullError();
    } else if (dynamic_cast<const FilePermissionError*>(&failure) || code == EACCES || code == EPERM) {
      EmitFilePermissionError();
    } else {
      EmitFileIOError();
    }
  } catch (const FormatError&) {
    EmitFormatError();
  } catch (...) {
    EmitUnexpectedError();
  }
  // The background evaluation may be walking the new site already.
  if (created) DeleteSiteSuspendingEvaluation(created);
  return nullptr;
}

// The three kinds created through a slot that `init` prepares; a loaded site of the slot's
// URL is returned unchanged.
Site* InstallThroughSlot(const FileLocation& file, const std::function<void(SiteSlot&, const Masthead&)>& init,
                         const char* logPrefix) {
  Masthead masthead;
  if (!CheckMastheadGuard(file, masthead, AgentEvaluationContext::Inspector())) return nullptr;
  Site* created = nullptr;
  return InstallReporting(created, [&]() -> Site* {
    SiteSlot slot;
    init(slot, masthead);
    const std::string url = slot.SiteURL();
    if (Site* loaded = SiteList::FindByURL(UText(url))) return loaded;
    if (logPrefix) LogMessage(UText(logPrefix + url + ")"));
    created = slot.GetOrLoad(true);
    if (!created) return nullptr;
    NoteSiteInstalled(*created, masthead);
    return created;
  });
}

// An action-site masthead taken as the deployment's: the operator list is read from it again
// and the operator sites follow, so an operator it adds or drops gains or loses a site now and
// not at the next start. A masthead without a valid list leaves no operator site.
void FollowOperatorList(const FileLocation& file, const Masthead& masthead, const std::string& baseURL) {
  LoadOperatorSetFromVuzazuVedeMasthead(TheOperatorList(), file, masthead);
  OperatorSites::Update(TheOperatorList(), file, UText(baseURL));
}

}  // namespace

bool MastheadKeysCompatible(const Site& site, const FileLocation& incoming) {
  const FileLocation list = ClientDirectories::FileListLocation(site.LocalFolder());
  return VuzazuVede::LoadMastheadAndPolicies(incoming, list, [](const char* line) { LogMessage(UText(line)); });
}

void CopyMastheadInto(const FileLocation& masthead, StoredRow row, const FileLocation& to) {
  UnixPlatform::FileReadingPath input;
  StoredDoor::OpenByPath(masthead, input);
  StoredDoor::CopyOpened(input, std::numeric_limits<std::uint64_t>::max(), row, to);
}

void CopyMastheadIntoSite(Site& site, const FileLocation& masthead) {
  const FileLocation copy = ClientDirectories::MastheadPathIn(site.LocalFolder());
  const FileLocation own = ClientDirectories::LocalMastheadFile(site.LocalFolder());
  StoredDoor::Delete(StoredRow::SiteLocalFile, copy);
  StoredDoor::Delete(StoredRow::SiteMastheadFile, own);
  CopyMastheadInto(masthead, StoredRow::SiteLocalFile, copy);
  if (!own.Exists()) CopyMastheadInto(masthead, StoredRow::SiteMastheadFile, own);
}

Site* ReplaceSiteMasthead(const FileLocation& file, bool asActionSite) {
  Masthead masthead;
  if (!CheckMastheadGuard(file, masthead, AgentEvaluationContext::Inspector())) return nullptr;
  if (!masthead.relevant) {
    EmitMastheadNotRelevant();
    return nullptr;
  }
  Site* created = nullptr;
  return InstallReporting(created, [&]() -> Site* {
    Site* site = FindLoadedSite(masthead);
    if (!site) {
      // One action site only: another action-site masthead may not add a second.
      if (ActionSiteOwner::Get() && IsActionSiteMasthead(masthead)) {
        EmitReplaceMastheadFailed();
        return nullptr;
      }
      SiteSlot slot;
      slot.InitForVuzazuVede(masthead);
      created = slot.GetOrLoad(true);
      if (!created) return nullptr;
      CopyMastheadIntoSite(*created, file);
      NoteSiteInstalled(*created, masthead);
      if (asActionSite && IsActionSiteMasthead(masthead)) {
        ApplyVuzazuVedeMasthead(masthead);
        FollowOperatorList(file, masthead, created->URL());
      }
      return created;
    }
    const bool master = site->IsMasterActionSite();
    if (master && !asActionSite) {
      KeepClientMaterialWorking(file, masthead);
      if (!ClientSettings::InstallActionMasthead(file) || !InitializeCryptoModule(file, LogCString, 65535)) {
        LogMessage(UText("ReplaceMastheadFailed"));
        return nullptr;
      }
    }
    const bool applied = asActionSite || master;
    if (applied) ApplyVuzazuVedeMasthead(masthead);
    CopyMastheadIntoSite(*site, file);
    site->SetURL(UText(MastheadSiteURL(masthead)));
    // After the URL moved with the masthead: operator sites of the old URL go and come again
    // under the new one in the same update.
    if (applied) FollowOperatorList(file, masthead, site->URL());
    NoteSiteInstalled(*site, masthead);
    return site;
  });
}

Site* OperatorSites::InstallMasthead(const FileLocation& file, UText operatorName, std::uint32_t operatorNumber) {
  return InstallThroughSlot(
      file, [&](SiteSlot& slot, const Masthead& masthead) { slot.InitForOperatorSite(masthead, operatorName, operatorNumber); },
      nullptr);
}

Site* CustomSites::AddSite(const FileLocation& file, UText tag) {
  return InstallThroughSlot(
      file, [&](SiteSlot& slot, const Masthead& masthead) { slot.InitForCustomSite(masthead, tag); },
      "Adding custom site (");
}

namespace {

class AgentCustomSiteHost : public CustomSiteHost {
 public:
  void RemoveSite(Site& site) override {
    // The server hears that the site's content is gone, as at an unsubscription; a fragment
    // that cannot be written does not keep a site that is no longer wanted.
    try {
      Reports::RemoveSite(ReportManager::Instance(), &site);
    } catch (const std::exception&) {
      LogMessage(UText("The removal of site '" + site.Name() + "' could not be recorded for the server: " +
                       DescribeCurrentException()));
    }
    BackgroundEvaluation::StopExisting();
    Site::Delete(&site);
    BackgroundEvaluation::ResetExisting();
  }
  void AddCustomSite(const FileLocation& actionMasthead, UText tag) override { CustomSites::AddSite(actionMasthead, tag); }
  void RequestEvaluationRestart() override { EvaluationManager::Instance().ReevaluateAll(); }
};

}  // namespace

void CustomSites::CheckSubscriptions() {
  AgentCustomSiteHost host;
  CheckCustomSites(host);
}

Site* MailboxSite::InstallMasthead(const FileLocation& file, std::uint64_t computerId) {
  return InstallThroughSlot(
      file, [&](SiteSlot& slot, const Masthead& masthead) { slot.InitForMailboxSite(masthead, computerId); }, nullptr);
}
