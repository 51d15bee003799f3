#include "agent/client_reset.h"

#include "actions/action_lifecycle.h"
#include "actions/downloads/download_manager.h"
#include "actions/measure_logger.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/server_version_gates.h"
#include "agent/core/service_run_state.h"
#include "sites/content/background_evaluation.h"
#include "sites/gather/operator_sites.h"
#include "agent/reports/property_collection.h"
#include "agent/reports/report_manager.h"
#include "agent/registration/relay_selection.h"
#include "agent/site_installation.h"
#include "crypto/client/client_authentication.h"
#include "platform/local_text.h"
#include "settings/settings_roots.h"
#include "sites/site.h"
#include "text/charset/action_masthead_path.h"

namespace {

// Clears the run-state mark again however the reset ends, when this reset set it.
class ResetMark {
 public:
  explicit ResetMark(ServiceRunState& state) : state_(state), set_(state.quietMode == 0) {
    if (set_) state_.quietMode = 1;
  }
  ~ResetMark() {
    if (set_) state_.quietMode = 0;
  }
  ResetMark(const ResetMark&) = delete;
  ResetMark& operator=(const ResetMark&) = delete;

 private:
  ServiceRunState& state_;
  bool set_;
};

const char* const kRelaySettings[] = {"__RelayServer1", "__RelayServer2", "_TVKClient_RelaySelect_TertiaryRelayList",
                                      "_TVKClient_RelaySelect_FailoverRelay",
                                      "_TVKClient_RelaySelect_FailoverRelayList"};

// The values directly under the roots of the client and sites settings, the subscriptions,
// group memberships and roles go; the relay choice too when the reset was marked at start-up.
void ResetSettings(bool atStartup) {
  UnixPlatform::UnixSettingStore& store = ClientSettingsStore();
  SettingsFile::DeleteKey(UText(store.Root()));
  SettingsFile::DeleteKey(UText(SiteSettingsStore().Root()));
  store.DeleteSubsection(UText("Administrators"));
  store.DeleteSubsection(UText("CustomSites"));
  store.DeleteSettingsWithPrefix(UText("Client"), UText("__Group_"));
  store.DeleteSettingsWithPrefix(UText("Client"), UText("__Client_Role_"));
  if (atStartup) {
    RelaySelectionTriggers::Instance().ForgetRelaySelection();
    for (const char* name : kRelaySettings) ClientSettingsSection().SetText(UText(name), UText(""));
  }
  ClientSettingsSection().Flush();
}

// The action site again from the masthead; every failure of the rebuild is swallowed.
Site* RebuildActionSite() {
  try {
    Site* site = ReplaceSiteMasthead(FileLocation(LocalText::Local8BitToUTF8(UText(GetActionMastheadPath()))), true);
    if (site) {
      site->Descriptor().Clear();
      ActionSiteOwner::Set(site);
      site->StampSchedule();
    }
    return site;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

bool ResetClient(ClientMeasureLogger* measureLogger, ServiceRunState& state) {
  ResetMark mark(state);
  LogMessage(UText("Client resetting"));
  BackgroundEvaluation::Instance().Stop();
  ClientSettings::SetFullReportNeeded(true);
  ControlManager& control = ControlManager::Instance();
  const bool atStartup = IsStartupResetPending();
  ClearClientResetRequests();
  if (atStartup) {
    // The relay connection goes, the agent counts as unregistered and no command waits.
    ResetAndCloseRelaySelection();
    RelaySelectionTriggers::Instance().ResetRegistration();
    control.ClearCommandPending();
  }
  ClientSettings::SetReportSequenceNumber(1);
  ClientSettings::SetLastFullReportSequenceNumber(1);
  ActionManager::StopActiveAction(true);
  ClientDownloadManager::Instance().ResetDownloads();
  if (measureLogger) measureLogger->Reset();

  while (Site* site = SiteList::Head()) Site::Delete(site);
  ActionSiteOwner::Set(nullptr);
  ResetSettings(atStartup);
  ReportManager::Instance().Reset();
  // The new identity answers every property afresh: no list and no saved schedule of the old one.
  PropertyCollection::Reset();
  BackgroundEvaluation::Instance();
  EvaluationManager::Instance().SetProcessingAction();

  bool result = true;
  if (!RebuildActionSite()) {
    EmitFailedToLoadVuzazuVede();
    result = false;
  } else {
    if (atStartup) {
      // The reset cleared the triggers: the reset itself is the reason to select at once.
      control.SetInitialWakeReason(14);
      RelaySelectionTriggers::Instance().SetRelaySelectReason(14);
    }
    if (RelaySupportsVersionGate()) {
      if (!HasClientAuthenticationMaterial()) {
        control.SetInitialWakeReason(16);
      } else if (ClientSettings::GetComputerId() != 0) {
        CreateMailboxSite();
      } else {
        DiscardClientCertificate(ClientSettings::GetKeyStoragePath());
        ClientSettings::SetLastRegistrationServerVersion(UText(""));
        ClientSettings::SetLastRelayVersion(UText(""));
      }
    }
  }
  BackgroundEvaluation::Instance().Reset();
  return result;
}
