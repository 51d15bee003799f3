/*
 * Builds, encodes, parses and checks the signed attribute by which one signer info names another
 * made over the same content. For signing, a record is made from the hash of the other signer's
 * attributes, serialized by hand as nested DER and turned into an attribute. For checking,
 * VerifyMultipleSignatures parses each such attribute of a signer, looks for the signer info it
 * describes and hashes that one's attributes again. Both directions rely on
 * HashSignedAttributesForOthers producing the same bytes and on the hash being held as hexadecimal
 * text, so a change to either has to be made for both.
 */
#include "crypto/multiple_signatures.h"

#include <cstring>

#include "crypto/pkcs7.h"
#include "crypto/signed_attributes.h"
#include "crypto/signer_infos.h"
#include "crypto/system_object_ids.h"
#include "crypto/work_buffer.h"
#include "crypto/x509_name.h"
#include "xml/mime/digest_names.h"

namespace {

// DER content bytes of 1.2.840.113549.1.9.16.2.28.
constexpr unsigned char kMultipleSignaturesOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                    0x01, 0x09, 0x10, 0x02, 0x1C};
constexpr const char* kMultipleSignaturesName = "id-smime-aa-multipleSignatures";

struct X509AlgorDeleter {
  void operator()(X509_ALGOR* algorithm) const { X509_ALGOR_free(algorithm); }
};
using OwnedX509Algor = std::unique_ptr<X509_ALGOR, X509AlgorDeleter>;

struct OctetStringDeleter {
  void operator()(ASN1_OCTET_STRING* value) const { FreeASN1OctetString(value); }
};
using OwnedOctetString = std::unique_ptr<ASN1_OCTET_STRING, OctetStringDeleter>;

// An algorithm identifier of that NID with a NULL parameter.
X509_ALGOR* MakeAlgorithm(int nid) {
  OwnedX509Algor algorithm(X509_ALGOR_new());
  ASN1_OBJECT* object = OBJ_nid2obj(nid);
  if (!algorithm || !object || X509_ALGOR_set0(algorithm.get(), object, V_ASN1_NULL, nullptr) == 0)
    throw NewPKCS7MultipleSignaturesAttributeFailed();
  return algorithm.release();
}

// A missing algorithm and one the library does not know both give NID_undef, which callers have to
// rule out before they compare two results.
int AlgorithmNid(const X509_ALGOR* algorithm) {
  return algorithm && algorithm->algorithm ? OBJ_obj2nid(algorithm->algorithm) : NID_undef;
}

int EncodedLength(int length) {
  // The i2d functions report failure as a negative number, which would otherwise be added into the
  // length of the enclosing sequence.
  if (length < 0) throw SerializePKCS7MultipleSignaturesAttributeFailed();
  return length;
}

// Writes one value that the sizing pass measured at `length` bytes; a write that fails or comes
// out at another length raises, so no short or garbled sequence is ever finished.
template <typename T>
void PutEncoded(int (*encode)(const T*, unsigned char**), const T* value, int length, unsigned char*& at) {
  const unsigned char* const start = at;
  // The encoder moves `at` past what it wrote, so the next value follows directly; the returned
  // length and the distance moved must both agree with the sizing pass.
  if (encode(value, &at) != length || at - start != length) throw SerializePKCS7MultipleSignaturesAttributeFailed();
}

// A SEQUENCE header for `contentLength` bytes, reserving its whole size in `buffer`; returns
// the write position after the header.
unsigned char* BeginSequence(WorkBuffer& buffer, int contentLength) {
  // The total includes tag and length bytes: 81 content bytes make 83, while 200 make 203, because
  // lengths from 128 on need an extra length byte.
  const int total = ASN1_object_size(1, contentLength, V_ASN1_SEQUENCE);
  if (total < 0) throw SerializePKCS7MultipleSignaturesAttributeFailed();
  buffer.Reserve(static_cast<std::size_t>(total));
  unsigned char* at = buffer.Position();
  // Moves only the local pointer. The buffer's own position stays at the start of the sequence
  // until FinishSequence advances it.
  ASN1_put_object(&at, 1, contentLength, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  return at;
}

OwnedOctetString FinishSequence(WorkBuffer& buffer, const unsigned char* at) {
  // `at` must come from BeginSequence on this same buffer, so that the difference is header plus
  // content.
  buffer.Advance(static_cast<std::size_t>(at - buffer.Position()));
  return OwnedOctetString(MakeASN1OctetString(buffer.Written()));
}

// The bytes left before `limit`, 0 once past it.
long Left(const unsigned char* at, const unsigned char* limit) { return limit > at ? limit - at : 0; }

}  // namespace

int MultipleSignaturesAttributeNid() {
  // Created once, on the first call, and kept for the life of the process. A creation that failed
  // is not tried again, so later calls throw as well.
  static ASN1_OBJECT* const object =
      ASN1_OBJECT_create(OBJ_new_nid(1), const_cast<unsigned char*>(kMultipleSignaturesOid), static_cast<int>(sizeof kMultipleSignaturesOid),
                         kMultipleSignaturesName, kMultipleSignaturesName);
  if (!object) throw ASN1_OBJECT_createFailed();
  return RegisterSystemObject(object);
}

bool IsMultipleSignaturesAttribute(const X509_ATTRIBUTE* attribute) {
  const ASN1_OBJECT* type = attribute ? X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE*>(attribute)) : nullptr;
  // Compares the identifier's bytes instead of a NID, so the attribute is recognized even before
  // MultipleSignaturesAttributeNid has registered its object.
  return type && OBJ_length(type) == sizeof kMultipleSignaturesOid &&
         std::memcmp(OBJ_get0_data(type), kMultipleSignaturesOid, sizeof kMultipleSignaturesOid) == 0;
}

void FreeMultipleSignaturesAttribute(PKCS7_MULTIPLE_SIGNATURES* record) {
  // Members are freed before the structs that hold them. X509_ALGOR_free ignores null, so an
  // algorithm that was never set does no harm.
  if (!record) return;
  X509_ALGOR_free(record->bodyHashAlgorithm);
  X509_ALGOR_free(record->signatureAlgorithm);
  if (PKCS7_SIGNED_ATTRS_HASH* inner = record->signedAttributesHash) {
    X509_ALGOR_free(inner->hashAlgorithm);
    FreeASN1OctetString(inner->hash);
    delete inner;
  }
  delete record;
}

OwnedMultipleSignatures NewMultipleSignaturesAttribute() {
  // The nothrow form turns a failed allocation into this module's own exception.
  OwnedMultipleSignatures record(new (std::nothrow) PKCS7_MULTIPLE_SIGNATURES);
  if (!record) throw NewPKCS7MultipleSignaturesAttributeFailed();
  record->signedAttributesHash = new (std::nothrow) PKCS7_SIGNED_ATTRS_HASH;
  if (!record->signedAttributesHash) throw NewPKCS7MultipleSignaturesAttributeFailed();
  return record;
}

// `digestNid` and `signatureNid` describe the signer being named, while `hash` covers that
// signer's attributes under the digest of the signer that will carry the record.
OwnedMultipleSignatures MakeMultipleSignaturesAttribute(const OpenSSLHashValue& hash, int digestNid,
                                                        int signatureNid) {
  OwnedMultipleSignatures record = NewMultipleSignaturesAttribute();
  record->bodyHashAlgorithm = MakeAlgorithm(digestNid);
  record->signatureAlgorithm = MakeAlgorithm(signatureNid);
  record->signedAttributesHash->hashAlgorithm = MakeAlgorithm(hash.Algorithm());
  const std::string hex = hash.ToHexString();
  // The octet string holds the hexadecimal text, not the raw hash: 64 characters for SHA-256
  // rather than 32 bytes. AttributeMatchesSomeSigner compares against the same form.
  record->signedAttributesHash->hash = MakeASN1OctetString(UText(hex));
  return record;
}

// Measures the parts first, then writes the inner sequence, wraps it in an OCTET STRING and writes
// the outer one around it. For a SHA-256 hash naming an RSA signer under SHA-1, the inner content
// is 15 + 66 = 81 bytes, its sequence 83 and the OCTET STRING 85. The outer content is then 11 +
// 15 + 85 = 111 bytes, and the result 113. The caller owns the returned string.
ASN1_OCTET_STRING* SerializeMultipleSignaturesAttribute(const PKCS7_MULTIPLE_SIGNATURES* record) {
  const PKCS7_SIGNED_ATTRS_HASH* inner = record ? record->signedAttributesHash : nullptr;
  if (!inner || !record->bodyHashAlgorithm || !record->signatureAlgorithm || !inner->hashAlgorithm || !inner->hash)
    throw SerializePKCS7MultipleSignaturesAttributeFailed();
  const int bodyLength = EncodedLength(i2d_X509_ALGOR(record->bodyHashAlgorithm, nullptr));
  const int signatureLength = EncodedLength(i2d_X509_ALGOR(record->signatureAlgorithm, nullptr));
  const int hashAlgorithmLength = EncodedLength(i2d_X509_ALGOR(inner->hashAlgorithm, nullptr));
  const int hashLength = EncodedLength(i2d_ASN1_OCTET_STRING(inner->hash, nullptr));

  char innerArea[2048];
  WorkBuffer innerBuffer{MutableUText(innerArea, sizeof innerArea)};
  unsigned char* at = BeginSequence(innerBuffer, hashAlgorithmLength + hashLength);
  PutEncoded(i2d_X509_ALGOR, inner->hashAlgorithm, hashAlgorithmLength, at);
  PutEncoded(i2d_ASN1_OCTET_STRING, inner->hash, hashLength, at);
  const OwnedOctetString innerSequence = FinishSequence(innerBuffer, at);

  // The finished inner sequence is measured again as an OCTET STRING, whose own header adds to the
  // length.
  const int innerLength = EncodedLength(i2d_ASN1_OCTET_STRING(innerSequence.get(), nullptr));
  char outerArea[2048];
  WorkBuffer outerBuffer{MutableUText(outerArea, sizeof outerArea)};
  at = BeginSequence(outerBuffer, bodyLength + signatureLength + innerLength);
  PutEncoded(i2d_X509_ALGOR, record->bodyHashAlgorithm, bodyLength, at);
  PutEncoded(i2d_X509_ALGOR, record->signatureAlgorithm, signatureLength, at);
  PutEncoded(i2d_ASN1_OCTET_STRING, innerSequence.get(), innerLength, at);
  return FinishSequence(outerBuffer, at).release();
}

OwnedMultipleSignatures DeserializeMultipleSignaturesAttribute(const ASN1_OCTET_STRING* value) {
  if (!value) throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  OwnedMultipleSignatures record = NewMultipleSignaturesAttribute();
  const unsigned char* at = ASN1_STRING_get0_data(value);
  const unsigned char* const end = at + ASN1_STRING_length(value);

  long length = 0;
  int tag = 0;
  int objectClass = 0;
  const int header = ASN1_get_object(&at, &length, &tag, &objectClass, Left(at, end));
  // ASN1_get_object sets bit 0x80 on error, also when the stated length runs past the bytes
  // available, so `at + length` below cannot go beyond `end`.
  if (header & 0x80) throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  const bool indefinite = (header & 0x01) != 0;
  // Bit 0x01 marks an indefinite length, for which `length` says nothing. The content may then
  // reach up to `end`, and its end marker is checked at the bottom.
  const unsigned char* const limit = indefinite ? end : at + length;

  // Each d2i call moves `at` past the value it read, so these calls must stay in the order in
  // which the serializer writes the fields.
  record->bodyHashAlgorithm = d2i_X509_ALGOR(nullptr, &at, Left(at, limit));
  if (!record->bodyHashAlgorithm) throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  record->signatureAlgorithm = d2i_X509_ALGOR(nullptr, &at, Left(at, limit));
  if (!record->signatureAlgorithm) throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  const OwnedOctetString innerSequence(d2i_ASN1_OCTET_STRING(nullptr, &at, Left(at, limit)));
  if (!innerSequence) throw DeserializePKCS7MultipleSignaturesAttributeFailed();

  const unsigned char* in = ASN1_STRING_get0_data(innerSequence.get());
  const unsigned char* const innerEnd = in + ASN1_STRING_length(innerSequence.get());
  // Overwrites `length`, `tag` and `objectClass` of the outer header, which is why `limit` and
  // `indefinite` were worked out before.
  const int innerHeader = ASN1_get_object(&in, &length, &tag, &objectClass, Left(in, innerEnd));
  if (innerHeader & 0x80) throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  const unsigned char* const innerLimit = (innerHeader & 0x01) ? innerEnd : in + length;
  PKCS7_SIGNED_ATTRS_HASH* inner = record->signedAttributesHash;
  inner->hashAlgorithm = d2i_X509_ALGOR(nullptr, &in, Left(in, innerLimit));
  if (!inner->hashAlgorithm) throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  inner->hash = d2i_ASN1_OCTET_STRING(nullptr, &in, Left(in, innerLimit));
  if (!inner->hash) throw DeserializePKCS7MultipleSignaturesAttributeFailed();

  if (indefinite) {
    // An indefinite length is closed by two zero bytes. With a definite length the three fields
    // must fill the content exactly, so an extra field is refused.
    if (Left(at, end) < 2 || at[0] != 0 || at[1] != 0) throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  } else if (at != limit) {
    throw DeserializePKCS7MultipleSignaturesAttributeFailed();
  }
  return record;
}

X509_ATTRIBUTE* MultipleSignaturesAttribute(const PKCS7_MULTIPLE_SIGNATURES* record) {
  ASN1_OCTET_STRING* value = SerializeMultipleSignaturesAttribute(record);
  try {
    // On success the attribute owns `value`. If the NID lookup or the making of the attribute
    // throws, it still belongs to this function and is freed below.
    return MakeOctetStringAttributeOwning(MultipleSignaturesAttributeNid(), value);
  } catch (...) {
    FreeASN1OctetString(value);
    throw;
  }
}

// Used for signing and for checking, so both hash the same encoding. A null stack counts as -1
// elements, which skips the loop and hashes the encoding of an empty set.
void HashSignedAttributesForOthers(const STACK_OF(X509_ATTRIBUTE) * attributes, HashSet& receiver,
                                   const IntSet& digests) {
  OwnedX509AttributeStack others = NewX509AttributeStack();
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    const X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    // Two signers that name each other would each need the other's hash before their own
    // attributes were final; leaving these attributes out breaks the circle.
    if (IsMultipleSignaturesAttribute(attribute)) continue;
    // `others` owns and frees its elements, so it gets copies while the caller's stack stays as it
    // is.
    X509_ATTRIBUTE* copy = DuplicateX509Attribute(attribute);
    try {
      PushX509Attribute(others.get(), copy);
    } catch (...) {
      FreeX509Attribute(copy);
      throw;
    }
  }
  char area[2048];
  WorkBuffer encoding{MutableUText(area, sizeof area)};
  WriteX509AttributeStackInto(encoding, others.get());
  // The algorithms have to be chosen before the bytes arrive, as the set hashes what it receives.
  receiver.SetAlgorithms(digests);
  DataReceiver::ReceiveWhole(receiver, encoding.Written());
}

bool SignerPairMatches(const PKCS7_SIGNER_INFO* a, const PKCS7_MULTIPLE_SIGNATURES* record,
                       const PKCS7_SIGNER_INFO* b, const STACK_OF(X509) * certificates) {
  if (!a || !b || !record) return false;
  const X509* certificateA = nullptr;
  const X509* certificateB = nullptr;
  // The loop runs on after a match, so the last matching certificate counts. With a null or empty
  // stack none is found and the pair is refused.
  for (int i = 0; i < sk_X509_num(certificates); ++i) {
    const X509* candidate = sk_X509_value(certificates, i);
    if (!candidate) continue;
    if (PKCS7SignerInfo::MatchesCertificate(a, candidate)) certificateA = candidate;
    if (PKCS7SignerInfo::MatchesCertificate(b, candidate)) certificateB = candidate;
  }
  if (!certificateA || !certificateB) return false;
  // The two signer infos may use different certificates, but these must carry the same subject
  // name, with equivalents accepted.
  if (CompareSubjectNamesWithEquivalents(X509_get_subject_name(certificateA), X509_get_subject_name(certificateB)) != 0)
    return false;
  const int bodyDigest = AlgorithmNid(record->bodyHashAlgorithm);
  const int signature = AlgorithmNid(record->signatureAlgorithm);
  // Only `b` is held against the record, which describes the signer being named. NID_undef is
  // ruled out first, or two unknown algorithms would count as equal.
  return bodyDigest != NID_undef && signature != NID_undef && AlgorithmNid(b->digest_alg) == bodyDigest &&
         AlgorithmNid(b->digest_enc_alg) == signature;
}

bool AttributeMatchesSomeSigner(const STACK_OF(PKCS7_SIGNER_INFO) * signers, const PKCS7_SIGNER_INFO* a,
                                const PKCS7_MULTIPLE_SIGNATURES* record, const STACK_OF(X509) * certificates) {
  PKCS7_SIGNER_INFO* other = nullptr;
  // Stops at the first signer that fits the record; the hash is then compared with that signer's
  // attributes alone.
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers) && !other; ++i) {
    PKCS7_SIGNER_INFO* candidate = sk_PKCS7_SIGNER_INFO_value(signers, i);
    if (SignerPairMatches(a, record, candidate, certificates)) other = candidate;
  }
  if (!other) return false;
  const PKCS7_SIGNED_ATTRS_HASH* inner = record->signedAttributesHash;
  const int digest = inner ? AlgorithmNid(inner->hashAlgorithm) : NID_undef;
  // Without an inner record `digest` is NID_undef, so the digest test must stay first to keep
  // `inner->hash` from being read through null. It also comes before the result of Find is
  // dereferenced.
  if (!IsKnownDigestCode(digest) || !inner->hash) return false;

  HashSet hashes;
  HashSignedAttributesForOthers(PKCS7_get_signed_attributes(other), hashes, IntSet::FromOne(digest));
  const std::string computed = hashes.Find(digest)->GetHashValue().ToHexString();
  const UText held = ASN1OctetStringData(inner->hash);
  // The lengths are compared first, since memcmp reads computed.size() bytes from both sides. The
  // comparison is of text, so the case of the hexadecimal digits matters.
  return held.Length() == computed.size() && std::memcmp(held.begin, computed.data(), computed.size()) == 0;
}

// Returns true or throws, never false. A signer without multiple-signatures attributes passes, as
// there is nothing to compare.
bool VerifyMultipleSignatures(const STACK_OF(PKCS7_SIGNER_INFO) * signers, const PKCS7_SIGNER_INFO* signer,
                              const IntSet& allowedDigests, const STACK_OF(X509) * certificates) {
  const STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(const_cast<PKCS7_SIGNER_INFO*>(signer));
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (!IsMultipleSignaturesAttribute(attribute)) continue;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    // Booleans, nulls and identifiers are the values the library does not keep as bytes.
    if (!value || value->type == V_ASN1_BOOLEAN || value->type == V_ASN1_NULL || value->type == V_ASN1_OBJECT ||
        !value->value.asn1_string)
      throw DeserializePKCS7MultipleSignaturesAttributeFailed();
    const OwnedMultipleSignatures record = DeserializeMultipleSignaturesAttribute(value->value.asn1_string);
    // A record that names a digest outside `allowedDigests` is passed over, not refused. It has
    // been parsed by then, so a malformed attribute throws whichever digest it names.
    if (!allowedDigests.Contains(AlgorithmNid(record->bodyHashAlgorithm))) continue;
    if (!AttributeMatchesSomeSigner(signers, signer, record.get(), certificates)) throw VerifyMultiSignaturesFailed();
  }
  return true;
}
