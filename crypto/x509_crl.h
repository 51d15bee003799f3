// Certificate revocation lists: owned OpenSSL X509_CRL objects made, filled, signed, checked
// and compared, the certificate that issued a list, and stacks of lists with their DER form
// `X509_CRLStack` ([1] IMPLICIT SET OF CertificateList), in which the revocation store keeps
// its lists.
#pragma once

#include <memory>
#include <string>

#include <openssl/x509.h>

#include "crypto/openssl/openssl_error.h"
#include "platform/files/file_location.h"
#include "crypto/x509_extensions.h"
#include "platform/text_range.h"

void FreeX509CRL(X509_CRL* crl);
struct X509CRLDeleter {
  void operator()(X509_CRL* crl) const { FreeX509CRL(crl); }
};
using OwnedX509CRL = std::unique_ptr<X509_CRL, X509CRLDeleter>;

void FreeX509CRLStack(STACK_OF(X509_CRL) * stack);
struct X509CRLStackDeleter {
  void operator()(STACK_OF(X509_CRL) * stack) const { FreeX509CRLStack(stack); }
};
using OwnedX509CRLStack = std::unique_ptr<STACK_OF(X509_CRL), X509CRLStackDeleter>;

OwnedX509CRL NewX509CRL();
OwnedX509CRL DuplicateX509CRL(const X509_CRL* crl);
void SetCRLIssuerName(X509_CRL* crl, const X509_NAME* name);
void SetCRLLastUpdate(X509_CRL* crl, const ASN1_TIME* time);
void SetCRLNextUpdate(X509_CRL* crl, const ASN1_TIME* time);
// The list takes the entry over and `entry` is cleared.
void AddRevokedEntry(X509_CRL* crl, X509_REVOKED*& entry);
void SortCRL(X509_CRL* crl);
void SignCRL(X509_CRL* crl, EVP_PKEY* key, const EVP_MD* digest);
void AddCRLExtension(X509_CRL* crl, X509_EXTENSION* extension);
// Removes every extension of that NID's type, keeping the others in order.
void DeleteCRLExtensionsByNID(X509_CRL* crl, int nid);
// Absent when the list is absent or has no decodable authority key identifier.
OwnedAuthorityKeyID CRLAuthorityKeyID(const X509_CRL* crl);
bool VerifyCRL(X509_CRL* crl, EVP_PKEY* key);

std::size_t X509CRLEncodedSize(const X509_CRL* crl);
void EncodeX509CRLDER(MutableUText& range, const X509_CRL* crl);
// Decodes into the list `crl` holds (a new one when empty); on failure the library has
// released that list, so `crl` is left empty.
void ReadX509CRL(UText bytes, OwnedX509CRL& crl);
// The first PEM revocation list of the file (BIO_read_filenameFailed, ReadCRLFile_Failed).
OwnedX509CRL ReadPEMCRLFile(const FileLocation& location);

namespace X509CRL {

// The certificate of the stack that issued and signed the list, borrowed; absent when none.
X509* FindIssuer(X509_CRL* crl, const STACK_OF(X509) * certificates);
// This list's lastUpdate is later than the other's.
bool IsNewerThan(const X509_CRL* crl, const X509_CRL* other);

}  // namespace X509CRL

OwnedX509CRLStack NewX509CRLStack();
OwnedX509CRLStack DuplicateX509CRLStack(const STACK_OF(X509_CRL) * stack);
std::size_t X509CRLStackEncodedSize(const STACK_OF(X509_CRL) * stack);
void EncodeX509CRLStackDER(MutableUText& range, const STACK_OF(X509_CRL) * stack);
std::string X509CRLStackToString(const STACK_OF(X509_CRL) * stack);
// As ReadX509CRL, for a whole stack.
void ReadX509CRLStack(UText bytes, OwnedX509CRLStack& stack);

namespace X509CRLStack {

// The stack takes the list over and `crl` is cleared.
void Push(STACK_OF(X509_CRL) * stack, OwnedX509CRL& crl);
// Takes that very list (not an equal one) out of the stack.
OwnedX509CRL Remove(STACK_OF(X509_CRL) * stack, X509_CRL* crl);

}  // namespace X509CRLStack
