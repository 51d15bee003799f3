// The masthead check reports each refusal as the client status the console shows for it; the
// slot derives the site's URL and folder name from the masthead and the slot's kind, and
// creates the site only when no loaded site has that URL.
#include "actions/site_slot.h"

#include "actions/custom_site_url.h"
#include "agent/core/client_state.h"
#include "agent/core/event_message_log.h"
#include "crypto/pkcs7_message_set.h"
#include "settings/debug_messages.h"
#include "settings/guard_receiver.h"
#include "settings/site_urls.h"
#include "sites/client_cpu_budget.h"
#include "sites/masthead.h"
#include "sites/masthead_signature_policy.h"
#include "sites/site.h"
#include "sites/site_data_list.h"

bool CheckMastheadGuard(const FileLocation& file, Masthead& masthead, InspectorContext* guardContext) {
  try {
    if (guardContext) {
      GuardReceiver guard(guardContext);
      masthead.Parse(file, file, guard);
    } else {
      GuardReceiverBase guard;
      masthead.Parse(file, file, guard);
    }
  } catch (const NoAuthorizedSignature& refused) {
    EmitMastheadInvalidSignature(refused.GetMessage());
    return false;
  } catch (...) {
    // InvalidMastheadError and every other failure to read it.
    EmitMastheadLoadFailure();
    return false;
  }
  if (masthead.loadState != MastheadLoadState::Loaded) {
    EmitMastheadIncompatible();
    return false;
  }
  switch (static_cast<MastheadSignerKind>(masthead.registrarKind)) {
    case MastheadSignerKind::None:
      EmitMastheadIncompatible();
      return false;
    case MastheadSignerKind::MastrelSite:
      // A relay's own masthead: its signer may not publish a site.
      EmitMastheadInvalidSignatureStatus();
      return false;
    case MastheadSignerKind::ActionSite:
      break;
  }
  if (!MastheadSiteURL(masthead).empty()) return true;
  EmitMastheadIncompatible();
  return false;
}

std::string MastheadSiteURL(const Masthead& masthead) {
  if (!masthead.gatherUrl.empty()) return masthead.gatherUrl;
  return masthead.siteLocation.substr(0, masthead.siteLocation.find(','));
}

void SiteSlot::Init(const Masthead& masthead) {
  masthead_ = &masthead;
  site_ = nullptr;
  operatorName_.clear();
  operatorNumber_ = 0;
  customSiteName_.clear();
  mailbox_ = false;
  mailboxKey_ = 0;
}

void SiteSlot::InitForVuzazuVede(const Masthead& masthead) { Init(masthead); }

void SiteSlot::InitForMailboxSite(const Masthead& masthead, std::uint64_t mailboxKey) {
  Init(masthead);
  mailbox_ = true;
  mailboxKey_ = mailboxKey;
}

void SiteSlot::InitForCustomSite(const Masthead& masthead, UText customSiteName) {
  Init(masthead);
  customSiteName_ = customSiteName.ToStdString();
}

void SiteSlot::InitForOperatorSite(const Masthead& masthead, UText operatorName, std::uint32_t operatorNumber) {
  Init(masthead);
  operatorName_ = operatorName.ToStdString();
  operatorNumber_ = operatorNumber;
}

std::string SiteSlot::SiteURL() const {
  const std::string base = MastheadSiteURL(*masthead_);
  if (mailbox_) return MailboxSiteURL(UText(base), mailboxKey_);
  if (!customSiteName_.empty()) return ParseVuzazuvedeURL(UText(base), UText(customSiteName_));
  if (!operatorName_.empty()) return OperatorSiteURL(UText(base), operatorNumber_);
  return base;
}

std::string SiteSlot::FolderName() const {
  if (!operatorName_.empty()) return "opsite" + std::to_string(operatorNumber_);
  if (!customSiteName_.empty()) return customSiteName_;
  if (mailbox_) return "mailboxsite";
  return SiteDataList::MakeUniqueName(UText(MastheadSiteURL(*masthead_)), UText(masthead_->siteName));
}

Site* SiteSlot::GetOrLoad(bool reportIfNew) {
  if (site_) return site_;
  ClientCpuBudget::Check();
  site_ = CreateSiteIfAbsent(reportIfNew);
  if (site_) site_->SaveLogged();
  return site_;
}

Site* SiteSlot::CreateSiteIfAbsent(bool reportIfNew) {
  const std::string url = SiteURL();
  if (SiteList::FindByURL(UText(url))) return nullptr;
  CreateSite(UText(url), reportIfNew);
  return SiteList::FindByURL(UText(url));
}

void SiteSlot::CreateSite(UText url, bool reportIfNew) {
  SiteDescriptor descriptor;
  const bool actionSite = static_cast<MastheadSignerKind>(masthead_->registrarKind) == MastheadSignerKind::ActionSite;
  descriptor.Init(actionSite, operatorNumber_, UText(operatorName_), UText(customSiteName_), mailbox_);
  const std::string folder = FolderName();
  Site* site = NewSite(descriptor, url, UText(folder), UText(masthead_->sender));
  if (!site) return;
  site->registrarKind = masthead_->registrarKind;
  if (reportIfNew && site->FolderWasMissing()) {
    ClientSettings::SetFullReportNeeded(true);
    EmitDebugMessage(UText("Sending full report as creating directory for site: " + folder));
  }
}
