#include "agent/masthead_application.h"

#include "actions/site_slot.h"
#include "agent/agent_records.h"
#include "agent/core/client_log.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_urls.h"
#include "agent/https_server_worker.h"
#include "agent/peers/ombrel.h"
#include "agent/query_manager_configuration.h"
#include "http/client/client_tls.h"
#include "http/server/tls_parameters.h"
#include "platform/local_text.h"
#include "settings/settings_roots.h"
#include "sites/masthead.h"
#include "text/charset/client_transcode.h"
#include "text/strings/encoding_names.h"

namespace {

std::string SettingText(const char* name) {
  bool exists = false;
  return ClientSettingsSection().GetText(UText(name), exists);
}

// The precedence the start-up took (ChooseEncodingName): a restart that a change here asks for
// starts an agent that wants nothing else.
std::string Named(const char* own, const std::string& declared) {
  const ChosenEncodingName chosen =
      ChooseEncodingName(own, SettingText(own), SettingText("_TVKClient_DeploymentEncoding_IANAName"),
                         LocalText::Local8BitToUTF8(UText(declared)));
  return chosen.name.empty() ? LocalTextEncodingName() : chosen.name;
}

// A name no converter opens, or whose converter does not keep ASCII as ASCII, is set aside at
// start, the encoding being UTF-8: wanting it again is no change.
std::string Wanted(const char* own, const std::string& declared) {
  std::string name = Named(own, declared);
  if (!KeepsASCIIAsASCII(name)) name = "UTF-8";
  return name;
}

// Logs and schedules the restart when the wanted encoding is not the one in use.
void CheckEncoding(const char* kind, const std::string& wanted, const std::string& inUse, bool declared) {
  if (CompareTextEncodingNames(IANANamedTextEncoding(UText(wanted)), IANANamedTextEncoding(UText(inUse)))) return;
  if (!declared) {
    LogMessage(UText(std::string("Detected Masthead ") + kind + " Encoding empty. Returning to " + wanted +
                     ". Scheduling restart"));
  } else {
    LogMessage(UText(std::string("Detected Masthead ") + kind + " Encoding change from " + inUse + " to " + wanted +
                     ". Scheduling restart"));
  }
  ClientSettings::GetSharedValues().mastheadEncodingChanged = true;
}

}  // namespace

std::string WantedContentEncoding(const Masthead& masthead) {
  return Wanted("_TVKClient_QvfEncoding_IANAName", masthead.contentCharacterSet);
}

std::string WantedReportEncoding(const Masthead& masthead) {
  return Wanted("_TVKClient_ReportEncoding_IANAName", masthead.reportCharacterSet);
}

void ApplyMastheadConnectionValues(const Masthead& masthead) {
  ClientSettings::GetSharedValues().mastheadConnectionValue = masthead.requiresTls13 ? 1 : 0;
  // Every TLS connection the agent opens from now on, whoever builds its settings.
  SetDeploymentTlsVersionStep(masthead.requiresTls13 ? 1 : 0);
  // The agent's HTTPS server offers the deployment's ciphers (its default without a list).
  CipherListSetting::Instance().Set(UText(masthead.tlsCiphers));
}

void ApplyVuzazuVedeMasthead(const Masthead& masthead) {
  ControlManager& control = ControlManager::Instance();
  if (!masthead.minimumClientLevel.empty()) control.SetVersionFromText(UText(masthead.minimumClientLevel));
  if (!masthead.minimumRelayLevel.empty()) control.SetSecondVersionFromText(UText(masthead.minimumRelayLevel));
  // The masthead's own URL names the server: relay selection falls back on it, and the relay
  // URLs take their scheme and port from it.
  ClientSettings::SetServerFromUrl(UText(MastheadSiteURL(masthead)));
  ClientSettings::SetMastheadReportUrl(UText(masthead.reportUrl));
  // The gather and action fallbacks are the mirror services, which take the site URL as a
  // query argument; the site's own gather URL is no such service.
  ClientSettings::SetMastheadGatherUrl(UText(masthead.mirrorGatherUrl));
  ClientSettings::SetMastheadActionUrl(UText(masthead.mirrorDownloadUrl));
  ClientSettings::SetMastheadFallbackRelay(UText(masthead.fallbackServer));
  ClientSettings::SetActionLockController(UText(masthead.actionLockController));
  ClientSettings::SetMastheadLockDefault(UText(masthead.actionLockInitial));
  // An agent with no lock state yet keeps the lock of its older settings, or else starts with
  // the deployment's initial lock; a stored state is never replaced.
  ClientSettings::MigrateLockState();
  ClientSettings::ApplyMastheadLockDefault(ClockShiftTracker::Instance().ApparentServerTime());
  // Each correction of the server time clears a lock whose end it has passed.
  TheControlHooks().checkLockStateTime = ClientSettings::CheckLockStateTime;
  SetPendingSigningDigests(masthead);
  ApplyMastheadConnectionValues(masthead);
  // Peer datagrams carry and compare the deployment of the masthead now in force.
  TheOmbrel().SetDeploymentId(masthead.deploymentId);

  CheckEncoding("QVF", WantedContentEncoding(masthead), ClientTranscode::Instance().QvfEncodingName(),
                !masthead.contentCharacterSet.empty());
  CheckEncoding("Report", WantedReportEncoding(masthead), ClientTranscode::Instance().ReportEncodingName(),
                !masthead.reportCharacterSet.empty());

  // A masthead replaced while the agent runs: the query manager checks the next fast query
  // against the new signers, and the HTTPS server serves with the new TLS floor and ciphers, as
  // soon as the next pass configures them again (at start-up neither exists yet).
  PauseQueryManager(1);
  PauseHttpsServer();
}
