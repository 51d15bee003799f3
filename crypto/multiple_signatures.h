// The multiple-signatures attribute: when the agent signs one message with several digests,
// each signer info names every other one's digest and signature algorithms and holds a hash
// of that other signer's signed attributes, so a removed or altered signature is noticed. Its
// DER in both directions, its making, and the check the PKCS#7 signature check applies.
#pragma once

#include <memory>

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "crypto/openssl/openssl_error.h"
#include "settings/hash_set.h"

struct NewPKCS7MultipleSignaturesAttributeFailed : OpenSSLError {};
struct SerializePKCS7MultipleSignaturesAttributeFailed : OpenSSLError {};
struct DeserializePKCS7MultipleSignaturesAttributeFailed : OpenSSLError {};
// A multiple-signatures attribute did not match the other signers of its block.
struct VerifyMultiSignaturesFailed : OpenSSLError {};

// The inner sequence: the digest used and the lower-case hexadecimal text of the other
// signer's signed-attributes digest.
struct PKCS7_SIGNED_ATTRS_HASH {
  X509_ALGOR* hashAlgorithm = nullptr;
  ASN1_OCTET_STRING* hash = nullptr;
};

// The outer sequence: the other signer's digest and public-key algorithms and the hash above.
// Every field is owned.
struct PKCS7_MULTIPLE_SIGNATURES {
  X509_ALGOR* bodyHashAlgorithm = nullptr;
  X509_ALGOR* signatureAlgorithm = nullptr;
  PKCS7_SIGNED_ATTRS_HASH* signedAttributesHash = nullptr;
};

void FreeMultipleSignaturesAttribute(PKCS7_MULTIPLE_SIGNATURES* record);
struct MultipleSignaturesDeleter {
  void operator()(PKCS7_MULTIPLE_SIGNATURES* record) const { FreeMultipleSignaturesAttribute(record); }
};
using OwnedMultipleSignatures = std::unique_ptr<PKCS7_MULTIPLE_SIGNATURES, MultipleSignaturesDeleter>;

// The attribute type id-smime-aa-multipleSignatures (1.2.840.113549.1.9.16.2.28), registered
// once with a number of this process.
int MultipleSignaturesAttributeNid();
// By the type's identifier, so attributes decoded from received messages count too: the
// library gives those its own number for the same identifier.
bool IsMultipleSignaturesAttribute(const X509_ATTRIBUTE* attribute);

// An empty record whose inner record exists.
OwnedMultipleSignatures NewMultipleSignaturesAttribute();
// For the other signer info: its signed-attributes hash `hash`, its digest and its key type.
OwnedMultipleSignatures MakeMultipleSignaturesAttribute(const OpenSSLHashValue& hash, int digestNid,
                                                        int signatureNid);
// The outer sequence's DER in an OCTET STRING the caller owns.
ASN1_OCTET_STRING* SerializeMultipleSignaturesAttribute(const PKCS7_MULTIPLE_SIGNATURES* record);
OwnedMultipleSignatures DeserializeMultipleSignaturesAttribute(const ASN1_OCTET_STRING* value);
// The signed attribute carrying the record; the caller owns it.
X509_ATTRIBUTE* MultipleSignaturesAttribute(const PKCS7_MULTIPLE_SIGNATURES* record);

// Feeds the signed encoding of the set, less its multiple-signatures attributes, to `receiver`
// set up for `digests`.
void HashSignedAttributesForOthers(const STACK_OF(X509_ATTRIBUTE) * attributes, HashSet& receiver,
                                   const IntSet& digests);
// `b` is signed by the same subject as `a` with the digest and key type the record names.
bool SignerPairMatches(const PKCS7_SIGNER_INFO* a, const PKCS7_MULTIPLE_SIGNATURES* record,
                       const PKCS7_SIGNER_INFO* b, const STACK_OF(X509) * certificates);
// The first such signer's signed attributes hash to what the record holds.
bool AttributeMatchesSomeSigner(const STACK_OF(PKCS7_SIGNER_INFO) * signers, const PKCS7_SIGNER_INFO* a,
                                const PKCS7_MULTIPLE_SIGNATURES* record, const STACK_OF(X509) * certificates);
// True when each multiple-signatures attribute of `signer` whose body digest is allowed
// matches some signer; VerifyMultiSignaturesFailed otherwise. A signer without them passes.
bool VerifyMultipleSignatures(const STACK_OF(PKCS7_SIGNER_INFO) * signers, const PKCS7_SIGNER_INFO* signer,
                              const IntSet& allowedDigests, const STACK_OF(X509) * certificates);
