// The version mark of the client certificates the system issues ("TVK Client Certificate
// Version"). Certificates without it are of the older kind, whose expiry the certificate
// checks tolerate.
#pragma once

#include <openssl/x509.h>

// The NID under which the library decodes the extension, registered once per process.
int ClientCertificateVersionExtension();
// 0 for an absent certificate, a missing extension or a negative value.
long GetClientCertificateVersion(const X509* certificate);
