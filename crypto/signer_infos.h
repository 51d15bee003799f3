// PKCS#7 signer infos the agent signs itself: the standard signed-attribute set (content type,
// signing time, message digest), the signer info whose signature is computed over the DER of
// that set, and the owning wrappers of signer infos and attribute sets with their DER cursors.
#pragma once

#include <memory>

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "crypto/openssl/openssl_error.h"
#include "crypto/work_buffer.h"
#include "xml/mime/file_digests.h"

struct CreatePKCS7_SIGNER_INFOFailed : OpenSSLError {};
struct SetSignerInfoFailed : OpenSSLError {};
struct PKCS7SignerInfoWrittenSizeBoundFailed : OpenSSLError {};
struct WritePKCS7SignerInfoFailed : OpenSSLError {};
struct ReadPKCS7SignerInfoFailed : OpenSSLError {};
struct CreateX509AttributeStackFailed : OpenSSLError {};
struct X509_ATTRIBUTE_push_Failed : OpenSSLError {};
struct X509AttributeStackWrittenSizeBoundFailed : OpenSSLError {};
struct WriteX509AttributeStackFailed : OpenSSLError {};

// A position in a caller's buffer; writers and readers advance `next`, never past `end`.
struct WriteCursor {
  unsigned char* next;
  unsigned char* end;
};
struct ReadCursor {
  const unsigned char* next;
  const unsigned char* end;
};

void FreeSignerInfo(PKCS7_SIGNER_INFO* signer);
struct SignerInfoDeleter {
  void operator()(PKCS7_SIGNER_INFO* signer) const { FreeSignerInfo(signer); }
};
using OwnedSignerInfo = std::unique_ptr<PKCS7_SIGNER_INFO, SignerInfoDeleter>;

// Frees the set and every attribute in it.
void FreeX509AttributeStack(STACK_OF(X509_ATTRIBUTE) * attributes);
struct X509AttributeStackDeleter {
  void operator()(STACK_OF(X509_ATTRIBUTE) * attributes) const { FreeX509AttributeStack(attributes); }
};
using OwnedX509AttributeStack = std::unique_ptr<STACK_OF(X509_ATTRIBUTE), X509AttributeStackDeleter>;

OwnedSignerInfo NewSignerInfo();
// Requires that the certificate and key belong together, then fills the signer info's issuer,
// serial and algorithms from them.
void SetSignerInfo(PKCS7_SIGNER_INFO* signer, X509* certificate, EVP_PKEY* key, const EVP_MD* digest);
OwnedSignerInfo MakeSignerInfo(X509* certificate, EVP_PKEY* key, const EVP_MD* digest);
// The length of the signer info's DER.
std::size_t SignerInfoWrittenSizeBound(const PKCS7_SIGNER_INFO* signer);
void WriteSignerInfo(WriteCursor& cursor, const PKCS7_SIGNER_INFO* signer);
OwnedSignerInfo ReadSignerInfo(ReadCursor& cursor);

OwnedX509AttributeStack NewX509AttributeStack();
// Takes the attribute (clearing `attribute`) on success only.
void PushX509Attribute(STACK_OF(X509_ATTRIBUTE) * attributes, X509_ATTRIBUTE*& attribute);
void AppendX509AttributeCopies(STACK_OF(X509_ATTRIBUTE) * to, const STACK_OF(X509_ATTRIBUTE) * from);
OwnedX509AttributeStack DuplicateX509AttributeStack(const STACK_OF(X509_ATTRIBUTE) * attributes);
// The set's encoding as signed: a SET whose elements keep the order of the stack.
std::size_t X509AttributeStackWrittenSizeBound(const STACK_OF(X509_ATTRIBUTE) * attributes);
void WriteX509AttributeStack(WriteCursor& cursor, const STACK_OF(X509_ATTRIBUTE) * attributes);
// Appends that encoding to the buffer, growing it when needed.
void WriteX509AttributeStackInto(WorkBuffer& buffer, const STACK_OF(X509_ATTRIBUTE) * attributes);

// Content type, signing time and message digest, in that order; the time is taken (and
// `signingTime` cleared) once the set holds it.
OwnedX509AttributeStack MakeSignedAttributes(const OpenSSLHashValue& digest, int contentTypeNid,
                                             ASN1_TIME*& signingTime);
OwnedX509AttributeStack MakeSignedAttributesWithoutContentType(const OpenSSLHashValue& digest,
                                                               ASN1_TIME*& signingTime);

// A signer info carrying `signedAttributes` (taken, the caller's pointer cleared) and the key's
// signature over their DER under `digest`.
OwnedSignerInfo CreateSignedSignerInfo(STACK_OF(X509_ATTRIBUTE) * &signedAttributes, X509* certificate, EVP_PKEY* key,
                                       const EVP_MD* digest);
