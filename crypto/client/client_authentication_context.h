// The agent's authentication facet of the evaluation context: what the client inspectors learn
// of the client certificate, answered from the process-wide authentication material. It holds
// nothing of its own.
#pragma once

#include "inspectors/agent/client_context.h"

class ClientAuthenticationContext : public AuthenticationContext {
 public:
  // As the last registration recorded it (false before the first).
  bool IsAuthenticating() override;
  // Main thread only.
  bool HasClientCertificate() override;
  // The record of a copy of the client certificate; of an empty certificate when none is held.
  X509CertificateRecord ClientCertificate() override;
};
