// The computers revocation-list file: a list openssl ca wrote gives the serials openssl crl
// lists, and every file that cannot be read gives an empty list, with a message unless the
// file is simply missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "crypto/asn1_integer.h"
#include "query/fast/crl_file.h"
#include "query/fast/tests/operator_authority.h"
#include "sites/testing/test_pki.h"
#include "testsupport/peer.h"

namespace {

using FastQueryTest::OperatorAuthority;
using SitesTest::TestPKI;

struct Outcome {
  std::vector<std::string> serials;  // upper-case hexadecimal, as openssl prints them
  std::vector<std::string> messages;
};

std::string Hex(const ASN1_INTEGER* serial) {
  BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
  char* text = BN_bn2hex(number);
  std::string hex(text);
  OPENSSL_free(text);
  BN_free(number);
  return hex;
}

Outcome Read(const std::string& path) {
  Outcome outcome;
  OwnedX509CRL crl = ReadCRLFile(FileLocation(path), [&](UText message) { outcome.messages.emplace_back(message.View()); });
  EXPECT_NE(crl, nullptr);
  if (!crl) return outcome;
  const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i)
    outcome.serials.push_back(Hex(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i))));
  std::sort(outcome.serials.begin(), outcome.serials.end());
  return outcome;
}

const std::vector<std::string> kUnreadable = {"Failed to read the ComputersRevoked.crl."};

TEST(ReadCRLFile, GivesTheSerialsOfTheAuthoritysList) {
  OperatorAuthority& authority = OperatorAuthority::Instance();
  for (const char* name : {"computer1", "computer2", "computer3"}) authority.Issue(name, name);
  authority.Revoke("computer1");
  authority.Revoke("computer3");
  const std::string pem = authority.GenerateCRL(TestPKI::Instance().File("revoked.pem"));
  const std::string der = TestPKI::Instance().File("ComputersRevoked.crl");
  int status = -1;
  TestPeer::Run("openssl crl -in '" + pem + "' -outform DER -out '" + der + "'", &status);
  ASSERT_EQ(status, 0);

  std::vector<std::string> listed;
  const std::string text = TestPeer::Run("openssl crl -inform DER -in '" + der + "' -noout -text");
  const std::regex serial("Serial Number: ([0-9A-F]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), serial); it != std::sregex_iterator(); ++it)
    listed.push_back((*it)[1]);
  std::sort(listed.begin(), listed.end());
  ASSERT_EQ(listed.size(), 2u) << text;

  const Outcome outcome = Read(der);
  EXPECT_EQ(outcome.serials, listed);
  EXPECT_TRUE(outcome.messages.empty());
  // The agent keeps the list in DER; the PEM text is no list to it.
  EXPECT_EQ(Read(pem).messages, kUnreadable);
}

TEST(ReadCRLFile, UnreadableFilesGiveAnEmptyList) {
  const std::string folder = TestPKI::Instance().File("crl_cases");
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/empty.crl");
  std::ofstream(folder + "/garbage.crl") << "not a revocation list";
  ::symlink((folder + "/nowhere.crl").c_str(), (folder + "/dangling.crl").c_str());
  std::filesystem::create_directories(folder + "/folder.crl");

  struct Case {
    const char* name;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"missing.crl", {}},
      {"missing-folder/ComputersRevoked.crl", {}},
      {"empty.crl", kUnreadable},
      {"garbage.crl", kUnreadable},
      {"dangling.crl", kUnreadable},
      {"folder.crl", kUnreadable},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Read(folder + "/" + c.name);
    EXPECT_TRUE(outcome.serials.empty()) << c.name;
    EXPECT_EQ(outcome.messages, c.messages) << c.name;
  }
  // Without a callback the failure leaves no trace and still gives a list.
  EXPECT_NE(ReadCRLFile(FileLocation(folder + "/empty.crl")), nullptr);
}

}  // namespace
