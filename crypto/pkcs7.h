// PKCS#7 structures (signed and enveloped data) owned by scope: making and filling them,
// their DER form, streaming content through the system's readers and writers, and the check
// of one signer's signature. Which signers are accepted is decided by the message set.
#pragma once

#include <memory>
#include <string>

#include <openssl/pkcs7.h>

#include "crypto/openssl/bio.h"
#include "crypto/openssl/openssl_error.h"
#include "crypto/x509_stack.h"

class DataReader;
class DataReceiver;

void FreePKCS7(PKCS7* p7);
struct PKCS7Deleter {
  void operator()(PKCS7* p7) const { FreePKCS7(p7); }
};
using OwnedPKCS7 = std::unique_ptr<PKCS7, PKCS7Deleter>;

OwnedPKCS7 NewPKCS7();
OwnedPKCS7 DuplicatePKCS7(PKCS7* p7);
void PKCS7SetType(PKCS7* p7, int contentTypeNid);
void PKCS7ContentNew(PKCS7* p7, int contentTypeNid);
// The library's answer; never raises.
long PKCS7SetDetached(PKCS7* p7, long flag);
void PKCS7SetCipher(PKCS7* p7, const EVP_CIPHER* cipher);
void PKCS7AddRecipient(PKCS7* p7, X509* certificate);
void PKCS7AddRecipients(PKCS7* p7, const STACK_OF(X509) * certificates);
// The structure takes its own reference; the caller keeps its own.
void PKCS7AddCertificate(PKCS7* p7, X509* certificate);
void PKCS7AddCertificates(PKCS7* p7, const STACK_OF(X509) * certificates);
void PKCS7AddCRL(PKCS7* p7, X509_CRL* crl);
void PKCS7AddCRLs(PKCS7* p7, const STACK_OF(X509_CRL) * crls);
// The structure takes the signer info over and `signer` is cleared, on success only.
void PKCS7AddSigner(PKCS7* p7, PKCS7_SIGNER_INFO*& signer);

// Borrowed parts of the structure; WrongPKCS7Type for another type or absent content.
PKCS7_SIGNED* PKCS7SignedContent(PKCS7* p7);
PKCS7_ENVELOPE* PKCS7EnvelopedContent(PKCS7* p7);
// Borrowed signer certificates, or an absent stack when the library cannot name them.
OwnedX509ReferenceStack PKCS7Signers(PKCS7* p7, STACK_OF(X509) * extraCertificates);

namespace PKCS7SignerInfo {
// The signer info's issuer and serial are the certificate's; never raises.
bool MatchesCertificate(const PKCS7_SIGNER_INFO* signer, const X509* certificate);
}  // namespace PKCS7SignerInfo

OwnedPKCS7 ReadPKCS7(BIO* bio);
void WritePKCS7(BIO* bio, PKCS7* p7);
std::string WritePKCS7ToString(PKCS7* p7);

// The chain to write the content into; what it produces reaches `receiver`.
OwnedBIO PKCS7DataInit(PKCS7* p7, DataReceiver& receiver);
// The chain to read the decoded content from; `reader` supplies detached content (or nothing).
OwnedBIO PKCS7DataDecode(PKCS7* p7, EVP_PKEY* key, DataReader& reader, X509* certificate);
// `bio` is a chain whose digests have seen all the content.
void PKCS7SignatureVerify(BIO* bio, PKCS7* p7, PKCS7_SIGNER_INFO* signer, X509* certificate);
