#include "agent/registration/registration_send.h"

#include "agent/core/client_log.h"
#include "agent/registration/relay_queries.h"
#include "sites/content/site_status_lines.h"

namespace {

void LogLine(const std::string& text) { LogMessage(UText(text)); }

}  // namespace

RegistrationTransfer SendRegistrationRequest(const std::string& requestUrl, RegisterHeaderHandler& handler,
                                             const ClearTextRetryInputs& retry, const FileLocation& target) {
  RegistrationTransfer transfer;
  transfer.fetchedUrl = SetURLSchemeSecure(UText(requestUrl), true);
  LogLine("RegisterOnce: Attempting secure registration with '" + transfer.fetchedUrl + "'");
  transfer.result = FetchFromRelay(UText(transfer.fetchedUrl), handler, UText("RegisterOnce"), target, false);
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
  transfer.result = FetchFromRelay(UText(requestUrl), handler, UText("RegisterOnce"), target, false);
  return transfer;
}
