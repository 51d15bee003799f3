#include "agent/registration/registration_send.h"

#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "crypto/client/client_authentication.h"
#include "http/client/client_certificate_refusals.h"
#include "http/client/fetch_with_stop.h"
#include "sites/content/site_status_lines.h"

namespace {

constexpr std::int32_t kFatalCommunicationError = 31;
// Past any genuine registration answer (a few lines of text): a longer one fails the transfer.
constexpr std::uint64_t kMostRegistrationAnswerBytes = 1024 * 1024;

void LogLine(const std::string& text) { LogMessage(UText(text)); }

std::uint8_t StopCheck(int) { return StopRequestedCallback() ? 1 : 0; }

}  // namespace

LentCertificateBundle::LentCertificateBundle(HttpConnectionSettings& settings, const CertificateBundle& lent)
    : settings_(settings), saved_(settings.certificates) {
  settings_.certificates = lent;
}

LentCertificateBundle::~LentCertificateBundle() { settings_.certificates = saved_; }

CertificateBundle ClientMaterialWith(std::uint8_t forceTLS, std::uint8_t clientAuthStrict, std::uint8_t clientAuth) {
  CertificateBundle material = GetClientAuthenticationMaterial();
  material.options.forceTLS = forceTLS;
  material.options.clientAuthStrict = clientAuthStrict;
  material.options.clientAuth = clientAuth;
  return material;
}

HttpResult FetchWithMaterial(const std::string& url, ZOZurevaHeaderHandler& handler, const FileLocation& target,
                             HttpConnectionSettings& settings, const CertificateBundle& material) {
  const LentCertificateBundle lent(settings, material);
  handler.bodyLimit = kMostRegistrationAnswerBytes;
  handler.timeLimit = kStopRequestTimeLimit;
  HttpClientSession session{UText(url)};
  FetchArguments arguments;
  arguments.responseFile = &target;
  arguments.handler = &handler;
  arguments.settings = &settings;
  HttpResult result = HttpFetchWithStop(session, arguments, StopCheck);
  if (result.code == TransferStatus::SocketHung) ControlManager::Instance().RequestStop(kFatalCommunicationError);
  return result;
}

bool GiveUpRefusedClientCertificate(std::uint32_t refusals) {
  ResetClientCertificateRefusals();
  if (!HasClientAuthenticationMaterial()) return false;
  LogLine("The relay refused the client certificate " + std::to_string(refusals) +
          (refusals == 1 ? " time" : " times in a row") + ": requesting a new one");
  DiscardClientCertificate(ClientSettings::GetKeyStoragePath());
  return true;
}

RegistrationTransfer SendRegistrationRequest(const std::string& requestUrl, RegisterHeaderHandler& handler,
                                             const ClearTextRetryInputs& retry, const FileLocation& target,
                                             HttpConnectionSettings& settings) {
  RegistrationTransfer transfer;
  transfer.fetchedUrl = SetURLSchemeSecure(UText(requestUrl), true);
  LogLine("RegisterOnce: Attempting secure registration with '" + transfer.fetchedUrl + "'");
  if (settings.UsesProxy())
    LogLine("RegisterOnce: Register through proxy " + settings.proxyHost.AsUText().ToStdString() + ":" +
            std::to_string(settings.proxyPort));
  const std::uint32_t refusalsBefore = ClientCertificateRefusalsInARow();
  transfer.result = FetchWithMaterial(transfer.fetchedUrl, handler, target, settings, ClientMaterialWith(1, 0, 1));
  // The relay the agent registers with is the one that must take its certificate.
  const std::uint32_t refusals = ClientCertificateRefusalsInARow();
  if (!transfer.result.IsSuccess() && refusals > refusalsBefore && GiveUpRefusedClientCertificate(refusals))
    transfer.result = FetchWithMaterial(transfer.fetchedUrl, handler, target, settings, ClientMaterialWith(1, 0, 1));
  if (transfer.result.code != TransferStatus::TlsUnsupported) return transfer;

  LogLine("RegisterOnce: Relay does not support secure registration.");
  if (!ClearTextRetryAllowed(retry)) {
    if (!retry.mastheadAllowsClearText)
      LogLine(
          "RegisterOnce: Current deployment 'x-tvk-minimum-supported-relay-level' masthead setting does not allow "
          "clear text registration.");
    else
      LogLine("RegisterOnce: Client authentication requires secure registration; not attempting in clear text.");
    transfer.rejectRelay = true;
    return transfer;
  }
  LogLine("RegisterOnce: Registration backing off from SSL, attempting in clear text");
  transfer.fetchedUrl = requestUrl;
  transfer.secure = false;
  transfer.result = FetchWithMaterial(requestUrl, handler, target, settings, CertificateBundle());
  return transfer;
}
