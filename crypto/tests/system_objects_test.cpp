/*
 * Tests the certificate extension helpers: private object identifiers, integer-valued extensions,
 * key usage, alternative names, key identifiers, bit strings, extension stacks and the digest
 * table. Results are read back through OpenSSL's own functions, and in one case through the
 * openssl program. Much of this rests on OpenSSL's object table, which is shared by the whole
 * process and keeps what is registered in it. Tests that count new numbers therefore ask for a
 * fresh process, while the digest lookups run inside WithModule because they need the crypto
 * module started.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "crypto/asn1_bit_string.h"
#include "crypto/asn1_integer.h"
#include "crypto/client_certificate_version.h"
#include "crypto/crypto_module.h"
#include "crypto/digest_registration.h"
#include "crypto/openssl/bio.h"
#include "crypto/openssl/crypto_module_state.h"
#include "crypto/system_object_ids.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/x509_extension_stack.h"
#include "crypto/x509_extensions.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

std::string Arc(const char* dotted, const char* below) { return std::string(dotted) + below; }

// Makes a certificate whose extension `nid` holds `value`, including values such as 0 or -3 that a
// reader must reject. The integer can be freed at once because an X509_EXTENSION keeps the encoded
// bytes, not the object. Nothing signs the certificate after the extension is added, which is
// enough for tests that just read the extension.
OwnedX509 WithIntegerExtension(int nid, std::int32_t value) {
  OwnedX509 certificate = MakeCertificate(SharedKey(), "Ext", "Ext", 1);
  ASN1_INTEGER* number = MakeASN1Integer(value);
  OwnedX509Extension extension = MakeX509Extension(nid, false, number);
  FreeASN1Integer(number);
  AddX509Extension(certificate.get(), extension.get());
  return certificate;
}

}  // namespace

TEST(SystemObjects, IdentifiersHangBelowTheConfiguredArcs) {
  const std::string own = DottedText(VantorArcObjectId());
  const std::string second = DottedText(SecondVantorArcObjectId());
  // rfind with position 0 matches at the start only, so this is a prefix test: the arc must lie
  // under the private enterprise numbers.
  EXPECT_EQ(own.rfind("1.3.6.1.4.1.", 0), 0u);
  EXPECT_NE(own, second);
  // Each row pairs an accessor with the suffix it adds to the first arc. The two custom site
  // roles, ".6.1" and ".6.2", lie below the role object ".6" rather than beside it.
  struct Case {
    int (*accessor)();
    const char* below;
    const char* longName;
  } cases[] = {
      {TVKUsedCustomCertificateAuthorityObjectId, ".14", "TVK Used Custom Certificate Authority"},
      {TVKClientCertificateVersionObjectId, ".13", "TVK Client Certificate Version"},
      {TVKIntendedSiteObjectId, ".9", "TVK Intended Site"},
      {TVKCrlSupportingCertificatesObjectId, ".7", "TVK CRL Supporting Certificates"},
      {TVKRoleObjectId, ".6", "TVK Role"},
      {TVKCustomSiteOwnerObjectId, ".6.1", "TVK Custom Site Owner"},
      {TVKCustomSiteUserObjectId, ".6.2", "TVK Custom Site User"},
      {TVKActionAuthorizedObjectId, ".5", "TVK Action Authorized"},
      {TVKIndirectRevocationListObjectId, ".4", "TVK Indirect Revocation List"},
      {TVKOperatorCapabilitiesObjectId, ".2", "TVK Operator Capabilities"},
  };
  for (const Case& c : cases) {
    const int nid = c.accessor();
    EXPECT_EQ(DottedText(nid), Arc(own.c_str(), c.below)) << c.longName;
    EXPECT_STREQ(OBJ_nid2ln(nid), c.longName);
    // The short name is the long name in lower case, so a change to one must be made to both.
    EXPECT_EQ(std::string(OBJ_nid2sn(nid)), UText(c.longName).ToLowerStdString());
    // Asking again must give the number already assigned, not register the object a second time.
    EXPECT_EQ(c.accessor(), nid);
  }
  // The second arc has its own operator capabilities object. It ends in ".2" like the first one
  // but is a separate entry with a separate number.
  EXPECT_EQ(DottedText(TVKSecondArcOperatorCapabilitiesObjectId()), second + ".2");
  EXPECT_NE(TVKSecondArcOperatorCapabilitiesObjectId(), TVKOperatorCapabilitiesObjectId());
}

TEST(SystemObjects, EachObjectEntersTheTableOnce) {
  // The counts below hold only if no other test has registered these objects before, hence the
  // fresh process.
  if (RanInFreshProcess()) return;
  // OBJ_new_nid(0) reserves nothing and returns the next free number, so the difference between
  // two such calls is how many numbers were taken in between.
  const int before = OBJ_new_nid(0);
  // The user identifier is requested first on purpose: its parent, the role, then has to be
  // registered as a side effect.
  const int user = TVKCustomSiteUserObjectId();
  const int role = TVKRoleObjectId();
  EXPECT_EQ(TVKCustomSiteUserObjectId(), user);
  // The role was made (and numbered) before the user identifier below it; two numbers taken.
  EXPECT_LT(role, user);
  EXPECT_EQ(OBJ_new_nid(0) - before, 2);
  // The object can also be found by its dotted text, which shows it really is in the table.
  EXPECT_EQ(OBJ_txt2nid(DottedText(user).c_str()), user);
}

TEST(SystemObjects, UsedCustomCertificateAuthorityMark) {
  OwnedX509 marked = MakeCertificate(SharedKey(), "Marked", "Marked", 1);
  MarkUsedCustomCertificateAuthority(marked.get());
  EXPECT_EQ(UsedCustomCertificateAuthorityValue(marked.get()), 1u);
  EXPECT_TRUE(UsesCustomCertificateAuthority(marked.get()));
  const int nid = UsedCustomCertificateAuthorityExtension();
  // An extension that is present but holds zero or a negative number does not count as a mark. The
  // value has to be positive.
  for (std::int32_t value : {0, -3}) EXPECT_FALSE(UsesCustomCertificateAuthority(WithIntegerExtension(nid, value).get()));
  EXPECT_FALSE(UsesCustomCertificateAuthority(MakeCertificate(SharedKey(), "Plain", "Plain", 2).get()));
  EXPECT_FALSE(UsesCustomCertificateAuthority(nullptr));
}

TEST(ClientCertificateVersion, ReadsTheIntegerOrZero) {
  EXPECT_EQ(GetClientCertificateVersion(nullptr), 0);
  const int nid = ClientCertificateVersionExtension();
  EXPECT_EQ(GetClientCertificateVersion(WithIntegerExtension(nid, 1).get()), 1);
  EXPECT_EQ(GetClientCertificateVersion(WithIntegerExtension(nid, 7).get()), 7);
  // A negative version reads as 0, the same answer as for no certificate or no extension, so
  // callers cannot tell these cases apart.
  EXPECT_EQ(GetClientCertificateVersion(WithIntegerExtension(nid, -5).get()), 0);
  EXPECT_EQ(GetClientCertificateVersion(MakeCertificate(SharedKey(), "Old", "Old", 1).get()), 0);
}

TEST(ClientCertificateVersion, AbsentCertificateRegistersNothingAndThreadsRegisterOnce) {
  if (RanInFreshProcess()) return;
  const int before = OBJ_new_nid(0);
  EXPECT_EQ(GetClientCertificateVersion(nullptr), 0);
  // The null case must return before the extension is registered; otherwise the next free number
  // would have moved.
  EXPECT_EQ(OBJ_new_nid(0), before);
  std::vector<std::thread> threads;
  // Sized up front so that each thread writes to its own element; no lock is needed and the vector
  // never reallocates while they run.
  std::vector<int> nids(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&nids, i] { nids[i] = ClientCertificateVersionExtension(); });
  for (std::thread& thread : threads) thread.join();
  for (int nid : nids) EXPECT_EQ(nid, nids[0]);
  // Eight racing first calls may take one number between them. Without a guard around
  // registration, several threads could each create the object.
  EXPECT_EQ(OBJ_new_nid(0) - before, 1);
  // Besides the number, OpenSSL must know a method for the extension, or it could not encode or
  // decode its value.
  EXPECT_NE(X509V3_EXT_get_nid(nids[0]), nullptr);
}

TEST(Extensions, KeyUsageFromAMask) {
  // Bit n of the mask becomes bit n of the BIT STRING: 0x21 is 1 + 32, so bits 0 and 5. The loop
  // covers the nine usages that X.509 defines, 0 to 8.
  OwnedX509Extension usage = MakeKeyUsageExtension(0x21);
  EXPECT_EQ(X509_EXTENSION_get_critical(usage.get()), 1);
  auto* bits = static_cast<ASN1_BIT_STRING*>(X509V3_EXT_d2i(usage.get()));
  for (int n = 0; n < 9; ++n) EXPECT_EQ(ASN1BitStringGetBit(bits, n), n == 0 || n == 5) << n;
  ASN1_BIT_STRING_free(bits);

  // An empty mask still makes an extension, whose bit string has no bytes.
  OwnedX509Extension none = MakeKeyUsageExtension(0);
  auto* empty = static_cast<ASN1_BIT_STRING*>(X509V3_EXT_d2i(none.get()));
  EXPECT_EQ(ASN1_STRING_length(empty), 0);
  ASN1_BIT_STRING_free(empty);

  // The openssl command reads the extension back by its names.
  OwnedX509 certificate = MakeCertificate(SharedKey(), "Usage", "Usage", 1);
  AddX509Extension(certificate.get(), usage.get());
  // Signed after the extension goes in, because the signature covers the extensions.
  SignWith(certificate.get(), SharedKey());
  const std::string text = TestPeer::RunWithStdin("openssl x509 -noout -ext keyUsage 2>&1", [&] {
    OwnedBIO memory = NewBIO(BIO_s_mem());
    WriteX509PEM(memory.get(), certificate.get());
    char* data = nullptr;
    return std::string(data, BIO_get_mem_data(memory.get(), &data));
  }());
  EXPECT_NE(text.find("critical"), std::string::npos) << text;
  // These are the program's names for bits 0 and 5.
  EXPECT_NE(text.find("Digital Signature, Certificate Sign"), std::string::npos) << text;
}

TEST(Extensions, SubjectAltNamesOfDNSNames) {
  OwnedX509Extension one = MakeSubjectAltNameExtension("host.example");
  EXPECT_EQ(X509_EXTENSION_get_critical(one.get()), 0);
  auto* names = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(one.get()));
  // An assertion rather than an expectation, since the next line reads element 0.
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
  GENERAL_NAME* name = sk_GENERAL_NAME_value(names, 0);
  EXPECT_EQ(name->type, GEN_DNS);
  // An ASN.1 string carries its length and need not end in a zero byte, so both are passed.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                        ASN1_STRING_length(name->d.dNSName)),
            "host.example");
  GENERAL_NAMES_free(names);

  // An empty list still encodes as a SEQUENCE: tag 30, length 00.
  OwnedX509Extension empty = MakeSubjectAltNamesExtension({});
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(empty.get());
  EXPECT_EQ(TestPeer::Hex(ASN1_STRING_get0_data(value), ASN1_STRING_length(value)), "3000");

  OwnedX509 certificate = MakeCertificate(SharedKey(), "Alt", "Alt", 1);
  AddX509Extension(certificate.get(), MakeSubjectAltNamesExtension({"a.example", "b.example"}).get());
  EXPECT_EQ(SubjectAltNameText(certificate.get()), "DNS:a.example,DNS:b.example");
}

TEST(Extensions, AuthorityKeyIdentifierFromTheIssuersSubjectKeyIdentifier) {
  OwnedX509 plain = MakeCertificate(SharedKey(), "Plain", "Plain", 1);
  // The identifier is copied from the issuer's subject key identifier, so an issuer without one is
  // refused, and so is null.
  EXPECT_THROW(MakeAuthorityKeyID(plain.get()), MakeAuthorityKeyID_Failed);
  EXPECT_THROW(MakeAuthorityKeyID(nullptr), MakeAuthorityKeyID_Failed);

  OwnedX509 issuer = MakeCertificate(SharedKey(), "Issuer", "Issuer", 2);
  // "hash" tells OpenSSL to derive the identifier from the public key.
  AddSubjectKeyIdentifier(issuer.get(), "hash");
  SignWith(issuer.get(), SharedKey());

  OwnedAuthorityKeyID identifier = MakeAuthorityKeyID(issuer.get());
  EXPECT_EQ(ASN1_OCTET_STRING_cmp(identifier->keyid, X509_get0_subject_key_id(issuer.get())), 0);
  // Only the key identifier is filled in; the issuer name and serial number, which the structure
  // also allows, stay null.
  EXPECT_EQ(identifier->issuer, nullptr);
  EXPECT_EQ(identifier->serial, nullptr);
  OwnedX509Extension extension = MakeAuthorityKeyIDExtension(identifier.get());
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension.get())), NID_authority_key_identifier);
  EXPECT_EQ(X509_EXTENSION_get_critical(extension.get()), 0);
  EXPECT_THROW(MakeX509Extension(NID_undef, false, nullptr), MakeX509Extension_Failed);
  // Empties OpenSSL's error queue, so errors queued by the refused calls cannot turn up in a later
  // test.
  ERR_clear_error();
}

TEST(BitStrings, BitsGrowAndReadBack) {
  OwnedASN1BitString bits = NewASN1BitString();
  // Bit 7 is the last bit of the first byte. Bit 8 is thus the first one past the end, and it and
  // bit 200 read as unset instead of failing.
  SetASN1BitStringBit(bits.get(), 7, 1);
  EXPECT_TRUE(ASN1BitStringGetBit(bits.get(), 7));
  EXPECT_FALSE(ASN1BitStringGetBit(bits.get(), 8));
  EXPECT_FALSE(ASN1BitStringGetBit(bits.get(), 200));
  SetASN1BitStringBit(bits.get(), 7, 0);
  EXPECT_FALSE(ASN1BitStringGetBit(bits.get(), 7));
  FreeASN1BitString(nullptr);
}

TEST(ExtensionStacks, CopiesInAndOut) {
  OwnedX509ExtensionStack stack = NewX509ExtensionStack();
  EXPECT_THROW(PopX509Extension(stack.get()), PopX509ExtensionFailed);
  OwnedX509Extension usage = MakeKeyUsageExtension(1);
  OwnedX509Extension names = MakeSubjectAltNameExtension("x.example");
  PushX509ExtensionCopy(stack.get(), usage.get());
  PushX509ExtensionCopy(stack.get(), names.get());
  OwnedX509ExtensionStack other = NewX509ExtensionStack();
  AppendX509ExtensionCopies(other.get(), stack.get());
  // A null source adds nothing: the count below is still 2.
  AppendX509ExtensionCopies(other.get(), nullptr);
  ASSERT_EQ(sk_X509_EXTENSION_num(other.get()), 2);
  // The pointers differ, so the stack holds copies. With shared extensions, the stacks and `usage`
  // would each free the same object.
  EXPECT_NE(sk_X509_EXTENSION_value(other.get(), 0), usage.get());
  // Pop takes from the end, so the names pushed last come out first, and ownership passes to the
  // caller.
  OwnedX509Extension last = PopX509Extension(other.get());
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(last.get())), NID_subject_alt_name);
  EXPECT_EQ(sk_X509_EXTENSION_num(other.get()), 1);
  FreeX509ExtensionStack(nullptr);
}

TEST(RegisteredDigests, FoundByNumberAndByName) {
  // The checks run inside WithModule and are gathered into one text, compared once at the end. A
  // mismatch then shows which step differed.
  const std::string report = WithModule([] {
    std::string text;
    text += AddDigestByNid(NID_sha256) == AddDigestByNid(NID_sha256) ? "same|" : "differs|";
    text += AddDigestByNid(NID_sha256) == EVP_sha256() ? "sha256|" : "other|";
    text += AddDigestByNid(1) == nullptr ? "none|" : "some|";
    // Appends one digit per digest, 1 for a match, so five matches give "11111".
    for (int nid : {NID_md5, NID_sha1, NID_sha224, NID_sha384, NID_sha512})
      text += std::to_string(EVP_MD_get_type(AddDigestByNid(nid)) == nid);
    text += "|";
    // The first four spellings must find a digest, whether plain, with a hyphen or with a
    // signature prefix. The last two must find none, which shows that a partial or similar name is
    // not enough.
    for (const char* name : {"sha256", "SHA-256", "rsa-sha256", "pgp-sha1", "sha3-256", "sha"}) {
      const EVP_MD* digest = LookupDigestFor(UText(name));
      text += digest ? OBJ_nid2sn(EVP_MD_get_type(digest)) : "none";
      text += ",";
    }
    return text;
  });
  EXPECT_EQ(report, "same|sha256|none|11111|SHA256,SHA256,SHA256,SHA1,none,none,");
}

TEST(RegisteredDigests, NeedTheModule) {
  // The exceptions below are expected only while OpenSSL is not initialized in this process, so
  // that is checked first.
  ASSERT_FALSE(IsOpenSSLInitialized());
  EXPECT_THROW(RegisteredDigestTable(), OpenSSLNotInitialized);
  EXPECT_THROW(AddDigestByNid(NID_sha256), OpenSSLNotInitialized);
}
