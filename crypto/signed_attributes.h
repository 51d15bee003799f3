// Signed attributes of a PKCS#7 signer: the system's own intended site and action-authorised
// flag, which bind a signature to a purpose, with the checks the signature policies apply;
// the builders of these and of the standard content-type, signing-time and message-digest
// attributes; and the owning wrappers of octet strings and attributes they use.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "crypto/openssl/openssl_error.h"
#include "platform/text_range.h"
#include "xml/mime/file_digests.h"

struct GetTVKIntendedSiteFailed : DebuggableException {};
struct IntendedSiteNotPresent : DebuggableException {};
struct IntendedSiteDoesNotMatch : DebuggableException {};
struct GetTVKActionAuthorizationFailed : DebuggableException {};
struct ActionAuthorizationDenied : DebuggableException {};
struct NewASN1OctetStringFailed : OpenSSLError {};
struct DuplicateASN1OctetStringFailed : OpenSSLError {};
struct ASN1OctetStringSetFailed : OpenSSLError {};
struct NewX509AttributeFailed : OpenSSLError {};
struct DuplicateX509AttributeFailed : OpenSSLError {};

// Returns when the signer names `expected` as its site, or names none and `required` is false.
void CheckIntendedSite(const PKCS7_SIGNER_INFO* signer, UText expected, bool required);
// `fallback` when the signer carries no boolean action-authorised attribute.
bool IsActionAuthorized(const PKCS7_SIGNER_INFO* signer, bool fallback);
void RequireActionAuthorized(const PKCS7_SIGNER_INFO* signer, bool required);

// Builders: the caller owns what they return; values passed by reference are taken (and the
// caller's pointer cleared) only on success.
X509_ATTRIBUTE* MakeIntendedSiteAttribute(UText site);
X509_ATTRIBUTE* MakeActionAuthorizedAttribute(bool authorized);
X509_ATTRIBUTE* MakeContentTypeAttribute(int contentTypeNid);
X509_ATTRIBUTE* MakeSigningTimeAttribute(ASN1_TIME*& time);
X509_ATTRIBUTE* MakeMessageDigestAttribute(const OpenSSLHashValue& digest);
X509_ATTRIBUTE* MakeOctetStringAttribute(int nid, UText bytes);
X509_ATTRIBUTE* MakeOctetStringAttributeOwning(int nid, ASN1_OCTET_STRING*& value);
X509_ATTRIBUTE* MakeUTCTimeAttribute(int nid, ASN1_TIME*& time);
X509_ATTRIBUTE* MakeBooleanAttribute(int nid, bool value);
X509_ATTRIBUTE* CreateX509Attribute(int nid, int type, void* value);
X509_ATTRIBUTE* NewX509Attribute();
X509_ATTRIBUTE* DuplicateX509Attribute(const X509_ATTRIBUTE* attribute);
void FreeX509Attribute(X509_ATTRIBUTE* attribute);

ASN1_OCTET_STRING* NewASN1OctetString();
ASN1_OCTET_STRING* DuplicateASN1OctetString(const ASN1_OCTET_STRING* value);
void SetASN1OctetString(ASN1_OCTET_STRING* value, UText bytes);
ASN1_OCTET_STRING* MakeASN1OctetString(UText bytes);
UText ASN1OctetStringData(const ASN1_OCTET_STRING* value);
void FreeASN1OctetString(ASN1_OCTET_STRING* value);
