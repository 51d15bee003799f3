#include "agent/registration/key_exchange.h"

#include <exception>

#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_urls.h"
#include "agent/core/server_version_gates.h"
#include "agent/registration/certificate_enrolment.h"
#include "agent/registration/registration_hooks.h"
#include "agent/registration/registration_send.h"
#include "crypto/certificate_files.h"
#include "crypto/client/client_authentication.h"
#include "crypto/pkcs7_message_set.h"
#include "data/url/url_builder.h"
#include "relevance/datetime/short_texts.h"
#include "settings/client_folders.h"
#include "settings/debug_messages.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "sites/masthead_reading.h"
#include "text/charset/text_file.h"

namespace {

KeyExchangeClock clockFunction = SystemTimeMicroseconds;

void LogLine(const std::string& text) { LogMessage(UText(text)); }

std::string Interval(std::int64_t microseconds) { return FormatTimeIntervalIntoShortText(microseconds).ToStdString(); }

std::string RelayBaseUrl() { return ClientSettings::BuildRelayDownloadUrl().Text(); }

}  // namespace

void SetKeyExchangeClock(KeyExchangeClock clock) { clockFunction = clock ? clock : SystemTimeMicroseconds; }

MastheadCertificateSettings ReadMastheadCertificateSettings(const FileLocation& masthead) {
  MastheadCertificateSettings settings;
  try {
    const std::string text = ReadFileAsStdString(masthead);
    MastheadHeaderSet headers;
    PKCS7MessageSet set;
    ParseAcceptedMasthead(UText(text), headers, set);
    settings.maxValidity = headers.clientCertificateMaxValidity;
    settings.refreshBefore = headers.clientCertificateRefreshBefore;
    settings.useCustomCa = headers.useCustomCa != 0;
  } catch (const std::exception& error) {
    EmitDebugMessage(UText(std::string("ReadMastheadCertificateSettings: ") + error.what()));
    settings = MastheadCertificateSettings();
  }
  return settings;
}

bool QueryRelayChainVersion(HttpConnectionSettings& settings, const std::string& version,
                            std::optional<bool> useCustomCa) {
  const LentCertificateBundle lent(settings, ClientMaterialWith(1, 0, 1));
  ZOZurevaHeaderHandler handler(UText("x-vantor-zozureva-status:"));
  URLBuilder url{UText(RelayBaseUrl())};
  URLPathEncoder path(url.Path() ? url.Path()->AsUText() : UText(), &url);
  path.AppendSegment(UText("relay-chain-version"));
  path.Commit();
  URLQueryEncoder query(&url);
  query.AppendPair(UText("Version"), query.EncodeFormValue(UText(version)).AsUText());
  if (useCustomCa) query.AppendPair(UText("UseCustomClientCA"), UText(*useCustomCa ? "1" : "0"));
  query.Commit();
  const HttpResult result = FetchWithMaterial(url.Compose().AsUText().ToStdString(), handler, FileLocation(), settings,
                                              settings.certificates);
  const std::string status = handler.CapturedValue(0).ToStdString();
  if (!result.IsSuccess() || status.empty() || status.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const auto first = status.find_first_not_of('0');
  return first != std::string::npos && status.substr(first) == "1";
}

bool CustomCaRefreshAllowed(HttpConnectionSettings& settings, std::optional<bool> useCustomCa) {
  if (QueryRelayChainVersion(settings, "11.0.4.0", useCustomCa)) {
    LogLine("Custom CA installed, refreshing certificate now.");
    return true;
  }
  EmitDebugMessage(UText(
      "The Client certificate should be updated because a custom CA is installed, but the current relay chain is not "
      "fully upgraded."));
  return false;
}

bool ValidityChangeAllowed(HttpConnectionSettings& settings, std::int64_t certificateValidity,
                           std::int64_t mastheadValidity) {
  if (QueryRelayChainVersion(settings, "10.0.7.3", std::nullopt)) {
    LogLine("The current Client certificate validity (" + Interval(certificateValidity) +
            ") does not match the value specified in the masthead (" + Interval(mastheadValidity) +
            "), starting the certificate update process now");
    return true;
  }
  EmitDebugMessage(UText(
      "The Client certificate should be updated with a new one of different validity, but the current relay chain is "
      "not fully upgraded."));
  return false;
}

bool HostnameChangeAllowed(HttpConnectionSettings& settings, const std::string& oldName, const std::string& newName) {
  if (QueryRelayChainVersion(settings, "11.0.3.3", std::nullopt)) {
    if (oldName.empty())
      LogLine(
          "The current Client certificate does not contain the subject alternative name extension, refreshing "
          "certificate now.");
    else
      LogLine("Client hostname changed from " + oldName + " to " + newName + ", refreshing certificate now.");
    return true;
  }
  EmitDebugMessage(UText(
      "The Client certificate should be updated because Client hostname changed, but the current relay chain is not "
      "fully upgraded."));
  return false;
}

bool CertificateRefreshNeeded(HttpConnectionSettings& settings) {
  const MastheadCertificateSettings masthead = ReadMastheadCertificateSettings(GetActionMastheadLocation());
  const bool underCustomCa = ClientCertificateExtensionFlag();
  if (masthead.useCustomCa && !underCustomCa) {
    if (CustomCaRefreshAllowed(settings, true)) return true;
  } else if (!masthead.useCustomCa && underCustomCa) {
    LogLine("Custom CA uninstalled, refreshing certificate now.");
    return true;
  }
  if (ServerAtLeastVersion11() && CheckClientCertificateTrust()) return true;
  if (masthead.maxValidity != 0) {
    const std::int64_t validity = ClientCertificateValidityLength();
    if (validity != masthead.maxValidity) return ValidityChangeAllowed(settings, validity, masthead.maxValidity);
    const std::int64_t remaining = ClientCertificateNotAfter() - clockFunction();
    if (remaining <= masthead.refreshBefore) {
      LogLine("Client Certificate expires in " + Interval(remaining) + ", refreshing it now.");
      return true;
    }
  }
  const std::string newName = HostNameInfo().name.AsUText().ToStdString();
  const std::string oldName = ClientCertificateAltNames();
  if (oldName == newName) return false;
  return HostnameChangeAllowed(settings, oldName, newName);
}

void AutomaticKeyExchange(std::uint64_t computerId, HttpConnectionSettings& settings, bool idChanged) {
  const bool hasMaterial = HasClientAuthenticationMaterial();
  if (!RelaySupportsVersionGate()) {
    LogLine("Server and/or Relay is not AuthenticationCompatible");
  } else {
    std::int64_t id = static_cast<std::int64_t>(computerId);
    std::string message;
    if (idChanged || !hasMaterial) {
      if (SendCertificateRequest(id, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(), settings, true,
                                 hasMaterial, RelayBaseUrl(), message)) {
        LogLine("Completed automatic client authentication key exchange.");
      } else {
        LogLine("Failed automatic client authentication key exchange" +
                (message.empty() ? std::string() : " with server message: " + message));
        if (id == 0) {
          LogLine("Resetting computer ID");
          ClientSettings::SetComputerId(0);
          RequestClientReset();
        }
      }
    } else if (CertificateRefreshNeeded(settings)) {
      if (RequestClientCertificate(id, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(), settings,
                                   false, RelayBaseUrl(), message, false))
        LogLine("Completed Client certificate update.");
      else
        LogLine("Failed Client certificate update" + (message.empty() ? std::string() : ": " + message));
    }
    if (HasClientAuthenticationMaterial()) {
      LogLine("Client has an AuthenticationCertificate");
      if (TheRegistrationHooks().createMailboxSite) TheRegistrationHooks().createMailboxSite();
      if (ClientCertificateExtensionFlag()) LogLine("Client is using Custom CA");
    }
  }
  const bool inUse = ClientSettings::GetSharedValues().automaticKeyExchange && HasClientAuthenticationMaterial();
  CachedAuthFlag(&inUse);
}

void InstallKeyExchangeHook() {
  TheRegistrationHooks().automaticKeyExchange = [](std::uint64_t& computerId, HttpConnectionSettings& settings,
                                                   bool idChanged) {
    AutomaticKeyExchange(computerId, settings, idChanged);
  };
}
