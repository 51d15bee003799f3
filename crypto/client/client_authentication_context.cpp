#include "crypto/client/client_authentication_context.h"

#include <openssl/err.h>

#include "crypto/certificate_data.h"
#include "crypto/client/client_authentication.h"

bool ClientAuthenticationContext::IsAuthenticating() { return CachedAuthFlag(nullptr); }

bool ClientAuthenticationContext::HasClientCertificate() { return HasClientAuthenticationMaterial(); }

X509CertificateRecord ClientAuthenticationContext::ClientCertificate() {
  const OwnedX509 certificate = CopyClientCertificate();
  X509CertificateRecord record;
  // The empty certificate that stands for none has no encoding, so nothing to read from it.
  if (i2d_X509(certificate.get(), nullptr) <= 0) {
    ERR_clear_error();
    return record;
  }
  ParseCertificateData(record, certificate.get());
  return record;
}
