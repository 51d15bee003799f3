#include "agent/registration/relay_queries.h"

#include <filesystem>
#include <string>

#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/relay_urls.h"
#include "agent/registration/registration_send.h"
#include "crypto/client/client_authentication.h"
#include "http/client/fetch_with_stop.h"
#include "platform/files/shared_temporary_file.h"
#include "platform/files/stored_door.h"
#include "text/strings/log_text.h"

namespace {

constexpr std::int32_t kFatalCommunicationError = 31;
// Past any genuine answer to a relay question (a few lines of text): a longer one fails the
// transfer.
constexpr std::uint64_t kMostRelayAnswerBytes = 1024 * 1024;

void LogLine(const std::string& text) { LogMessage(UText(text)); }

std::uint8_t StopCheck(int) { return StopRequestedCallback() ? 1 : 0; }

HttpResult Transfer(UText url, ZOZurevaHeaderHandler& handler, const FileLocation& target) {
  HttpClientSession session(url);
  handler.bodyLimit = kMostRelayAnswerBytes;
  handler.timeLimit = kStopRequestTimeLimit;
  FetchArguments arguments;
  arguments.responseFile = &target;
  arguments.handler = &handler;
  arguments.settings = &RelayQuerySettings();
  HttpResult result = HttpFetchWithStop(session, arguments, StopCheck);
  if (result.code == TransferStatus::SocketHung) ControlManager::Instance().RequestStop(kFatalCommunicationError);
  return result;
}

std::string CgiUrl(const URLInfo& gatherUrl, UText relay, const std::string& query) {
  return gatherUrl.Scheme().ToStdString() + "://" + relay.ToStdString() + "/" +
         ClientSettings::GetRegistrationRelayPath() + query;
}

}  // namespace

HttpConnectionSettings& RelayQuerySettings() {
  static HttpConnectionSettings settings;
  return settings;
}

void ConfigureRelayQuerySettings() {
  // The questions take the way the last registration reached the relay: the proxy it went
  // through, or none when it went direct, whatever proxy the settings name now.
  RelayQuerySettings().Configure(
      UText(ProxySettings::GetUser()), UText(ProxySettings::GetPassword()), UText(ProxySettings::GetExtraCredential()),
      UText(), UText(), UText(AutoProxy::GetServer()), AutoProxy::GetPort(),
      static_cast<std::uint8_t>(ProxySettings::GetAuthMode()),
      ClientSettings::GetSharedValues().mastheadConnectionValue, ProxySettings::GetIPCommunicationsMode());
}

HttpResult FetchFromRelay(UText url, ZOZurevaHeaderHandler& handler, UText label, const FileLocation& target,
                          bool backOffFromSsl) {
  const LentCertificateBundle lent(RelayQuerySettings(), GetClientAuthenticationMaterial());
  HttpResult result = Transfer(url, handler, target);
  // Material that demands TLS is never dropped: a clear-text retry would hand the question
  // to whoever failed the handshake.
  if (backOffFromSsl && result.code == TransferStatus::TlsUnsupported &&
      RelayQuerySettings().certificates.options.forceTLS == 0) {
    LogLine(label.ToStdString() + ": backing off from SSL, attempting in clear text");
    const CertificateBundle client = RelayQuerySettings().certificates;
    RelayQuerySettings().certificates = CertificateBundle();
    result = Transfer(url, handler, target);
    RelayQuerySettings().certificates = client;
  }
  return result;
}

bool GetRelayInfo(UText relay, const URLInfo& gatherUrl) {
  if (relay.IsEmpty()) return false;
  const std::string url = CgiUrl(gatherUrl, relay, "?RequestType=Version");
  ZOZurevaHeaderHandler handler(UText("x-vantor-zozureva-status:"), UText("x-tarnel-site-gather-url:"));
  ConfigureRelayQuerySettings();
  LogLine("GetRelayInfo: checking '" + url + "'");
  const HttpResult result = FetchFromRelay(UText(url), handler, UText("GetRelayInfo"));
  if (!result.IsSuccess() || handler.CapturedValue(0).IsEmpty()) {
    LogLine("GetRelayInfo: GetURL failed");
    return false;
  }
  const UText gather = handler.CapturedValue(1);
  if (gather.IsEmpty()) {
    LogLine("GetRelayInfo: Old Relay without control - Not Supported");
    return false;
  }
  if (!gatherUrl.Text().IsEmpty() && UTextEqualsIgnoringCase(gather, gatherUrl.Text())) {
    LogLine("GetRelayInfo: Valid Relay");
    return true;
  }
  LogLine("GetRelayInfo: Mismatched gather url");
  return false;
}

std::uint64_t GetIdOfRelay(UText relay, const URLInfo& gatherUrl) {
  if (relay.IsEmpty()) {
    LogLine("GetIdOfRelay: Empty address");
    return 0;
  }
  const std::string url = CgiUrl(gatherUrl, relay, "?RequestType=GetComputerID");
  ZOZurevaHeaderHandler handler(UText("x-vantor-zozureva-getcomputerid-result:"));
  LogLine("GetIdOfRelay: checking '" + url + "'");
  ConfigureRelayQuerySettings();
  const HttpResult result = FetchFromRelay(UText(url), handler, UText("GetIdOfRelay"));
  if (!result.IsSuccess()) {
    LogLine("GetIdOfRelay: GetURL failed");
    return 0;
  }
  const UText value = handler.CapturedValue(0);
  if (value.IsEmpty()) {
    LogLine("GetIdOfRelay: Missing computer id header");
    return 0;
  }
  LogLine("GetIdOfRelay: id = " + EscapeLogText(value).AsUText().ToStdString());
  return ParseDecimalUInt64IgnoringSpaces(value);
}

bool IsDescendant(std::uint64_t computerId, const URLInfo& relayUrl) {
  std::string url = relayUrl.Scheme().ToStdString() + "://127.0.0.1";
  if (relayUrl.HasPort()) url += ":" + std::to_string(relayUrl.Port());
  url += "/" + ClientSettings::GetRegistrationRelayPath() + "?RequestType=IsDescendant&ComputerID=" +
         std::to_string(computerId);
  LogLine("IsDescendant: checking '" + url + "'");
  ConfigureRelayQuerySettings();
  ZOZurevaHeaderHandler handler(UText("x-vantor-zozureva-isdescendant-result:"));
  const HttpResult result = FetchFromRelay(UText(url), handler, UText("IsDescendant"));
  const UText value = handler.CapturedValue(0);
  const bool answer = !value.IsEmpty() && !UTextEqualsIgnoringCase(value, UText("false"));
  if (!result.IsSuccess()) {
    LogLine("IsDescendant: GetURL failed");
    return answer;
  }
  if (value.IsEmpty()) {
    LogLine("IsDescendant: Missing descendant header");
    return false;
  }
  LogLine(answer ? "IsDescendant: returning true" : "IsDescendant: returning false");
  return answer;
}

bool DownloadsAvailable(std::uint64_t actionId, UText baseUrl, std::uint32_t* status) {
  if (baseUrl.IsEmpty()) return false;
  const std::string id = std::to_string(actionId);
  const std::string url = baseUrl.ToStdString() + "/" + id + "/0";
  ConfigureRelayQuerySettings();
  LogLine("DownloadsAvailable: checking for '" + url + "'");
  ZOZurevaHeaderHandler handler(UText("x-vantor-zozureva-status:"));
  HttpResult result;
  std::uintmax_t received = 0;
  {
    // The answer's file goes as soon as its size is known.
    const StoredScratchFile body(StoredRow::RelayQueryAnswer);
    result = FetchFromRelay(UText(url), handler, UText("DownloadsAvailable"), body.Location(), false);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(body.Location().NativePath(), error);
    received = error ? 0 : size;
  }
  const auto action = static_cast<std::int64_t>(actionId);
  if (result.IsSuccess() && received == 1) {
    EmitActionDebugMessage(action, UText("DownloadAvailable(true)"));
    LogLine("DownloadsAvailable: true (action id " + id + ")");
    return true;
  }
  if (result.responseStatus == 507) {
    if (status) *status = 11;
    LogLine("DownloadsAvailable: false (action id " + id + "); no space in the relay active downloads folder");
  } else {
    LogLine("DownloadsAvailable: false (action id " + id + ")");
  }
  EmitActionDebugMessage(action, UText("DownloadAvailable(false)"));
  return false;
}

bool NotifyActionExpiration(std::uint64_t actionId) {
  return NotifyActionExpiration(actionId, UText(ClientSettings::BuildRelayDownloadUrl().Text()));
}

bool NotifyActionExpiration(std::uint64_t actionId, UText baseUrl) {
  if (baseUrl.IsEmpty()) return false;
  const std::string id = std::to_string(actionId);
  const std::string url = baseUrl.ToStdString() + "/" + id + "/expired";
  ZOZurevaHeaderHandler handler(UText("x-vantor-zozureva-status:"));
  ConfigureRelayQuerySettings();
  // A unique scratch file in place of a fixed name in the shared temporary folder.
  SharedTemporaryFile scratch;
  const HttpResult result =
      FetchFromRelay(UText(url), handler, UText("NotifyActionExpiration"), scratch.Location(), false);
  if (result.IsSuccess())
    LogLine("NotifyActionExpiration: Notification sent for action id " + id);
  else
    LogLine("NotifyActionExpiration: Transport failed for URL '" + url + "' ; error: '" +
        result.GetText().AsUText().ToStdString() + "'");
  return true;
}

std::uint64_t ParseDecimalUInt64IgnoringSpaces(UText text) {
  std::uint64_t value = 0;
  for (const char c : text.ToStdString()) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}
