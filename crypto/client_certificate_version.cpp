/*
 * Registers the extension on first use and reads a certificate's version through the NID that
 * registration yields.
 */
#include "crypto/client_certificate_version.h"

#include "crypto/system_object_ids.h"
#include "crypto/x509_extensions.h"

int ClientCertificateVersionExtension() {
  // Static, so the address handed to registration stays valid afterwards.
  static X509V3_EXT_METHOD method = IntegerExtensionMethod(TVKClientCertificateVersionObjectId());
  static const int nid = RegisterX509ExtensionType(&method);
  return nid;
}

long GetClientCertificateVersion(const X509* certificate) {
  if (!certificate) return 0;
  return static_cast<long>(ReadIntegerExtension(certificate, ClientCertificateVersionExtension()));
}
