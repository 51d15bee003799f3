#include "sites/testing/test_pki.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "crypto/crypto_module.h"
#include "crypto/indirect_revocation.h"
#include "crypto/openssl/bio.h"
#include "sites/certificates/built_in_certificate_data.h"
#include "testsupport/peer.h"

namespace SitesTest {

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Run(const std::string& folder, const std::string& command) {
  int status = -1;
  TestPeer::Run("cd '" + folder + "' && " + command + " 2>&1", &status);
  if (status != 0) throw std::runtime_error("openssl failed: " + command);
}

}  // namespace

TestPKI& TestPKI::Made() {
  static TestPKI pki;
  return pki;
}

TestPKI& TestPKI::Instance() {
  TestPKI& pki = Made();
  // Only once the certificates exist: the start-up's hook reads them back.
  if (!IsOpenSSLInitialized()) SetFipsMode(false, nullptr);
  return pki;
}

TestPKI::TestPKI() {
  // A child process of a test takes its parent's deployment, so that what the parent signed
  // (and what an earlier child stored) verifies in the child too.
  if (const char* shared = std::getenv("TVK_TEST_PKI_FOLDER");
      shared && std::filesystem::exists(std::string(shared) + "/registrar384.pem")) {
    folder_ = shared;
    owner_ = false;
    return;
  }
  char name[] = "/tmp/tvk_sites_pki_XXXXXX";
  if (!::mkdtemp(name)) throw std::runtime_error("no temporary folder");
  folder_ = name;
  Issue("root256", "/O=Test Deployment/CN=Test Site Authorisation Root (SHA-256)", "", 1, Authority("sha256"));
  Issue("root384", "/O=Test Deployment/CN=Test Site Authorisation Root (SHA-384)", "", 1, Authority("sha384"));
  Issue("registrar1", "/O=Test Deployment/CN=VuzazuVede Registrar: Test (SHA-1)", "root256", 11, Authority("sha1"));
  Issue("registrar256", "/O=Test Deployment/CN=VuzazuVede Registrar: Test (SHA-256)", "root256", 12, Authority("sha256"));
  Issue("registrar384", "/O=Test Deployment/CN=VuzazuVede Registrar: Test (SHA-384)", "root384", 13, Authority("sha384"));
  Issue("foreignroot", "/O=Elsewhere/CN=Test Site Authorisation Root (SHA-384)", "", 1, Authority("sha384"));
  Issue("foreignregistrar", "/O=Elsewhere/CN=VuzazuVede Registrar: Elsewhere", "foreignroot", 14, Authority("sha384"));
  // A registrar known under an older name: the same key, certified again under a new one.
  Issue("renamedold", "/O=Test Deployment/CN=VuzazuVede Registrar: Old Name", "root384", 15, Authority("sha384"));
  Issue("renamednew", "/O=Test Deployment/CN=VuzazuVede Registrar: New Name", "root384", 16,
        Authority("sha384", "renamedold"));
}

TestPKI::~TestPKI() {
  if (!owner_) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TestPKI::Issue(const std::string& name, const std::string& subject, const std::string& issuer, long serial,
                    const IssueOptions& options) {
  const std::string extensions = name + ".ext";
  {
    std::ofstream ext(File(extensions));
    if (options.ca)
      ext << "basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign,digitalSignature\n";
    else
      ext << "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\n";
  }
  const std::string key = options.reuseKeyOf.empty() ? name + ".key" : options.reuseKeyOf + ".key";
  if (options.reuseKeyOf.empty()) Run(folder_, "openssl genrsa -out " + name + ".key 2048");
  Run(folder_, "openssl req -new -key " + key + " -subj '" + subject + "' -out " + name + ".csr");
  const std::string signing = issuer.empty() ? "-signkey " + key : "-CA " + issuer + ".pem -CAkey " + issuer + ".key";
  Run(folder_, "openssl x509 -req -in " + name + ".csr " + signing + " -set_serial " + std::to_string(serial) +
                   " -days 30 -" + options.digest + " -extfile " + extensions + " -out " + name + ".pem");
  if (!options.reuseKeyOf.empty()) std::filesystem::copy_file(File(key), File(name + ".key"), std::filesystem::copy_options::overwrite_existing);
}

std::string TestPKI::PEM(const std::string& name) const { return ReadFile(File(name + ".pem")); }

OwnedX509 TestPKI::Certificate(const std::string& name) const {
  const std::string pem = PEM(name);
  OwnedBIO bio = NewMemoryBIO(UText(pem));
  return ReadX509FromPEM(bio.get());
}

std::string TestPKI::Sign(const std::string& content, const std::string& signer, const std::vector<std::string>& chain,
                          const char* digest) const {
  {
    std::ofstream out(File("content.eml"), std::ios::binary);
    out << content;
  }
  std::string certificates;
  for (const std::string& name : chain) certificates += PEM(name);
  {
    std::ofstream out(File("chain.pem"), std::ios::binary);
    out << certificates;
  }
  Run(folder_, "openssl smime -sign -in content.eml -signer " + signer + ".pem -inkey " + signer + ".key -md " + digest +
                   (chain.empty() ? std::string() : " -certfile chain.pem") + " -out signed.eml");
  return ReadFile(File("signed.eml"));
}

OwnedKey TestPKI::Key(const std::string& name) const {
  const std::string pem = ReadFile(File(name + ".key"));
  OwnedBIO bio = NewMemoryBIO(UText(pem));
  return ReadPrivateKeyFromBIO(bio.get(), UText());
}

void AddIndirectListNaming(X509_CRL* crl, X509* revoked, long age) {
  OwnedIndirectRevocationList list(X509_CRL_INFO_LEGACY_new());
  X509_NAME_free(list->issuer);
  list->issuer = X509_NAME_dup(X509_get_issuer_name(revoked));
  ASN1_TIME_set(list->lastUpdate, std::time(nullptr) - age);
  X509_ALGOR_set0(list->sig_alg, OBJ_nid2obj(NID_sha256WithRSAEncryption), V_ASN1_NULL, nullptr);
  list->revoked = sk_X509_REVOKED_new_null();
  X509_REVOKED* entry = X509_REVOKED_new();
  X509_REVOKED_set_serialNumber(entry, const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(revoked)));
  X509_REVOKED_set_revocationDate(entry, list->lastUpdate);
  sk_X509_REVOKED_push(list->revoked, entry);
  AddIndirectRevocationList(crl, list.get());
}

}  // namespace SitesTest

// The test binary's built-in certificates: the test deployment's roots and registrars, and the
// renamed registrar as a name-equivalent pair.
const BuiltInCertificateTexts& BuiltInCertificatePEM() {
  static const BuiltInCertificateTexts texts = [] {
    const SitesTest::TestPKI& pki = SitesTest::TestPKI::Made();
    return BuiltInCertificateTexts{pki.PEM("root256"),      pki.PEM("root384"),      pki.PEM("registrar1"),
                                   pki.PEM("registrar256"), pki.PEM("registrar384"), {{pki.PEM("renamedold"), pki.PEM("renamednew")}}};
  }();
  return texts;
}
