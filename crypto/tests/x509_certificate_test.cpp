/*
 * Tests the certificate helpers on certificates made in memory, mostly signed with one shared
 * elliptic curve key. Fields are set to known values and read back, encodings make a round trip
 * through DER and PEM, and the openssl command serves as a second opinion on DER output and
 * thumbprints. Other tests fix what the helpers do with null, missing or malformed data, where
 * some answer false or empty and others raise. Provoked failures leave entries in OpenSSL's error
 * queue, which the tests clear before they end.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "crypto/openssl/bio.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/x509_certificate.h"
#include "crypto/x509_extensions.h"
#include "crypto/x509_name.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

// A general name of the IP kind with the given raw bytes.
GENERAL_NAME* IPName(const std::string& bytes) {
  GENERAL_NAME* name = GENERAL_NAME_new();
  ASN1_OCTET_STRING* address = ASN1_OCTET_STRING_new();
  // The bytes are copied with an explicit length, so zeros inside an address survive. The length
  // is not checked here, which lets a later test build an address of five bytes.
  ASN1_OCTET_STRING_set(address, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The set0 call hands the value over to the name, so freeing the name frees both.
  GENERAL_NAME_set0_value(name, GEN_IPADD, address);
  return name;
}

GENERAL_NAME* DNSName(const char* text) {
  GENERAL_NAME* name = GENERAL_NAME_new();
  ASN1_IA5STRING* value = ASN1_IA5STRING_new();
  // A length of -1 means up to the terminating zero, so a value with a zero inside cannot be made
  // with this helper.
  ASN1_STRING_set(value, text, -1);
  GENERAL_NAME_set0_value(name, GEN_DNS, value);
  return name;
}

// Takes over the names it is given: they move into the list and are freed with it.
void AddAltNames(X509* certificate, std::initializer_list<GENERAL_NAME*> names) {
  GENERAL_NAMES* list = GENERAL_NAMES_new();
  for (GENERAL_NAME* name : names) sk_GENERAL_NAME_push(list, name);
  // The extension holds an encoded copy of the list, which is why the list can be freed right
  // after. The certificate is not signed again, so its earlier signature no longer covers the
  // contents; the alternative name tests do not verify it.
  X509_add1_ext_i2d(certificate, NID_subject_alt_name, list, 0, X509V3_ADD_DEFAULT);
  GENERAL_NAMES_free(list);
}

}  // namespace

TEST(X509Certificate, FieldsReadBackAsSet) {
  OwnedX509 certificate = SelfSigned("Field Test", 4242, "20200101000000Z", "20210101000000Z");
  EXPECT_EQ(X509Certificate::Version(certificate.get()), 3);
  // The library call gives the encoded number, one less than the version that our function
  // answers.
  EXPECT_EQ(X509_get_version(certificate.get()), 2);
  EXPECT_EQ(X509Certificate::SerialNumber(certificate.get()), 4242);
  EXPECT_EQ(X509Certificate::CommonName(certificate.get()).View(), "Field Test");
  EXPECT_TRUE(X509Certificate::OrganizationName(certificate.get()).IsEmpty());
  EXPECT_TRUE(X509Certificate::CommonName(nullptr).IsEmpty());
  // 2020 is a leap year: 366 days.
  EXPECT_EQ(X509Certificate::ValidityLength(certificate.get()), 31'622'400'000'000LL);
  // Times are microseconds since 1970: 1609459200 seconds is the start of 2021.
  EXPECT_EQ(X509Certificate::NotAfter(certificate.get()), 1'609'459'200'000'000LL);
  EXPECT_TRUE(X509IsSelfIssued(certificate.get()));
  EXPECT_FALSE(X509IsCA(certificate.get()));
  OwnedKey key = X509Certificate::PublicKey(certificate.get());
  EXPECT_TRUE(X509Certificate::VerifyWithKey(certificate.get(), key.get()));
  EXPECT_TRUE(X509MatchesPrivateKey(certificate.get(), SharedKey()));
  // A fresh key of the same kind, so the mismatch comes from the key value and not from a
  // different key type. The first function answers false for it, the Require form raises.
  OwnedKey other = ECKey();
  EXPECT_FALSE(X509MatchesPrivateKey(certificate.get(), other.get()));
  EXPECT_THROW(X509Certificate::RequireMatchesPrivateKey(certificate.get(), other.get()),
               CertificateDoesNotMatchPrivateKey);
  // The error queue belongs to the thread and outlives the call that filled it, so entries left
  // here could show up in a later test.
  ERR_clear_error();
}

TEST(X509Certificate, SerialNumbersBeyond32BitsReadAsMinusOne) {
  OwnedX509 certificate = SelfSigned("Big Serial", 1);
  // The value is 2 to the power of 32, the first that needs a 33rd bit. It is written straight
  // into the certificate, because the getter returns the certificate's own serial number and not a
  // copy.
  ASN1_INTEGER_set_int64(X509_get_serialNumber(certificate.get()), 0x1'0000'0000LL);
  EXPECT_EQ(X509Certificate::SerialNumber(certificate.get()), -1);
}

TEST(X509Certificate, DEREncodingRoundTripsAndMatchesTheLibrary) {
  OwnedX509 certificate = SelfSigned("DER Test", 7);
  const std::string der = X509ToDER(certificate.get());
  EXPECT_EQ(der.size(), X509EncodedSize(certificate.get()));
  // The buffer is three bytes larger than needed, to show that encoding moves the start of the
  // range past what it wrote: the remaining length is 3, and the DER stands at the front of the
  // buffer.
  std::string room(der.size() + 3, 'x');
  MutableUText range(room.data(), room.data() + room.size());
  EncodeX509DER(range, certificate.get());
  EXPECT_EQ(range.Length(), 3u);
  EXPECT_EQ(room.substr(0, der.size()), der);
  OwnedX509 decoded = DecodeX509DER(UText(der));
  EXPECT_EQ(X509_cmp(decoded.get(), certificate.get()), 0);
  // The outer DER header announces the full length, so 20 bytes are a truncated certificate.
  EXPECT_THROW(DecodeX509DER(UText(der.substr(0, 20))), CreateX509Failed);
  ERR_clear_error();

  // The openssl command reads our PEM and writes the same DER.
  TempFolder folder;
  WriteAll(folder.File("c.pem"), PEMOf(certificate.get()));
  EXPECT_EQ(TestPeer::Run("openssl x509 -in '" + folder.File("c.pem") + "' -outform DER"), der);
}

TEST(X509Certificate, PEMReadingRaisesOrAnswersAbsent) {
  OwnedX509 certificate = SelfSigned("PEM Test", 8);
  const std::string pem = PEMOf(certificate.get());
  OwnedBIO good = NewMemoryBIO(UText(pem));
  EXPECT_EQ(X509_cmp(ReadX509FromPEM(good.get()).get(), certificate.get()), 0);
  OwnedBIO bad = NewMemoryBIO(UText("no certificate here"));
  EXPECT_EQ(TryReadX509FromPEM(bad.get()), nullptr);
  // A second BIO is needed since the attempt above has already read the first one to its end.
  OwnedBIO bad2 = NewMemoryBIO(UText("no certificate here"));
  EXPECT_THROW(ReadX509FromPEM(bad2.get()), PEMReadX509Failed);
  ERR_clear_error();

  // The dump must hold both the readable form and the PEM block, and the block must equal what
  // PEMOf gives for the same certificate.
  OwnedBIO dump = NewBIO(BIO_s_mem());
  WriteX509TextAndPEM(dump.get(), certificate.get());
  char* data = nullptr;
  const std::string text(data, BIO_get_mem_data(dump.get(), &data));
  EXPECT_NE(text.find("Subject: CN=PEM Test"), std::string::npos);
  EXPECT_NE(text.find(pem), std::string::npos);
}

TEST(X509Certificate, ThumbprintAgreesWithOpenSSL) {
  OwnedX509 certificate = SelfSigned("Thumb", 9);
  const OpenSSLHashValue thumbprint = X509Certificate::SHA1Thumbprint(certificate.get());
  EXPECT_EQ(thumbprint.algorithm, NID_sha1);
  TempFolder folder;
  WriteAll(folder.File("c.pem"), PEMOf(certificate.get()));
  std::string expected = TestPeer::Run("openssl x509 -in '" + folder.File("c.pem") + "' -noout -fingerprint -sha1");
  // The label has to go before the digits are collected: letters such as the F and the e in
  // Fingerprint are hexadecimal digits too and would end up in the result.
  expected = expected.substr(expected.find('=') + 1);
  std::string hex;
  for (char c : expected)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
  EXPECT_EQ(thumbprint.ToHexString(), hex);
}

TEST(X509Certificate, SignatureDigestFollowsTheSignatureAlgorithm) {
  // The key size is passed as a size_t because the function is variadic and reads that type; a
  // plain int would not be converted.
  OwnedKey rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
  // For the RSA signatures the answer is the identifier of the hash. For the elliptic curve
  // signature it is the identifier of the signature algorithm itself, NID_ecdsa_with_SHA256 and
  // not NID_sha256.
  struct Case {
    EVP_PKEY* key;
    const EVP_MD* digest;
    int expected;
  } cases[] = {
      {rsa.get(), EVP_sha1(), NID_sha1},      // sha1WithRSAEncryption (65)
      {rsa.get(), EVP_sha256(), NID_sha256},  // 668
      {rsa.get(), EVP_sha384(), NID_sha384},  // 669
      {SharedKey(), EVP_sha256(), NID_ecdsa_with_SHA256},
  };
  for (const Case& c : cases) {
    OwnedX509 certificate = MakeCertificate(c.key, "Digest", "Digest", 1);
    // The digest of this signing call decides the signature algorithm in the certificate, which is
    // what the next line reads.
    X509Certificate::Sign(certificate.get(), c.key, c.digest);
    EXPECT_EQ(X509Certificate::SignatureDigest(certificate.get()), c.expected);
  }
}

TEST(X509Certificate, ComparisonsAnswerFalseForAbsentCertificates) {
  OwnedX509 a = SelfSigned("Same", 1);
  OwnedX509 b = SelfSigned("Same", 1);
  OwnedX509 c = SelfSigned("Other", 2);
  EXPECT_TRUE(X509SameSerialNumber(a.get(), b.get()));
  // The two differ in name and serial number but were made with the same shared key.
  EXPECT_TRUE(X509SamePublicKey(a.get(), c.get()));
  EXPECT_TRUE(X509SameSubject(a.get(), b.get()));
  EXPECT_FALSE(X509SameSubject(a.get(), c.get()));
  EXPECT_TRUE(X509SameIssuer(a.get(), b.get()));
  // A null on either side gives false, so an absent certificate never counts as equal to a present
  // one.
  for (auto compare : {X509SameSerialNumber, X509SamePublicKey, X509SameSubject, X509SameIssuer}) {
    EXPECT_FALSE(compare(a.get(), nullptr));
    EXPECT_FALSE(compare(nullptr, a.get()));
  }
  // Only the key differs from the first certificate here: subject, issuer and serial number are
  // the same.
  OwnedKey other = ECKey();
  OwnedX509 d = MakeCertificate(other.get(), "Same", "Same", 1);
  EXPECT_FALSE(X509SamePublicKey(a.get(), d.get()));
}

TEST(X509Certificate, IdentityNeedsEqualKeyIdentifiersOnlyWhenBothHaveOne) {
  OwnedX509 plain = SelfSigned("Identity", 5);
  OwnedX509 withId = SelfSigned("Identity", 5);
  // The word hash makes the library derive the identifier from the public key, while the digits
  // used further down are taken as the literal identifier bytes. Both certificates are signed
  // again, as an extension is part of the signed contents.
  AddSubjectKeyIdentifier(withId.get(), "hash");
  SignWith(withId.get(), SharedKey());
  // One side has no identifier, so it does not count and the remaining fields decide.
  EXPECT_TRUE(X509IdentityEquals(plain.get(), withId.get()));

  OwnedX509 otherId = SelfSigned("Identity", 5);
  AddSubjectKeyIdentifier(otherId.get(), "0102030405");
  SignWith(otherId.get(), SharedKey());
  // Both sides have an identifier now, and a difference between them is enough even though name,
  // serial number and key agree.
  EXPECT_FALSE(X509IdentityEquals(withId.get(), otherId.get()));
  EXPECT_FALSE(X509IdentityEquals(plain.get(), SelfSigned("Identity", 6).get()));
}

TEST(X509Certificate, SubjectAltNamesInExtensionOrder) {
  OwnedX509 certificate = SelfSigned("Alt", 1);
  // The address strings are given their lengths, 4 and 16, because they contain zero bytes that
  // would end a plain C string.
  AddAltNames(certificate.get(), {DNSName("a.example"), IPName(std::string("\x0a\x00\x00\x01", 4)),
                                  DNSName("b.example"),
                                  IPName(std::string("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01", 16))});
  EXPECT_EQ(SubjectAltNameText(certificate.get()), "DNS:a.example,IP:10.0.0.1,DNS:b.example,IP:2001:db8::1");
  // The list form keeps the DNS names only, in the same relative order, and drops the addresses.
  EXPECT_EQ(X509Certificate::SubjectAltNames(certificate.get()), (std::vector<std::string>{"a.example", "b.example"}));
  OwnedX509Extension copy = X509Certificate::SubjectAltNameExtension(certificate.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(copy.get())), NID_subject_alt_name);
}

TEST(X509Certificate, MissingOrBrokenAltNames) {
  OwnedX509 none = SelfSigned("None", 1);
  // Absence is treated in two ways: the text form answers an empty string for a null certificate
  // or a missing extension, while the list form raises for both.
  EXPECT_EQ(SubjectAltNameText(none.get()), "");
  EXPECT_EQ(SubjectAltNameText(nullptr), "");
  EXPECT_THROW(X509Certificate::SubjectAltNames(none.get()), GetSubjectAltName_Failed);
  EXPECT_THROW(X509Certificate::SubjectAltNames(nullptr), GetSubjectAltName_Failed);
  EXPECT_EQ(X509Certificate::SubjectAltNameExtension(none.get()), nullptr);

  OwnedX509 oddIP = SelfSigned("Odd", 2);
  // An address of five bytes is neither IPv4 with 4 nor IPv6 with 16, so it has no text form.
  AddAltNames(oddIP.get(), {DNSName("a.example"), IPName(std::string("\x01\x02\x03\x04\x05", 5))});
  EXPECT_THROW(SubjectAltNameText(oddIP.get()), GetSubjectAltName_Failed);
  // The DNS list passes other kinds of entry by without looking at them.
  EXPECT_EQ(X509Certificate::SubjectAltNames(oddIP.get()), std::vector<std::string>{"a.example"});

  OwnedX509 zero = SelfSigned("Zero", 3);
  GENERAL_NAME* withZero = GENERAL_NAME_new();
  ASN1_IA5STRING* value = ASN1_IA5STRING_new();
  // The explicit length of 3 keeps the zero and the b. Read as a C string, the name would be just
  // a, a different host, and both functions refuse it.
  ASN1_STRING_set(value, "a\0b", 3);
  GENERAL_NAME_set0_value(withZero, GEN_DNS, value);
  AddAltNames(zero.get(), {withZero});
  EXPECT_THROW(SubjectAltNameText(zero.get()), GetSubjectAltName_Failed);
  EXPECT_THROW(X509Certificate::SubjectAltNames(zero.get()), GetSubjectAltName_Failed);
  ERR_clear_error();
}

TEST(X509Certificate, CopiesAndReferences) {
  OwnedX509 certificate = SelfSigned("Copy", 1);
  EXPECT_EQ(DuplicateX509(nullptr), nullptr);
  OwnedX509 copy = DuplicateX509(certificate.get());
  // The duplicate is a separate object with equal contents, not a second reference to the same
  // one.
  EXPECT_NE(copy.get(), certificate.get());
  EXPECT_EQ(X509_cmp(copy.get(), certificate.get()), 0);
}

TEST(X509Name, EntriesAndTheirBytes) {
  OwnedX509Name name = NewX509Name();
  X509Name::AddEntry(name.get(), NID_organizationalUnitName, UText("first"), 0);
  X509Name::AddEntry(name.get(), NID_organizationalUnitName, UText("second"), 0);
  X509Name::AddEntry(name.get(), NID_commonName, UText("Grüße"), 0);
  // With two entries of one kind, the first is the one returned.
  EXPECT_EQ(X509Name::EntryText(name.get(), NID_organizationalUnitName).View(), "first");
  EXPECT_EQ(X509Name::EntryText(name.get(), NID_commonName).View(), "Grüße");
  EXPECT_TRUE(X509Name::EntryText(name.get(), NID_countryName).IsEmpty());
  EXPECT_TRUE(X509Name::EntryText(nullptr, NID_commonName).IsEmpty());
  // NID_undef names no attribute, so the entry cannot be created and the failure surfaces as an
  // exception.
  EXPECT_THROW(X509Name::AddEntry(name.get(), NID_undef, UText("x"), 0), AddX509_NAME_Entry_Failed);
  // The library's default mask stores every entry as UTF8String; the older one did not.
  EXPECT_FALSE(X509NameUsesPrintableString());
  // The mask is global to the process. It is put back to utf8only afterwards, because the check
  // above and other code that builds names depend on it.
  ASN1_STRING_set_default_mask_asc("default");
  EXPECT_TRUE(X509NameUsesPrintableString());
  ASN1_STRING_set_default_mask_asc("utf8only");
  ERR_clear_error();
}

TEST(X509Certificate, RandomSerialNumbersDiffer) {
  EXPECT_NE(RandomSerialNumber32(), RandomSerialNumber32());
}
