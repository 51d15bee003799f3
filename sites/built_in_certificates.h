// The certificates the agent trusts of its own: the site-authorisation roots, self-signed, and
// the action-site registrars they issued ("VuzazuVede Registrar:"), one generation per signature
// digest. The masthead and file-list policies take them as trust anchors; the client-certificate
// and fast-question checks compare candidates with them. Made once, on first use, from the
// build's certificates; every getter hands out a reference of its own.
#pragma once

#include <string>

#include <openssl/x509.h>

#include "crypto/pkcs7_message_set.h"
#include "crypto/x509_certificate.h"

// A certificate of the build's PEM texts; the library's failure when it does not decode.
OwnedX509 CertificateFromPEMText(const std::string& pem);

OwnedX509 BuiltInRootSha256();
OwnedX509 BuiltInRootSha384();
OwnedX509 BuiltInRegistrarSha1();
OwnedX509 BuiltInRegistrarSha256();
OwnedX509 BuiltInRegistrarSha384();

namespace X509Certificate {

// Equal to the built-in root of the certificate's own signature digest (SHA-256 or SHA-384);
// false for any other digest and for an absent certificate.
bool IsBuiltInRoot(const X509* certificate);
bool IsBuiltInRegistrarSha1(const X509* certificate);
bool IsBuiltInRegistrarSha256(const X509* certificate);
bool IsBuiltInRegistrarSha384(const X509* certificate);

}  // namespace X509Certificate

// Whether an authorised chain of the set has the built-in registrar of that digest (NID_sha1,
// NID_sha256 or NID_sha384) second from its end; false for any other digest.
bool HasBuiltInRegistrar(const PKCS7MessageSet& set, int digestNid);
