// The system's own object identifiers: the extension and signed-attribute types of its
// certificates, revocation lists and signed messages. Each is made once, on first use, and
// entered into the library's object table; callers ask the accessor every time for the NID,
// which is valid for this process only. The two arcs they hang below are build inputs
// (TVK_SYSTEM_OID_ARC and TVK_SECOND_OID_ARC).
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509v3.h>

#include "crypto/openssl/openssl_error.h"
#include "platform/exceptions/debuggable_exception.h"

struct ASN1_OBJECT_createFailed : OpenSSLError {};
struct AddObjectToOpenSSLTablesFailed : DebuggableException {};

// The NID of an object made by an accessor, entering it into the library's table once.
int RegisterSystemObject(ASN1_OBJECT* object);

int VantorArcObjectId();
int SecondVantorArcObjectId();
int TVKUsedCustomCertificateAuthorityObjectId();
int TVKClientCertificateVersionObjectId();
int TVKIntendedSiteObjectId();
int TVKCrlSupportingCertificatesObjectId();
int TVKRoleObjectId();
int TVKCustomSiteOwnerObjectId();
int TVKCustomSiteUserObjectId();
int TVKActionAuthorizedObjectId();
int TVKIndirectRevocationListObjectId();
int TVKOperatorCapabilitiesObjectId();
int TVKSecondArcOperatorCapabilitiesObjectId();

// The NID under which the library decodes the used-custom-certificate-authority extension.
int UsedCustomCertificateAuthorityExtension();
// Adds the extension with the INTEGER 1.
void MarkUsedCustomCertificateAuthority(X509* certificate);
// 0 for an absent certificate, a missing or undecodable extension, or a negative value.
unsigned long UsedCustomCertificateAuthorityValue(const X509* certificate);
inline bool UsesCustomCertificateAuthority(const X509* certificate) {
  return UsedCustomCertificateAuthorityValue(certificate) != 0;
}

// An extension-method record for `nid` with INTEGER values; the library keeps a pointer to
// the record, so callers keep it in a static.
X509V3_EXT_METHOD IntegerExtensionMethod(int nid);
// The certificate's INTEGER extension of `nid` (registered with IntegerExtensionMethod); 0 when
// it is missing, undecodable or negative (the library also gives a negative value for an
// integer too large for a long).
unsigned long ReadIntegerExtension(const X509* certificate, int nid);
