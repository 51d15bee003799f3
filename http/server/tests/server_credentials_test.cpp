#include "http/server/server_credentials.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "crypto/pem_texts.h"
#include "http/server/tests/server_test_support.h"

namespace {

using ServerTest::TempFolder;

// Made once: a 4096-bit key takes a while.
const ServerCredentials& Generated() {
  static const ServerCredentials made = [] {
    ServerTest::PrepareProcess();
    return GenerateSelfSignedCredentials(UText("Vantor Server"));
  }();
  return made;
}

class StringWriter : public DataWriter {
 public:
  void Write(UText bytes) override { text.append(bytes.begin, bytes.end); }
  std::string text;
};

class StringReader : public DataReader {
 public:
  explicit StringReader(std::string bytes) : bytes_(std::move(bytes)) {}
  void Rewind() override { at_ = 0; }
  bool AtEnd() override { return at_ >= bytes_.size(); }
  void ReadSome(MutableUText& buffer) override {
    const std::size_t n = std::min(buffer.Length(), bytes_.size() - at_);
    std::memcpy(buffer.begin, bytes_.data() + at_, n);
    at_ += n;
    buffer.begin += n;
  }
  void ReadExactly(MutableUText buffer) override {
    if (buffer.Length() > bytes_.size() - at_) throw DataOverflow();
    ReadSome(buffer);
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

TEST(SelfSignedCredentials, CertificateAsOpenSSLReadsIt) {
  const ServerCredentials& made = Generated();
  TempFolder folder;
  const std::string certificate = folder.File("c.pem");
  {
    std::FILE* out = std::fopen(certificate.c_str(), "w");
    const std::string pem = X509ToPEMString(made.certificate.get());
    std::fwrite(pem.data(), 1, pem.size(), out);
    std::fclose(out);
  }
  const std::string text = TestPeer::Run("openssl x509 -in '" + certificate + "' -noout -text");
  EXPECT_NE(text.find("Public-Key: (4096 bit)"), std::string::npos) << text;
  EXPECT_NE(text.find("Subject: CN = Vantor Server\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Issuer: CN = Vantor Server\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << text;
  EXPECT_EQ(text.find("X509v3 extensions"), std::string::npos) << text;
  EXPECT_EQ(text.find("Negative"), std::string::npos) << text;
  // The subject is the common name alone.
  EXPECT_EQ(TestPeer::Run("openssl x509 -in '" + certificate + "' -noout -subject -nameopt multiline"),
            "subject=\n    commonName                = Vantor Server\n");
  const std::string seconds = TestPeer::Run(
      "openssl x509 -in '" + certificate +
      "' -noout -startdate -enddate | /usr/bin/python3 -c \"import sys, datetime; "
      "d = [datetime.datetime.strptime(l.split('=', 1)[1].strip(), '%b %d %H:%M:%S %Y %Z') for l in sys.stdin]; "
      "print(int((d[1] - d[0]).total_seconds()))\"");
  EXPECT_EQ(seconds, "315360000\n");
  EXPECT_EQ(TestPeer::Run("openssl verify -CAfile '" + certificate + "' '" + certificate + "' 2>&1"),
            certificate + ": OK\n");
  EXPECT_TRUE(X509Certificate::VerifyWithKey(made.certificate.get(), made.privateKey.get()));
}

TEST(SelfSignedCredentials, StoredInAnOwnerOnlyFileAndInStreams) {
  const ServerCredentials& made = Generated();
  TempFolder folder;
  const FileLocation file(UText(folder.File("credentials.pem")));
  TestPeer::Run("echo old > '" + folder.File("credentials.pem") + "'; chmod 644 '" + folder.File("credentials.pem") + "'");
  SaveServerCredentials(made, file);
  struct stat64 status {};
  ASSERT_EQ(::stat64(folder.File("credentials.pem").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // The key first, then the certificate; the pair matches.
  const std::string stored = TestPeer::Run("cat '" + folder.File("credentials.pem") + "'");
  EXPECT_EQ(stored.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_NE(stored.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_EQ(TestPeer::Run("openssl pkey -in '" + folder.File("credentials.pem") + "' -pubout"),
            TestPeer::Run("openssl x509 -in '" + folder.File("credentials.pem") + "' -noout -pubkey"));
  EXPECT_EQ(TestPeer::Run("ls -A '" + folder.Path() + "'"), "credentials.pem\n");

  const ServerCredentials loaded = LoadServerCredentials(file);
  EXPECT_EQ(X509ToPEMString(loaded.certificate.get()), X509ToPEMString(made.certificate.get()));
  EXPECT_EQ(PrivateKeyToPEMString(loaded.privateKey.get()), PrivateKeyToPEMString(made.privateKey.get()));

  StringWriter writer;
  WriteServerCredentials(made, writer);
  const std::string certificatePEM = X509ToPEMString(made.certificate.get());
  // The system's length prefix: four bytes, least significant first.
  ASSERT_GT(writer.text.size(), 4 + certificatePEM.size());
  const auto size = static_cast<std::uint32_t>(certificatePEM.size());
  EXPECT_EQ(writer.text.substr(0, 4), std::string({static_cast<char>(size & 0xFF), static_cast<char>(size >> 8), 0, 0}));
  EXPECT_EQ(writer.text.substr(4, certificatePEM.size()), certificatePEM);
  StringReader reader(writer.text);
  const ServerCredentials read = ReadServerCredentials(reader);
  EXPECT_EQ(X509ToPEMString(read.certificate.get()), certificatePEM);
  EXPECT_TRUE(X509MatchesPrivateKey(read.certificate.get(), read.privateKey.get()));
}

TEST(SelfSignedCredentials, EachCallMakesANewKey) {
  const ServerCredentials& first = Generated();
  const ServerCredentials second = GenerateSelfSignedCredentials(UText("Vantor Server"));
  EXPECT_NE(PrivateKeyToPEMString(first.privateKey.get()), PrivateKeyToPEMString(second.privateKey.get()));
  EXPECT_FALSE(X509SamePublicKey(first.certificate.get(), second.certificate.get()));
}

}  // namespace
