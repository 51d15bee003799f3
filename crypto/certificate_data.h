// The certificate record of the inspectors, read out of an OpenSSL certificate once: version,
// SHA-1 fingerprint, validity, serial number, subject and issuer in their one-line form, the
// algorithm names and the first common name. The x509 certificate inspector and the client's
// own certificate hand out its fields; nothing is read from the certificate afterwards.
#pragma once

#include <string>

#include <openssl/x509.h>

#include "crypto/openssl/openssl_error.h"
#include "inspectors/general/x509_certificate_record.h"

// A serial number or name that cannot be printed, an object without a name.
struct CertificateDataError : OpenSSLError {};

// A failing parse leaves `record` partly filled: the caller discards it.
void ParseCertificateData(X509CertificateRecord& record, X509* certificate);
// The name as one line ("C=US, O=O, CN=C"): RFC 2253 escaping, UTF-8 left as it is, values
// the library cannot show as "#" and the hexadecimal of their encoding.
std::string CertificateNameText(const X509_NAME* name);
// The library's long name of the object ("rsaEncryption", "sha256WithRSAEncryption").
std::string ObjectNameText(const ASN1_OBJECT* object);
