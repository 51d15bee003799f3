/*
 * Keeps the operator sites in step with an operator list and this computer's administrators, and
 * installs the mailbox site. Update works in two passes, removals before installs, so a site
 * dropped for an outdated number or URL can be installed anew in the same call. Installing and
 * clearing history go through the gather hooks, and a hook that is not filled is passed over.
 */
#include "sites/gather/operator_sites.h"

#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/server_version_gates.h"
#include "data/url/url_info.h"
#include "settings/debug_messages.h"
#include "settings/decoded_names.h"
#include "settings/settings_roots.h"
#include "settings/site_urls.h"
#include "sites/gather/gather_hooks.h"
#include "sites/masthead.h"
#include "sites/site.h"
#include "text/charset/action_masthead_path.h"
#include "platform/local_text.h"

namespace {

// Never has an operator site; compared with its case.
constexpr std::string_view kReservedOperator = "Administrator";

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& each : names)
    if (each == name) return true;
  return false;
}

void RemoveOperatorSite(Site* site, const char* reason) {
  LogSiteStatus(*site, UText(std::string("Removing operator site (") + reason + ")"));
  // The history is told first, while the site object still exists; the deletion below ends it.
  if (TheGatherHooks().removeSiteFromHistory) TheGatherHooks().removeSiteFromHistory(*site);
  DeleteSiteSuspendingEvaluation(site);
}

bool SameURL(const std::string& a, const std::string& b) {
  try {
    // A text that makes the comparison throw is compared letter for letter instead, so one
    // malformed URL does not end the whole update.
    return URLInfo::Compare(UText(a), UText(b));
  } catch (const std::exception&) {
    return a == b;
  }
}

}  // namespace

OperatorList& TheOperatorList() {
  static OperatorList list;
  return list;
}

bool LoadOperatorSetFromVuzazuVedeMasthead(OperatorList& list, const FileLocation& mastheadLocation,
                                           const Masthead& masthead) {
  OperatorList loaded;
  if (masthead.ReadOperatorList(mastheadLocation, loaded)) {
    EmitDebugMessage(UText("Valid operator set loaded from action site masthead"));
  } else {
    // Drops whatever the failed read may have left, so an invalid masthead counts as an empty
    // list. If the kept list is empty too, nothing has changed and the answer is false.
    loaded.Clear();
    EmitDebugMessage(UText("No valid operator set in action site masthead"));
  }
  if (loaded.Equals(list)) return false;
  list.Assign(loaded);
  return true;
}

std::vector<std::string> AdministratorNames() {
  std::vector<std::string> names;
  for (auto entry = ClientSettingsStore().IterateSubsection(UText("Administrators")); !entry.AtEnd(); entry.Next()) {
    UnixSetting& setting = entry.Current();
    if (setting.Exists() && !setting.IsDeleted()) names.push_back(DecodedStoredName(UText(setting.Name())));
  }
  return names;
}

namespace OperatorSites {

void Update(const OperatorList& list, const FileLocation& actionMasthead, UText baseURL) {
  const std::vector<std::string> administrators = AdministratorNames();

  // Collected before anything is removed, because a removal deletes the site whose Next() the walk
  // would still need.
  std::vector<Site*> operatorSites;
  for (Site* site = SiteList::Head(); site; site = site->Next())
    if (site->Descriptor().IsOperatorSite()) operatorSites.push_back(site);
  for (Site* site : operatorSites) {
    const std::string name = site->Descriptor().GetOperatorName().ToStdString();
    const SiteOperatorRecord& record = list.FindByDbName(name);
    const std::uint32_t number = site->Descriptor().GetOwner();
    // An unknown name comes back as the default record, recognised by its address. The number must
    // match as well: a site made for number 7 goes when the list now gives that operator 9, and
    // the second pass asks for one with 9.
    if (&record == &OperatorList::DefaultRecord() || record.dbname == kReservedOperator ||
        !Contains(administrators, name) || static_cast<std::uint32_t>(record.seq) != number) {
      RemoveOperatorSite(site, "operator no longer valid");
    } else if (!SameURL(OperatorSiteURL(baseURL, number), site->URL())) {
      RemoveOperatorSite(site, "url mismatch");
    }
  }

  // Walks the site list afresh for each name, so sites removed above count as missing.
  for (const std::string& name : administrators) {
    bool present = false;
    for (Site* site = SiteList::Head(); site && !present; site = site->Next())
      present = site->Descriptor().IsOperatorSite() && site->Descriptor().GetOperatorName().View() == name;
    if (present) continue;
    const SiteOperatorRecord& record = list.FindByDbName(name);
    if (&record == &OperatorList::DefaultRecord() || record.dbname == kReservedOperator) continue;
    LogMessage(UText("Adding operator site (" + name + ")"));
    // The answer is not looked at; a site that was not installed is still missing at the next
    // Update, which asks again.
    if (TheGatherHooks().installOperatorSite)
      TheGatherHooks().installOperatorSite(actionMasthead, UText(name), static_cast<std::uint32_t>(record.seq));
  }
}

}  // namespace OperatorSites

void CreateMailboxSite() {
  if (!ServerAndRelayAtLeastVersion8_5_862()) return;
  if (SiteList::FindMailboxSite()) return;
  bool installed = false;
  try {
    const auto& install = TheGatherHooks().installMailboxSite;
    const FileLocation masthead(LocalText::Local8BitToUTF8(UText(GetActionMastheadPath())));
    // An unfilled hook counts as a failed install.
    installed = install && install(masthead, static_cast<std::uint64_t>(ClientSettings::GetComputerId()));
  } catch (...) {
    // Any failure of the install is this line; the next call tries again.
    installed = false;
  }
  if (!installed) {
    LogMessage(UText("Error creating mailboxsite"));
    return;
  }
  LogMessage(UText("Created mailboxsite and marking to gather"));
  // Reached only after a successful install; a mailbox site that was already there returns earlier
  // and asks for no gather.
  ControlManager::Instance().gatherRequests[GatherRequest::kMailboxSite].store(true);
}
