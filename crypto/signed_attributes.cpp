/*
 * Reads, checks and builds the attributes that a PKCS#7 signer signs along with the content
 * digest. The checks share one lookup and then test the value's ASN.1 type before using it. The
 * builders all end in one creation call, which takes over the value on success only. Raw pointers
 * are used throughout, so each builder that allocates a value releases it itself when a later step
 * throws.
 */
#include "crypto/signed_attributes.h"

#include <cstring>

#include "crypto/system_object_ids.h"
#include "platform/exceptions/exception_pl.h"

namespace {

// The first value of the signer's signed attribute of that NID, or absent.
const ASN1_TYPE* FirstSignedValue(const PKCS7_SIGNER_INFO* signer, int nid) {
  // Only the signed attributes are searched, since the signature does not cover the unsigned ones.
  // The value returned still belongs to the signer.
  const STACK_OF(X509_ATTRIBUTE)* attributes = signer->auth_attr;
  // The -1 starts the search at the first attribute. A negative result covers a missing list, a
  // missing attribute and an unknown NID alike.
  const int at = X509at_get_attr_by_NID(attributes, nid, -1);
  if (at < 0) return nullptr;
  return X509_ATTRIBUTE_get0_type(X509at_get_attr(attributes, at), 0);
}

}  // namespace

void CheckIntendedSite(const PKCS7_SIGNER_INFO* signer, UText expected, bool required) {
  // Registered before either can be thrown, so that they keep their own class when recorded as a
  // signer's failure.
  RegisterExceptionTypes<IntendedSiteNotPresent, IntendedSiteDoesNotMatch>();
  if (!signer) throw GetTVKIntendedSiteFailed();
  const ASN1_TYPE* value = FirstSignedValue(signer, TVKIntendedSiteObjectId());
  if (value && value->type == V_ASN1_OCTET_STRING && value->value.octet_string) {
    const UText site = ASN1OctetStringData(value->value.octet_string);
    // The match is exact, byte for byte and case-sensitive. A different site is refused even when
    // `required` is false; that flag matters only when no octet string value is found.
    if (site.Length() == expected.Length() && std::memcmp(site.begin, expected.begin, site.Length()) == 0) return;
    throw IntendedSiteDoesNotMatch();
  }
  if (required) throw IntendedSiteNotPresent();
}

bool IsActionAuthorized(const PKCS7_SIGNER_INFO* signer, bool fallback) {
  if (!signer) throw GetTVKActionAuthorizationFailed();
  const ASN1_TYPE* value = FirstSignedValue(signer, TVKActionAuthorizedObjectId());
  // The type must be tested before the union is read as a boolean.
  if (!value || value->type != V_ASN1_BOOLEAN) return fallback;
  return value->value.boolean != 0;
}

void RequireActionAuthorized(const PKCS7_SIGNER_INFO* signer, bool required) {
  RegisterExceptionType<ActionAuthorizationDenied>();
  // The fallback is the opposite of `required`. Without the attribute, required = true gives false
  // and throws, while required = false gives true and returns. An explicit FALSE is denied in both
  // cases.
  if (!IsActionAuthorized(signer, !required)) throw ActionAuthorizationDenied();
}

// On success the attribute holds `value` itself, not a copy, and frees it later; on failure the
// value still belongs to the caller.
X509_ATTRIBUTE* CreateX509Attribute(int nid, int type, void* value) {
  X509_ATTRIBUTE* attribute = X509_ATTRIBUTE_create(nid, type, value);
  if (!attribute) throw NewX509AttributeFailed();
  return attribute;
}

X509_ATTRIBUTE* NewX509Attribute() {
  X509_ATTRIBUTE* attribute = X509_ATTRIBUTE_new();
  if (!attribute) throw NewX509AttributeFailed();
  return attribute;
}

// A null argument ends in the exception too, since the library's duplicate of null is null.
X509_ATTRIBUTE* DuplicateX509Attribute(const X509_ATTRIBUTE* attribute) {
  X509_ATTRIBUTE* copy = X509_ATTRIBUTE_dup(attribute);
  if (!copy) throw DuplicateX509AttributeFailed();
  return copy;
}

void FreeX509Attribute(X509_ATTRIBUTE* attribute) {
  if (attribute) X509_ATTRIBUTE_free(attribute);
}

X509_ATTRIBUTE* MakeOctetStringAttributeOwning(int nid, ASN1_OCTET_STRING*& value) {
  X509_ATTRIBUTE* attribute = CreateX509Attribute(nid, V_ASN1_OCTET_STRING, value);
  // Reached only when creation succeeded. Clearing the caller's pointer prevents a second release
  // of a value the attribute now owns.
  value = nullptr;
  return attribute;
}

X509_ATTRIBUTE* MakeOctetStringAttribute(int nid, UText bytes) {
  ASN1_OCTET_STRING* value = MakeASN1OctetString(bytes);
  try {
    return MakeOctetStringAttributeOwning(nid, value);
  } catch (...) {
    // Creation failed, so `value` was not cleared and still has to be freed here.
    FreeASN1OctetString(value);
    throw;
  }
}

// The value is labelled UTCTime without a look at its own type, so `time` must already be in that
// form.
X509_ATTRIBUTE* MakeUTCTimeAttribute(int nid, ASN1_TIME*& time) {
  X509_ATTRIBUTE* attribute = CreateX509Attribute(nid, V_ASN1_UTCTIME, time);
  time = nullptr;
  return attribute;
}

// TRUE is stored as 0xff, the DER form, and IsActionAuthorized reads any non-zero value as true.
// Nothing is allocated for the value, so there is nothing to free on failure.
X509_ATTRIBUTE* MakeBooleanAttribute(int nid, bool value) {
  // A BOOLEAN value is held in the pointer itself.
  return CreateX509Attribute(nid, V_ASN1_BOOLEAN, reinterpret_cast<void*>(static_cast<std::intptr_t>(value ? 0xff : 0)));
}

X509_ATTRIBUTE* MakeIntendedSiteAttribute(UText site) { return MakeOctetStringAttribute(TVKIntendedSiteObjectId(), site); }

X509_ATTRIBUTE* MakeActionAuthorizedAttribute(bool authorized) {
  return MakeBooleanAttribute(TVKActionAuthorizedObjectId(), authorized);
}

X509_ATTRIBUTE* MakeContentTypeAttribute(int contentTypeNid) {
  // The object comes from the library's own table, so a failure leaves nothing to release.
  return CreateX509Attribute(NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(contentTypeNid));
}

X509_ATTRIBUTE* MakeSigningTimeAttribute(ASN1_TIME*& time) { return MakeUTCTimeAttribute(NID_pkcs9_signingTime, time); }

// The digest bytes are copied into a new octet string, so `digest` need not outlive the attribute.
X509_ATTRIBUTE* MakeMessageDigestAttribute(const OpenSSLHashValue& digest) {
  return MakeOctetStringAttribute(NID_pkcs9_messageDigest, digest.Bytes());
}

ASN1_OCTET_STRING* NewASN1OctetString() {
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  if (!value) throw NewASN1OctetStringFailed();
  return value;
}

ASN1_OCTET_STRING* DuplicateASN1OctetString(const ASN1_OCTET_STRING* value) {
  ASN1_OCTET_STRING* copy = ASN1_OCTET_STRING_dup(value);
  if (!copy) throw DuplicateASN1OctetStringFailed();
  return copy;
}

void SetASN1OctetString(ASN1_OCTET_STRING* value, UText bytes) {
  // An empty or reversed range becomes length 0. A negative length would make the library measure
  // the data with strlen.
  const int length = bytes.end > bytes.begin ? static_cast<int>(bytes.Length()) : 0;
  if (ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(bytes.begin), length) == 0)
    throw ASN1OctetStringSetFailed();
}

ASN1_OCTET_STRING* MakeASN1OctetString(UText bytes) {
  ASN1_OCTET_STRING* value = NewASN1OctetString();
  try {
    SetASN1OctetString(value, bytes);
  } catch (...) {
    FreeASN1OctetString(value);
    throw;
  }
  return value;
}

// The range points into `value` and is good only until that is changed or freed. It may contain
// zero bytes, so use its length.
UText ASN1OctetStringData(const ASN1_OCTET_STRING* value) {
  const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(value));
  return UText(data, data + ASN1_STRING_length(value));
}

void FreeASN1OctetString(ASN1_OCTET_STRING* value) {
  if (value) ASN1_OCTET_STRING_free(value);
}
