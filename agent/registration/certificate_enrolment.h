// The agent's client certificate from the server, through its relay: the key exchange (a new
// key pair and certificate request posted, the certificates of the answer installed) and the
// refresh (a new certificate for the held key, asked with the current one presented). The new
// set is verified and loaded as the agent's client authentication material; when any step
// fails, the key storage folder is put back as it was before the exchange. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "http/client/client_request_headers.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/file_location.h"

// The request file's identifier block: "-----BEGIN IDENTIFIER-----", the computer id and the
// host name lines, and "-----END IDENTIFIER-----" without a final line break.
std::string CertificateRequestIdentifier(std::int64_t computerId);

// The exchange URL: the relay's base URL with its path replaced by `component` and the pairs
// (form-encoded) appended to its query, or replacing it when `replaceQuery`.
std::string EnrolmentUrl(const std::string& relayBaseUrl, const char* component,
                         const std::vector<std::pair<std::string, std::string>>& pairs, bool replaceQuery);

// Writes the answer's blocks to the three temporary files (the third only when present);
// CertVerifyError when the first or second is missing or any begun block does not end.
void SplitCertificateAnswer(const std::string& answer, const FileLocation& certificate, const FileLocation& ca,
                            const FileLocation& customRoot);

bool SendCertificateRequest(std::int64_t& computerId, const FileLocation& masthead, const FileLocation& keyStorage,
                            HttpConnectionSettings& settings, bool automatic, bool hadMaterial,
                            const std::string& relayBaseUrl, std::string& message);

bool RequestClientCertificate(std::int64_t& computerId, const FileLocation& masthead, const FileLocation& keyStorage,
                              HttpConnectionSettings& settings, bool manual, const std::string& relayBaseUrl,
                              std::string& message, bool skipNotification);

// Installs the answer of an exchange; every failure is caught and gives false. The answer's
// custom root is taken only when `relayVerified` (the relay that answered presented a
// certificate of the deployment) or when the root itself verifies against the deployment's
// store; otherwise it is dropped and the certificate must verify without it.
bool InstallCertificateResponse(std::int64_t& computerId, const FileLocation& keyStorage,
                                const FileLocation& masthead, std::string& message, bool keyExchange,
                                bool hadMaterial, bool relayVerified);

// The command-line exchanges: once for each proxy route of the relay URL until one succeeds,
// authenticating to the relay as `user`.
bool RunCertificateRequestExchange(std::int64_t& computerId, const FileLocation& masthead,
                                   const FileLocation& keyStorage, const std::string& relayBaseUrl,
                                   const std::string& user, const std::string& password, std::string& message);
bool RequestClientCertificateViaRelays(std::int64_t& computerId, const FileLocation& masthead,
                                       const FileLocation& keyStorage, const std::string& relayBaseUrl,
                                       const std::string& user, const std::string& password, std::string& message);

// Tells the relay service on this computer that the client certificate was refreshed.
class RefreshRelayCertificateNotificationHeaderHandler final : public ZOZurevaHeaderHandler {
 public:
  RefreshRelayCertificateNotificationHeaderHandler() : ZOZurevaHeaderHandler(UText("x-vantor-zozureva-status:")) {}
  void WriteRequestHeaders(AutoUString<UTF8>& request) override;
};
