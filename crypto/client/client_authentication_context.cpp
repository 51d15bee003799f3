#include "crypto/client/client_authentication_context.h"

#include "crypto/certificate_data.h"
#include "crypto/client/client_authentication.h"

bool ClientAuthenticationContext::IsAuthenticating() { return CachedAuthFlag(nullptr); }

bool ClientAuthenticationContext::HasClientCertificate() { return HasClientAuthenticationMaterial(); }

X509CertificateRecord ClientAuthenticationContext::ClientCertificate() {
  const OwnedX509 certificate = CopyClientCertificate();
  X509CertificateRecord record;
  ParseCertificateData(record, certificate.get());
  return record;
}
