#include "crypto/signer_infos.h"

#include "crypto/signed_attributes.h"
#include "crypto/signed_hash.h"
#include "crypto/x509_certificate.h"

namespace {

int EncodeAttributeStack(const STACK_OF(X509_ATTRIBUTE) * attributes, unsigned char** out) {
  return ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(const_cast<STACK_OF(X509_ATTRIBUTE)*>(attributes)), out,
                       ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
}

std::size_t Room(const WriteCursor& cursor) {
  return cursor.next && cursor.end > cursor.next ? static_cast<std::size_t>(cursor.end - cursor.next) : 0;
}

// Appends a freshly made attribute, freeing it when the set cannot take it.
void PushMade(STACK_OF(X509_ATTRIBUTE) * attributes, X509_ATTRIBUTE* attribute) {
  try {
    PushX509Attribute(attributes, attribute);
  } catch (...) {
    FreeX509Attribute(attribute);
    throw;
  }
}

void AppendSigningTimeAndDigest(STACK_OF(X509_ATTRIBUTE) * attributes, const OpenSSLHashValue& digest,
                                ASN1_TIME*& signingTime) {
  PushMade(attributes, MakeSigningTimeAttribute(signingTime));
  PushMade(attributes, MakeMessageDigestAttribute(digest));
}

}  // namespace

void FreeSignerInfo(PKCS7_SIGNER_INFO* signer) {
  if (signer) PKCS7_SIGNER_INFO_free(signer);
}

void FreeX509AttributeStack(STACK_OF(X509_ATTRIBUTE) * attributes) {
  if (attributes) sk_X509_ATTRIBUTE_pop_free(attributes, X509_ATTRIBUTE_free);
}

OwnedSignerInfo NewSignerInfo() {
  OwnedSignerInfo signer(PKCS7_SIGNER_INFO_new());
  if (!signer) throw CreatePKCS7_SIGNER_INFOFailed();
  return signer;
}

void SetSignerInfo(PKCS7_SIGNER_INFO* signer, X509* certificate, EVP_PKEY* key, const EVP_MD* digest) {
  X509Certificate::RequireMatchesPrivateKey(certificate, key);
  if (PKCS7_SIGNER_INFO_set(signer, certificate, key, digest) == 0) throw SetSignerInfoFailed();
}

OwnedSignerInfo MakeSignerInfo(X509* certificate, EVP_PKEY* key, const EVP_MD* digest) {
  OwnedSignerInfo signer = NewSignerInfo();
  SetSignerInfo(signer.get(), certificate, key, digest);
  return signer;
}

std::size_t SignerInfoWrittenSizeBound(const PKCS7_SIGNER_INFO* signer) {
  const int length = i2d_PKCS7_SIGNER_INFO(const_cast<PKCS7_SIGNER_INFO*>(signer), nullptr);
  if (length < 0) throw PKCS7SignerInfoWrittenSizeBoundFailed();
  return static_cast<std::size_t>(length);
}

void WriteSignerInfo(WriteCursor& cursor, const PKCS7_SIGNER_INFO* signer) {
  auto* writable = const_cast<PKCS7_SIGNER_INFO*>(signer);
  const int length = i2d_PKCS7_SIGNER_INFO(writable, nullptr);
  if (length < 0 || static_cast<std::size_t>(length) > Room(cursor)) throw WritePKCS7SignerInfoFailed();
  unsigned char* at = cursor.next;
  if (i2d_PKCS7_SIGNER_INFO(writable, &at) != length) throw WritePKCS7SignerInfoFailed();
  cursor.next = at;
}

OwnedSignerInfo ReadSignerInfo(ReadCursor& cursor) {
  const long length = cursor.next && cursor.end > cursor.next ? static_cast<long>(cursor.end - cursor.next) : 0;
  const unsigned char* at = cursor.next;
  OwnedSignerInfo signer(d2i_PKCS7_SIGNER_INFO(nullptr, &at, length));
  if (!signer) throw ReadPKCS7SignerInfoFailed();
  cursor.next = at;
  return signer;
}

OwnedX509AttributeStack NewX509AttributeStack() {
  OwnedX509AttributeStack attributes(sk_X509_ATTRIBUTE_new_null());
  if (!attributes) throw CreateX509AttributeStackFailed();
  return attributes;
}

void PushX509Attribute(STACK_OF(X509_ATTRIBUTE) * attributes, X509_ATTRIBUTE*& attribute) {
  if (!attributes || !attribute || sk_X509_ATTRIBUTE_push(attributes, attribute) <= 0) throw X509_ATTRIBUTE_push_Failed();
  attribute = nullptr;
}

void AppendX509AttributeCopies(STACK_OF(X509_ATTRIBUTE) * to, const STACK_OF(X509_ATTRIBUTE) * from) {
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(from); ++i)
    PushMade(to, DuplicateX509Attribute(sk_X509_ATTRIBUTE_value(from, i)));
}

OwnedX509AttributeStack DuplicateX509AttributeStack(const STACK_OF(X509_ATTRIBUTE) * attributes) {
  OwnedX509AttributeStack copy = NewX509AttributeStack();
  AppendX509AttributeCopies(copy.get(), attributes);
  return copy;
}

std::size_t X509AttributeStackWrittenSizeBound(const STACK_OF(X509_ATTRIBUTE) * attributes) {
  const int length = attributes ? EncodeAttributeStack(attributes, nullptr) : 0;
  if (length <= 0) throw X509AttributeStackWrittenSizeBoundFailed();
  return static_cast<std::size_t>(length);
}

void WriteX509AttributeStack(WriteCursor& cursor, const STACK_OF(X509_ATTRIBUTE) * attributes) {
  const int length = attributes ? EncodeAttributeStack(attributes, nullptr) : 0;
  if (length < 1 || static_cast<std::size_t>(length) > Room(cursor)) throw WriteX509AttributeStackFailed();
  unsigned char* at = cursor.next;
  if (EncodeAttributeStack(attributes, &at) != length) throw WriteX509AttributeStackFailed();
  cursor.next = at;
}

void WriteX509AttributeStackInto(WorkBuffer& buffer, const STACK_OF(X509_ATTRIBUTE) * attributes) {
  const std::size_t length = X509AttributeStackWrittenSizeBound(attributes);
  buffer.Reserve(buffer.Written().Length() + length);
  WriteCursor cursor{buffer.Position(), buffer.Position() + buffer.Room().Length()};
  WriteX509AttributeStack(cursor, attributes);
  buffer.Advance(static_cast<std::size_t>(cursor.next - buffer.Position()));
}

OwnedX509AttributeStack MakeSignedAttributes(const OpenSSLHashValue& digest, int contentTypeNid,
                                             ASN1_TIME*& signingTime) {
  OwnedX509AttributeStack attributes = NewX509AttributeStack();
  PushMade(attributes.get(), MakeContentTypeAttribute(contentTypeNid));
  AppendSigningTimeAndDigest(attributes.get(), digest, signingTime);
  return attributes;
}

OwnedX509AttributeStack MakeSignedAttributesWithoutContentType(const OpenSSLHashValue& digest,
                                                               ASN1_TIME*& signingTime) {
  OwnedX509AttributeStack attributes = NewX509AttributeStack();
  AppendSigningTimeAndDigest(attributes.get(), digest, signingTime);
  return attributes;
}

OwnedSignerInfo CreateSignedSignerInfo(STACK_OF(X509_ATTRIBUTE) * &signedAttributes, X509* certificate, EVP_PKEY* key,
                                       const EVP_MD* digest) {
  char encodingArea[2048];
  WorkBuffer encoding{MutableUText(encodingArea, sizeof encodingArea)};
  WriteX509AttributeStackInto(encoding, signedAttributes);

  char signatureArea[2048];
  WorkBuffer signature(MutableUText(signatureArea, sizeof signatureArea), EVPKeySize(key));
  MakeSignedHash(signature, encoding.Written(), digest, key);

  OwnedSignerInfo signer = MakeSignerInfo(certificate, key, digest);
  sk_X509_ATTRIBUTE_pop_free(signer->auth_attr, X509_ATTRIBUTE_free);
  signer->auth_attr = signedAttributes;
  signedAttributes = nullptr;
  SetASN1OctetString(signer->enc_digest, signature.Written());
  return signer;
}
