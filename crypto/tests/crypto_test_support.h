// Helpers the crypto tests share: a temporary folder, a child process for what may happen once
// per process only, and small certificates made in memory.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/in_child.h"
#include "testsupport/peer.h"

namespace CryptoTest {

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/tvk_crypto_XXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
  }
  ~TempFolder() { TestPeer::Run("rm -rf '" + path_ + "'"); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using TestPeer::InChild;

// For what happens once per process: true in the test itself, after it ran again alone in a
// new process of the test binary (and that run passed); false in that new process, which then
// goes on with the test's body.
inline bool RanInFreshProcess() {
  if (std::getenv("TVK_CRYPTO_FRESH_PROCESS")) return false;
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  int status = -1;
  const std::string output = TestPeer::Run(std::string("TVK_CRYPTO_FRESH_PROCESS=1 '") + self + "' --gtest_filter=" +
                                               test->test_suite_name() + "." + test->name() + " 2>&1",
                                           &status);
  EXPECT_EQ(status, 0) << output;
  return true;
}

}  // namespace CryptoTest

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "crypto/asn1_integer.h"
#include "crypto/asn1_time.h"
#include "crypto/crypto_module.h"
#include "crypto/openssl/bio.h"
#include "crypto/x509_certificate.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_extensions.h"
#include "crypto/x509_name.h"
#include "crypto/x509_stack.h"

namespace CryptoTest {

inline OwnedKey ECKey() { return OwnedKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

inline OwnedX509Name NameOf(const char* commonName) {
  OwnedX509Name name = NewX509Name();
  X509Name::AddEntry(name.get(), NID_commonName, UText(commonName), 0);
  return name;
}

// An unsigned v3 certificate of `subject` with `key`, valid between the two UTCTime or
// GeneralizedTime texts.
inline OwnedX509 MakeCertificate(EVP_PKEY* key, const char* subject, const char* issuer, long serial,
                                 const char* notBefore = "20200101000000Z", const char* notAfter = "20400101000000Z") {
  OwnedX509 certificate = NewX509();
  X509SetVersion(certificate.get(), 2);
  ASN1_INTEGER* number = MakeASN1Integer(static_cast<std::int32_t>(serial));
  X509SetSerialNumber(certificate.get(), number);
  FreeASN1Integer(number);
  X509Certificate::SetSubjectName(certificate.get(), NameOf(subject).get());
  X509Certificate::SetIssuerName(certificate.get(), NameOf(issuer).get());
  OwnedASN1Time from(ASN1_TIME_new()), to(ASN1_TIME_new());
  ASN1_TIME_set_string(from.get(), notBefore);
  ASN1_TIME_set_string(to.get(), notAfter);
  X509SetNotBefore(certificate.get(), from.get());
  X509Certificate::SetNotAfter(certificate.get(), to.get());
  X509SetPublicKey(certificate.get(), key);
  return certificate;
}

inline void SignWith(X509* certificate, EVP_PKEY* key) { X509Certificate::Sign(certificate, key, EVP_sha256()); }

// "hash" (the key's SHA-1) or hexadecimal bytes.
inline void AddSubjectKeyIdentifier(X509* certificate, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, nullptr, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_key_identifier, value);
  AddX509Extension(certificate, extension);
  X509_EXTENSION_free(extension);
}

// An owning stack of the certificates, in order.
inline OwnedX509Stack StackOf(std::initializer_list<X509*> certificates) {
  OwnedX509Stack stack = NewX509Stack();
  for (X509* certificate : certificates) X509Stack::Push(stack.get(), certificate);
  return stack;
}

// One key for a test binary's certificates that need no key of their own.
inline EVP_PKEY* SharedKey() {
  static OwnedKey key = ECKey();
  return key.get();
}

inline OwnedX509 SelfSigned(const char* subject, long serial, const char* notBefore = "20200101000000Z",
                            const char* notAfter = "20400101000000Z") {
  OwnedX509 certificate = MakeCertificate(SharedKey(), subject, subject, serial, notBefore, notAfter);
  SignWith(certificate.get(), SharedKey());
  return certificate;
}

inline std::string PEMOf(X509* certificate) {
  OwnedBIO memory = NewBIO(BIO_s_mem());
  WriteX509PEM(memory.get(), certificate);
  char* data = nullptr;
  const long length = BIO_get_mem_data(memory.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The dotted form of an object identifier.
inline std::string DottedText(int nid) {
  char text[128];
  OBJ_obj2txt(text, sizeof text, OBJ_nid2obj(nid), 1);
  return text;
}

// Runs `body` in a child whose crypto module was started in ordinary mode.
inline std::string WithModule(const std::function<std::string()>& body) {
  return InChild([&] {
    TempFolder root;
    ::setenv("TVK_ROOT", root.Path().c_str(), 1);
    ::setenv("TVK_LIBPATH", root.Path().c_str(), 1);
    if (!InitializeCryptoModule(FileLocation(root.File("none.kvmh")), nullptr, 0)) return std::string("no module");
    return body();
  });
}

// A list named for `issuer`, with an authority key identifier when `keyId` is given, revoking
// the serial numbers given, signed with `key`.
inline OwnedX509CRL MakeCRL(const char* issuer, EVP_PKEY* key, const char* lastUpdate, std::vector<long> serials,
                     const char* keyId = nullptr) {
  OwnedX509CRL crl = NewX509CRL();
  X509_CRL_set_version(crl.get(), 1);
  SetCRLIssuerName(crl.get(), NameOf(issuer).get());
  OwnedASN1Time time(ASN1_TIME_new());
  ASN1_TIME_set_string(time.get(), lastUpdate);
  SetCRLLastUpdate(crl.get(), time.get());
  SetCRLNextUpdate(crl.get(), time.get());
  for (long serial : serials) {
    X509_REVOKED* entry = X509_REVOKED_new();
    ASN1_INTEGER* number = MakeASN1Integer(static_cast<std::int32_t>(serial));
    X509_REVOKED_set_serialNumber(entry, number);
    FreeASN1Integer(number);
    X509_REVOKED_set_revocationDate(entry, time.get());
    AddRevokedEntry(crl.get(), entry);
    EXPECT_EQ(entry, nullptr);
  }
  SortCRL(crl.get());
  if (keyId) {
    OwnedAuthorityKeyID identifier = NewAuthorityKeyID();
    identifier->keyid = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(identifier->keyid, reinterpret_cast<const unsigned char*>(keyId),
                          static_cast<int>(std::strlen(keyId)));
    OwnedX509Extension extension = MakeAuthorityKeyIDExtension(identifier.get());
    AddCRLExtension(crl.get(), extension.get());
  }
  SignCRL(crl.get(), key, EVP_sha256());
  return crl;
}

}  // namespace CryptoTest
