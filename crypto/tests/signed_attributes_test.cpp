/*
 * Checks how signed attributes are built and how a signer info is judged by them. Each decision
 * test puts built attributes into signer infos and passes these to the checking functions, along
 * with a flag saying whether the attribute is required. The flag decides only when the attribute
 * is absent; a present value is judged either way.
 */
#include <gtest/gtest.h>

#include "crypto/signed_attributes.h"
#include "crypto/system_object_ids.h"

namespace {

struct SignerInfo {
  PKCS7_SIGNER_INFO* info = PKCS7_SIGNER_INFO_new();
  ~SignerInfo() { PKCS7_SIGNER_INFO_free(info); }
  // X509at_add1_attr stores a copy, so the attribute passed in is freed here. The caller gives up
  // ownership and must not use it again.
  void Add(X509_ATTRIBUTE* attribute) {
    X509at_add1_attr(&info->auth_attr, attribute);
    FreeX509Attribute(attribute);
  }
};

}  // namespace

TEST(SignedAttributes, IntendedSiteMatchesByteForByte) {
  SignerInfo none, named, empty, utf8;
  named.Add(MakeIntendedSiteAttribute(UText("actionsite")));
  empty.Add(MakeIntendedSiteAttribute(UText("")));
  // The same ten bytes as in `named`, but under another string type. The check treats such an
  // attribute as not present, rather than as a mismatch.
  ASN1_UTF8STRING* text = ASN1_UTF8STRING_new();
  ASN1_STRING_set(text, "actionsite", 10);
  utf8.Add(CreateX509Attribute(TVKIntendedSiteObjectId(), V_ASN1_UTF8STRING, text));

  EXPECT_NO_THROW(CheckIntendedSite(named.info, UText("actionsite"), true));
  EXPECT_THROW(CheckIntendedSite(named.info, UText("ActionSite"), false), IntendedSiteDoesNotMatch);
  EXPECT_THROW(CheckIntendedSite(named.info, UText(""), false), IntendedSiteDoesNotMatch);
  EXPECT_THROW(CheckIntendedSite(none.info, UText("actionsite"), true), IntendedSiteNotPresent);
  EXPECT_NO_THROW(CheckIntendedSite(none.info, UText("actionsite"), false));
  EXPECT_THROW(CheckIntendedSite(utf8.info, UText("actionsite"), true), IntendedSiteNotPresent);
  EXPECT_NO_THROW(CheckIntendedSite(empty.info, UText(""), true));
  EXPECT_THROW(CheckIntendedSite(empty.info, UText("actionsite"), true), IntendedSiteDoesNotMatch);
  // A null signer info is an error even when the attribute isn't required.
  EXPECT_THROW(CheckIntendedSite(nullptr, UText("x"), false), GetTVKIntendedSiteFailed);
}

TEST(SignedAttributes, ActionAuthorisationDecidesByValueWhenPresent) {
  SignerInfo none, yes, no;
  yes.Add(MakeActionAuthorizedAttribute(true));
  no.Add(MakeActionAuthorizedAttribute(false));
  EXPECT_NO_THROW(RequireActionAuthorized(none.info, false));
  EXPECT_THROW(RequireActionAuthorized(none.info, true), ActionAuthorizationDenied);
  EXPECT_NO_THROW(RequireActionAuthorized(yes.info, true));
  // An explicit false denies the action even though the attribute is optional here.
  EXPECT_THROW(RequireActionAuthorized(no.info, false), ActionAuthorizationDenied);
  EXPECT_THROW(IsActionAuthorized(nullptr, true), GetTVKActionAuthorizationFailed);
}

TEST(SignedAttributes, BuildersTakeWhatTheyAreGiven) {
  ASN1_TIME* time = ASN1_TIME_new();
  ASN1_TIME_set_string(time, "240101000000Z");
  X509_ATTRIBUTE* signingTime = MakeSigningTimeAttribute(time);
  // The builder takes over the time and nulls the handle, so freeing the attribute releases it.
  // The two-digit year form is kept as UTCTIME.
  EXPECT_EQ(time, nullptr);
  EXPECT_EQ(X509_ATTRIBUTE_get0_type(signingTime, 0)->type, V_ASN1_UTCTIME);
  FreeX509Attribute(signingTime);

  OpenSSLHashValue digest;
  digest.algorithm = NID_sha256;
  digest.length = 3;
  digest.bytes[0] = 1, digest.bytes[1] = 2, digest.bytes[2] = 3;
  X509_ATTRIBUTE* messageDigest = MakeMessageDigestAttribute(digest);
  const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(messageDigest, 0);
  ASSERT_EQ(value->type, V_ASN1_OCTET_STRING);
  EXPECT_EQ(std::string(ASN1OctetStringData(value->value.octet_string).begin, 3), "\x01\x02\x03");
  FreeX509Attribute(messageDigest);

  X509_ATTRIBUTE* contentType = MakeContentTypeAttribute(NID_pkcs7_data);
  EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_type(contentType, 0)->value.object), NID_pkcs7_data);
  FreeX509Attribute(contentType);
}
