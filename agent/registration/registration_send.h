// Sending the registration GET: over TLS first, and in clear text once more only where the
// deployment and the agent allow it.
#pragma once

#include <string>

#include "agent/registration/register_header_handler.h"
#include "agent/registration/registration_answer.h"
#include "crypto/transfer_status.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/file_location.h"

// The settings' bundle replaced for one exchange and put back however it ends.
class LentCertificateBundle {
 public:
  LentCertificateBundle(HttpConnectionSettings& settings, const CertificateBundle& lent);
  ~LentCertificateBundle();
  LentCertificateBundle(const LentCertificateBundle&) = delete;
  LentCertificateBundle& operator=(const LentCertificateBundle&) = delete;

 private:
  HttpConnectionSettings& settings_;
  CertificateBundle saved_;
};

// The agent's client material with these connection bytes.
CertificateBundle ClientMaterialWith(std::uint8_t forceTLS, std::uint8_t clientAuthStrict, std::uint8_t clientAuth);

// One GET with `material` lent to `settings` and the control manager's stop check; a hung
// socket asks the agent to stop (reason 31). An empty `target` discards the body.
HttpResult FetchWithMaterial(const std::string& url, ZOZurevaHeaderHandler& handler, const FileLocation& target,
                             HttpConnectionSettings& settings, const CertificateBundle& material);

// The relay turned the installed client certificate down: the agent gives the material up (it
// enrols anew at the registration that follows) and says so. False, doing nothing, when it
// holds no material.
bool GiveUpRefusedClientCertificate(std::uint32_t refusals);

struct RegistrationTransfer {
  HttpResult result;
  std::string fetchedUrl;
  bool secure = true;        // false when the answer came through the clear-text retry
  bool rejectRelay = false;  // TLS refused and clear text not allowed
};

// `requestUrl` carries the query; the body goes to `target`. The client material is lent to
// `settings` for the exchange (the clear-text retry goes without it) and the settings' own
// bundle is back afterwards. A relay that refuses the certificate the agent presented is asked
// again at once without it. A hung socket asks the agent to stop (reason 31).
RegistrationTransfer SendRegistrationRequest(const std::string& requestUrl, RegisterHeaderHandler& handler,
                                             const ClearTextRetryInputs& retry, const FileLocation& target,
                                             HttpConnectionSettings& settings);
