// The agent's certificate request read back by openssl req, its key file checked by openssl
// pkey, and the request and revocation-list file forms.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "crypto/client/certificate_request.h"
#include "crypto/client/tests/client_certificate_test_support.h"
#include "platform/files/file_error.h"

using namespace ClientCertificateTest;

namespace {

std::string HostName() { return TestPeer::TrimTrailingNewlines(TestPeer::Run("hostname")); }

class CertificateRequests : public ::testing::Test {
 protected:
  void SetUp() override { ClientPKI::Instance(); }
  CryptoTest::TempFolder folder_;
};

TEST_F(CertificateRequests, OpenSSLVerifiesTheRequestAndReadsItsSubjectHostAndKey) {
  const struct {
    std::uint64_t id;
    const char* subject;
  } cases[] = {{123, "name = ComputerID:123"},
               {0, "name = ComputerID:0"},
               {18446744073709551615u, "name = ComputerID:18446744073709551615"}};
  for (const auto& c : cases) {
    CertificateRequest request;
    const std::string pem = RequestFor(request, c.id);
    ASSERT_EQ(pem.rfind("-----BEGIN CERTIFICATE REQUEST-----", 0), 0u) << pem;
    const std::string text = TestPeer::RunWithInputFile("openssl req -verify -text -noout -in \"$IN\" 2>&1", pem);
    EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
    EXPECT_NE(text.find("Version: 1 (0x0)"), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: " + std::string(c.subject) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DNS:" + HostName()), std::string::npos) << text;
    EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << text;
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;
    // The request's key is the record's key.
    OwnedKey requestKey(X509_REQ_get_pubkey(request.Request()));
    EXPECT_EQ(EVP_PKEY_eq(requestKey.get(), request.Key()), 1);
  }
}

TEST_F(CertificateRequests, TheAlternativeNameExtensionIsFoundOnlyWhereThereIsOne) {
  CertificateRequest request;
  RequestFor(request, 7);
  OwnedX509Extension found = GetRequestSubjectAltNameExtension(request.Request());
  ASSERT_TRUE(found);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(found.get())), NID_subject_alt_name);
  EXPECT_EQ(X509_EXTENSION_get_critical(found.get()), 0);
  GENERAL_NAMES* names = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(found.get()));
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
  int type = -1;
  const auto* dns = static_cast<const ASN1_IA5STRING*>(GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(names, 0), &type));
  EXPECT_EQ(type, GEN_DNS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                        static_cast<std::size_t>(ASN1_STRING_length(dns))),
            HostName());
  GENERAL_NAMES_free(names);

  const OwnedX509Req bare = CreateX509Request();
  EXPECT_FALSE(GetRequestSubjectAltNameExtension(bare.get()));
  EXPECT_FALSE(GetRequestSubjectAltNameExtension(nullptr));
}

TEST_F(CertificateRequests, TheKeyFileIsPrivateUnencryptedAndValidEvenUnderAnOpenUmask) {
  CertificateRequest request;
  RequestFor(request, 5);
  const std::string path = folder_.File("__ClientKey.pvk");
  const mode_t saved = ::umask(0);
  request.WriteKeyFile(FileLocation(path));
  ::umask(saved);
  EXPECT_EQ(ClientTest::Stat("%a", path), "600");
  const std::string pem = ReadAll(path);
  EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  EXPECT_NE(TestPeer::Run("openssl pkey -check -noout -in '" + path + "' 2>&1").find("Key is valid"),
            std::string::npos);
  // The file holds the key the request was signed with.
  const std::string fromFile = TestPeer::Run("openssl pkey -pubout -in '" + path + "'");
  const std::string fromRequest =
      TestPeer::RunWithInputFile("openssl req -noout -pubkey -in \"$IN\"", request.ToPEMText());
  EXPECT_EQ(fromFile, fromRequest);

  // An existing file is never overwritten.
  CertificateRequest other;
  other.GenerateKey();
  EXPECT_THROW(other.WriteKeyFile(FileLocation(path)), FileFoundError);
  EXPECT_EQ(ReadAll(path), pem);
}

// Run by the next test under strace: writes a new key file at $TVK_KEY_FILE.
TEST(CertificateRequestChild, DISABLED_WriteKeyFile) {
  CertificateRequest request;
  request.GenerateKey();
  request.WriteKeyFile(FileLocation(std::getenv("TVK_KEY_FILE")));
}

// The file is private from its creation on, not only once the mode is changed after it.
TEST_F(CertificateRequests, TheKeyFileIsCreatedPrivate) {
  const std::string key = folder_.File("__ClientKey.pvk");
  const std::string trace = folder_.File("trace.txt");
  int status = -1;
  // The leak checker cannot run under ptrace; the other key-file tests check this path for leaks.
  TestPeer::Run("umask 0; ASAN_OPTIONS=detect_leaks=0 TVK_KEY_FILE='" + key + "' strace -f -qq -e trace=open,openat,creat -o '" + trace +
                    "' /proc/" + std::to_string(::getpid()) +
                    "/exe --gtest_also_run_disabled_tests --gtest_filter=CertificateRequestChild.DISABLED_WriteKeyFile"
                    " >/dev/null 2>&1",
                &status);
  ASSERT_EQ(status, 0);
  std::string opened;
  std::istringstream lines(ReadAll(trace));
  for (std::string line; std::getline(lines, line);)
    if (line.find('"' + key + '"') != std::string::npos && line.find("O_CREAT") != std::string::npos) opened = line;
  EXPECT_NE(opened.find("O_EXCL"), std::string::npos) << opened;
  EXPECT_NE(opened.find(", 0600)"), std::string::npos) << opened;
  EXPECT_EQ(ClientTest::Stat("%a", key), "600");
}

TEST_F(CertificateRequests, RequestFilesHoldThePEMTextAndAMissingFolderFails) {
  CertificateRequest request;
  RequestFor(request, 9);
  const std::string path = folder_.File("__ClientCertRequest.req");
  WriteAll(path, "older and longer content than any request would leave behind ... ");
  request.WriteFile(FileLocation(path));
  EXPECT_EQ(ReadAll(path), request.ToPEMText());

  try {
    request.WriteFile(FileLocation(folder_.File("missing/__ClientCertRequest.req")));
    FAIL() << "written into a missing folder";
  } catch (const WriteX509_REQFileFailed& failure) {
    EXPECT_STREQ(failure.what(), "WriteX509_REQFile failed");
  }
}

TEST_F(CertificateRequests, RevocationListFilesAreReadOrRefused) {
  const std::string list = ClientPKI::Instance().RevocationList();
  const std::string path = folder_.File("list.crl");
  WriteAll(path, list);
  const OwnedX509CRL crl = ReadPEMCRLFile(FileLocation(path));
  ASSERT_TRUE(crl);
  const OwnedX509 ca = ClientPKI::Instance().PKI().Certificate("clientca384");
  EXPECT_EQ(X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(ca.get())), 0);

  WriteAll(path, ClientPKI::Instance().PEM("clientca384"));
  EXPECT_THROW(ReadPEMCRLFile(FileLocation(path)), ReadCRLFile_Failed);
  EXPECT_THROW(ReadPEMCRLFile(FileLocation(folder_.File("absent.crl"))), BIO_read_filenameFailed);
}

}  // namespace
