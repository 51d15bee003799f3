// X.509 extensions and authority key identifiers: owned X509_EXTENSION and AUTHORITY_KEYID
// objects, the registration of extension types of the system's own, the key-usage,
// authority-key-identifier and subject-alternative-name extensions the agent puts into the
// certificates and requests it makes, and adding an extension to a certificate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/x509v3.h>

#include "crypto/openssl/openssl_error.h"

void FreeX509Extension(X509_EXTENSION* extension);
struct X509ExtensionDeleter {
  void operator()(X509_EXTENSION* extension) const { FreeX509Extension(extension); }
};
using OwnedX509Extension = std::unique_ptr<X509_EXTENSION, X509ExtensionDeleter>;

void FreeAuthorityKeyID(AUTHORITY_KEYID* identifier);
struct AuthorityKeyIDDeleter {
  void operator()(AUTHORITY_KEYID* identifier) const { FreeAuthorityKeyID(identifier); }
};
using OwnedAuthorityKeyID = std::unique_ptr<AUTHORITY_KEYID, AuthorityKeyIDDeleter>;

// Adds the method to the library's extension table (which keeps it); returns its NID.
int RegisterX509ExtensionType(X509V3_EXT_METHOD* method);
OwnedX509Extension DuplicateX509Extension(const X509_EXTENSION* extension);
// Encodes `value`, the internal form of the extension type of `nid`.
OwnedX509Extension MakeX509Extension(int nid, bool critical, void* value);
OwnedX509Extension MakeAuthorityKeyIDExtension(AUTHORITY_KEYID* identifier);
// Bit n of the mask stands for key-usage bit n (0 digitalSignature ... 8 decipherOnly).
OwnedX509Extension MakeKeyUsageExtension(std::uint32_t mask);
// A subjectAltName with one DNS name per text, in order.
OwnedX509Extension MakeSubjectAltNameExtension(const std::string& name);
OwnedX509Extension MakeSubjectAltNamesExtension(const std::vector<std::string>& names);
// The certificate keeps a copy.
void AddX509Extension(X509* certificate, X509_EXTENSION* extension);

OwnedAuthorityKeyID NewAuthorityKeyID();
// Its key identifier is a copy of the issuer's subject key identifier.
OwnedAuthorityKeyID MakeAuthorityKeyID(X509* issuer);
