// The masthead-derived-keys encryptor over mastheads of the test deployment signed with
// openssl smime -sign: its strings checked with the openssl program, whose key is the SHA-512
// of the owner key's and the registration URL's Base64 forms, and its IV that of the gather
// URL's and the registration URL's.
#include <gtest/gtest.h>

#include "crypto/client/masthead_derived_keys_encryptor.h"
#include "crypto/client/tests/client_test_support.h"
#include "sites/testing/test_pki.h"

using namespace ClientTest;
using SitesTest::TestPKI;

namespace {

const char* kRegistration = "http://server.example:52311/cgi-bin/register.exe";
const char* kGather = "http://server.example:52311/cgi-bin/gather.exe?id=1";

TestPKI& PKI() {
  static const bool issued = [] {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("owner", "/O=Test Org/CN=" + std::string(MastheadDerivedKeysEncryptor::OwnerCertificateName().View()) +
                           "/name=Server:server.example",
              "registrar384", 401);
    pki.Issue("plainsigner", "/O=Test Org/CN=Action Site Signer/name=Server:server.example", "registrar384", 402);
    return true;
  }();
  (void)issued;
  return TestPKI::Instance();
}

// The signature policy compares the signer with the gather URL, so that header stays.
std::string Masthead(const std::string& signer, bool withRegistration = true) {
  std::string body =
      "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
      "X-Tarnel-Site-Name: ActionSite\r\n"
      "Organization: Test Org\r\n";
  body += std::string("X-Tarnel-Site-Gather-Url: ") + kGather + "\r\n";
  if (withRegistration) body += std::string("X-Tarnel-Site-Registration-Url: ") + kRegistration + "\r\n";
  body += "\r\n--mh\r\nContent-Type: text/plain\r\n\r\nWelcome to the site.\r\n\r\n--mh--\r\n";
  return PKI().Sign(body, signer, {"registrar384"});
}

std::string Base64(const std::string& text) { return TestPeer::RunWithStdin("base64 -w0", text); }

std::string SHA512Prefix(const std::string& text, int bytes) {
  return TestPeer::RunWithStdin(
             "{ openssl dgst -sha512 -binary | head -c " + std::to_string(bytes) + " | xxd -p -c 64; }", text)
      .substr(0, static_cast<std::size_t>(bytes) * 2);
}

std::string OwnerKeyPEM() {
  return TestPeer::Run("openssl x509 -noout -pubkey -in '" + PKI().File("owner.pem") + "'");
}

TEST(MastheadDerivedKeys, StringsDecryptWithTheKeysOfTheMastheadsInputs) {
  const struct {
    bool withRegistration;
    std::string registration;
  } cases[] = {{true, kRegistration}, {false, ""}};
  for (const auto& c : cases) {
    const std::string masthead = Masthead("owner", c.withRegistration);
    const MastheadDerivedKeysEncryptor encryptor{UText(masthead)};
    const std::string encrypted = encryptor.Encrypt(UText("registration password"));
    ASSERT_EQ(encrypted.substr(0, 5), "+TVK+");
    const std::string key = SHA512Prefix(Base64(OwnerKeyPEM()) + Base64(c.registration), 32);
    const std::string iv = SHA512Prefix(Base64(kGather) + Base64(c.registration), 16);
    const std::string plain = TestPeer::RunWithStdin(
        "openssl enc -d -aes-256-cbc -a -A -K " + key + " -iv " + iv + " 2>&1", encrypted.substr(5));
    ASSERT_EQ(plain.size(), 16 + 21u) << plain;
    EXPECT_EQ(plain.substr(16), "registration password");
    EXPECT_EQ(encryptor.Decrypt(UText(encrypted)), "registration password");
    // Another agent of the deployment, on another computer, derives the same keys.
    const MastheadDerivedKeysEncryptor other{UText(masthead)};
    EXPECT_EQ(other.Decrypt(UText(encryptor.Encrypt(UText("")))), "");
    EXPECT_THROW(encryptor.Decrypt(UText(encrypted.substr(1))), NotEncryptedWithMastheadDerivedKeys);
    EXPECT_THROW(encryptor.Decrypt(UText("+TV")), NotEncryptedWithMastheadDerivedKeys);
  }
}

TEST(MastheadDerivedKeys, AMastheadWithoutTheOwnerCertificateGivesNoEncryptor) {
  TempRoot root;
  WriteAll(root.Path() + "/plain.kvmh", Masthead("plainsigner"));
  WriteAll(root.Path() + "/owner.kvmh", Masthead("owner"));
  EXPECT_THROW(GetMastheadDerivedKeysEncryptor(FileLocation(root.Path() + "/plain.kvmh")), NoOwnerCertificatePublicKey);
  const MastheadDerivedKeysEncryptor& first = GetMastheadDerivedKeysEncryptor(FileLocation(root.Path() + "/owner.kvmh"));
  EXPECT_EQ(&GetMastheadDerivedKeysEncryptor(FileLocation(root.Path() + "/plain.kvmh")), &first);
  EXPECT_EQ(first.Decrypt(UText(first.Encrypt(UText("x")))), "x");
}

}  // namespace
