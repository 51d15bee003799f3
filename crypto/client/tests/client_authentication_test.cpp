// The client authentication material over real key storage files: client certificates issued
// by openssl ca from the agent's own requests, CA stores built from mastheads of the test
// deployment signed with openssl smime, the connection snapshot and the inspectors' facet.
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/core/client_state.h"
#include "agent/core/option_groups.h"
#include "crypto/client/client_authentication.h"
#include "crypto/client/client_authentication_context.h"
#include "crypto/certificate_data.h"
#include "crypto/certificate_files.h"
#include "crypto/client/tests/client_certificate_test_support.h"
#include "crypto/x509_verify_error.h"
#include "platform/files/storage_locations.h"
#include "settings/client_folders.h"
#include "settings/client_option_table.h"
#include "sites/masthead_reading.h"

using namespace ClientCertificateTest;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kForceHttpsOnRelay = 61;

class ClientAuthenticationMaterial : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TVK_ROOT", AgentRoot().c_str(), 1);
    StorageLocations::SetStorageLocation(FileLocation(AgentRoot() + "/var/opt/TVKClient"));
    ClientPKI::Instance();
    fs::remove_all(KeyStorage());
    fs::create_directories(KeyStorage());
    fs::create_directories(fs::path(Masthead().Text()).parent_path());
    WriteMasthead("server384", "registrar384");
    SetExtraCAFile(UText(""));
    DiscardClientCertificate(FileLocation(KeyStorage()));
    ClientAuthentication::TakeChangedFlag(true);
    ClientSettings::GetSharedValues().automaticKeyExchange = false;
    SetBoolClientOption(kForceHttpsOnRelay, false);
  }
  void TearDown() override { SetExtraCAFile(UText("")); }

  static std::string KeyStorage() { return ClientSettings::GetKeyStoragePath().Text(); }
  static std::string Stored(std::string_view name) { return KeyStorage() + "/" + std::string(name); }
  static const FileLocation& Masthead() { return GetActionMastheadLocation(); }
  static FileLocation Folder() { return FileLocation(KeyStorage()); }

  static void WriteMasthead(const std::string& signer, const std::string& registrar) {
    WriteAll(Masthead().Text(), ClientPKI::Instance().Masthead(signer, registrar));
  }

  // The key, the client certificate the CA issued for it and the CA certificate, as the
  // enrolment leaves them.
  static void Enrol(std::uint64_t id, const ClientIssue& options = {}, const std::string& ca = "clientca384") {
    CertificateRequest request;
    const std::string pem = RequestFor(request, id);
    fs::remove(Stored(KeyStorageFiles::kClientKey));
    request.WriteKeyFile(FileLocation(Stored(KeyStorageFiles::kClientKey)));
    WriteAll(Stored(KeyStorageFiles::kClientCertificate), ClientPKI::Instance().Issue(pem, ca, options));
    WriteAll(Stored(KeyStorageFiles::kClientCACertificate), ClientPKI::Instance().PEM(ca));
  }

  static OwnedX509 StoredCertificate() {
    return ReadPEMObjectFromFile(FileLocation(Stored(KeyStorageFiles::kClientCertificate)));
  }
};

// Inspectors see no authentication before the first registration has recorded one.
TEST_F(ClientAuthenticationMaterial, TheFacetWithoutMaterialAnswersFalseAndAnEmptyCertificatesRecord) {
  ClientAuthenticationContext facet;
  EXPECT_FALSE(facet.IsAuthenticating());
  EXPECT_FALSE(facet.HasClientCertificate());
  const X509CertificateRecord empty = facet.ClientCertificate();
  const X509CertificateRecord none;
  EXPECT_EQ(empty.sha1.ToStdString(), none.sha1.ToStdString());
  EXPECT_EQ(empty.version, none.version);
  EXPECT_EQ(empty.invalidAfter, none.invalidAfter);
  EXPECT_EQ(empty.subject.View().ToStdString(), "");
  EXPECT_EQ(empty.serialNumber.View().ToStdString(), "");

  const bool yes = true;
  EXPECT_TRUE(CachedAuthFlag(&yes));
  EXPECT_TRUE(facet.IsAuthenticating());
  const bool no = false;
  EXPECT_FALSE(CachedAuthFlag(&no));
  EXPECT_FALSE(CachedAuthFlag(nullptr));

  Enrol(123);
  std::int64_t id = 123;
  LoadClientAuthenticationMaterial(id, Masthead(), Folder());
  EXPECT_TRUE(facet.HasClientCertificate());
  const X509CertificateRecord record = facet.ClientCertificate();
  const std::string fingerprint = TestPeer::Run("openssl x509 -noout -fingerprint -sha1 -in '" +
                                                Stored(KeyStorageFiles::kClientCertificate) + "'");
  std::string hex;
  for (char c : fingerprint.substr(fingerprint.find('=') + 1))
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
  EXPECT_EQ(record.sha1.ToStdString(), hex);
  EXPECT_EQ(record.subject.View().ToStdString(), "name=ComputerID:123");
  EXPECT_EQ(record.issuer.View().ToStdString(), "O=Test Org, CN=Client CA (SHA-384)");
}

TEST_F(ClientAuthenticationMaterial, ValidityIsLenientOnlyForCertificatesOfTheOlderKind) {
  const struct {
    const char* name;
    ClientIssue issue;
    bool loads;
  } cases[] = {
      {"current, no version", {}, true},
      {"expired, no version", Dated("20200101000000Z", "20210101000000Z", -1), true},
      {"expired, version 0", Dated("20200101000000Z", "20210101000000Z", 0), true},
      {"expired, version 1", Dated("20200101000000Z", "20210101000000Z", 1), false},
      {"expired, version 2", Dated("20200101000000Z", "20210101000000Z", 2), false},
      {"not yet valid, version 1", Dated("20900101000000Z", "20910101000000Z", 1), true},
      {"current, version 1", Dated("20200101000000Z", "20990101000000Z", 1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiscardClientCertificate(Folder());
    Enrol(123, c.issue);
    std::int64_t id = 123;
    if (c.loads) {
      LoadClientAuthenticationMaterial(id, Masthead(), Folder());
      EXPECT_TRUE(HasClientAuthenticationMaterial());
    } else {
      EXPECT_THROW(LoadClientAuthenticationMaterial(id, Masthead(), Folder()),
                   X509VerifyError<X509_V_ERR_CERT_HAS_EXPIRED>);
      EXPECT_FALSE(HasClientAuthenticationMaterial());
    }
    EXPECT_EQ(TryLoadClientAuthenticationMaterial(id, Masthead(), Folder()), c.loads);
  }
}

TEST_F(ClientAuthenticationMaterial, LoadingInstallsCopiesAndTellsTheChange) {
  ClientIssue issue = Dated("20200101000000Z", "20990101000000Z", 1);
  issue.altNames = "DNS:agent.example,DNS:second.example";
  Enrol(77, issue);
  WriteAll(Stored(KeyStorageFiles::kCustomRootCertificate), ClientPKI::Instance().PEM("root256"));
  std::int64_t id = 77;
  EXPECT_FALSE(ClientAuthentication::TakeChangedFlag(false));
  LoadClientAuthenticationMaterial(id, Masthead(), Folder());
  EXPECT_TRUE(ClientAuthentication::TakeChangedFlag(false));
  EXPECT_TRUE(ClientAuthentication::TakeChangedFlag(true));
  EXPECT_FALSE(ClientAuthentication::TakeChangedFlag(true));

  const OwnedX509 held = CopyClientCertificate();
  const OwnedX509 issued = StoredCertificate();
  EXPECT_EQ(X509_cmp(held.get(), issued.get()), 0);
  EXPECT_NE(held.get(), issued.get());
  EXPECT_EQ(ClientCertificateNotAfter(), 4070908800LL * 1000000);
  EXPECT_EQ(ClientCertificateValidityLength(), (4070908800LL - 1577836800LL) * 1000000);
  EXPECT_FALSE(ClientCertificateExtensionFlag());
  EXPECT_EQ(ClientCertificateAltNames(), "agent.example");

  X509_STORE* store = ClientAuthentication::CAStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(X509_STORE_get_verify_cb(store), &AgentVerifyCallback);
  for (const char* name : {"root384", "registrar384", "server384", "root256"})
    EXPECT_TRUE(X509Store::Contains(store, ClientPKI::Instance().PKI().Certificate(name).get())) << name;
  EXPECT_FALSE(X509Store::Contains(store, ClientPKI::Instance().PKI().Certificate("clientca384").get()));

  DiscardClientCertificate(Folder());
  EXPECT_FALSE(HasClientAuthenticationMaterial());
  EXPECT_EQ(ClientCertificateNotAfter(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ClientCertificateValidityLength(), 0);
  EXPECT_EQ(ClientAuthentication::CAStore(), nullptr);
  EXPECT_TRUE(ClientAuthentication::TakeChangedFlag(true));
}

TEST_F(ClientAuthenticationMaterial, TheComputerIdIsAdoptedOrMustMatch) {
  const struct {
    const char* name;
    std::uint64_t certified;
    std::string subject;
    std::int64_t stored;
    bool loads;
    std::int64_t after;
  } cases[] = {
      {"stored 0 adopts", 123, "", 0, true, 123},
      {"same id", 123, "", 123, true, 123},
      {"other id", 123, "", 124, false, 124},
      {"blanks between digits", 0, "/name=ComputerID: 4 5", 45, true, 45},
      {"blanks, stored 0", 0, "/name=ComputerID: 4 5", 0, true, 45},
      {"certified 0", 0, "", 0, false, 0},
      {"certified 0, stored id", 0, "", 9, false, 9},
      {"no computer id entry", 0, "/CN=agent", 9, false, 9},
      {"not a number", 0, "/name=ComputerID:12x", 12, false, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientIssue issue;
    issue.subject = c.subject;
    Enrol(c.certified, issue);
    std::int64_t id = c.stored;
    EXPECT_EQ(TryLoadClientAuthenticationMaterial(id, Masthead(), Folder()), c.loads);
    EXPECT_EQ(id, c.after);
    EXPECT_FALSE(HasClientAuthenticationMaterial());
    id = c.stored;
    if (c.loads) {
      LoadClientAuthenticationMaterial(id, Masthead(), Folder());
      EXPECT_TRUE(HasClientAuthenticationMaterial());
    } else {
      EXPECT_THROW(LoadClientAuthenticationMaterial(id, Masthead(), Folder()), IncorrectComputerId);
    }
    EXPECT_EQ(id, c.after);
    DiscardClientCertificate(Folder());
  }
}

TEST_F(ClientAuthenticationMaterial, AForeignKeyOrCAOrMastheadLeavesTheMaterialAsItWas) {
  Enrol(123);
  std::int64_t id = 123;
  LoadClientAuthenticationMaterial(id, Masthead(), Folder());
  const OwnedX509 before = CopyClientCertificate();
  ClientAuthentication::TakeChangedFlag(true);

  // Another key than the certificate's, for the same computer.
  Enrol(123, Dated("20200101000000Z", "20990101000000Z", 1));
  CertificateRequest other;
  RequestFor(other, 123);
  fs::remove(Stored(KeyStorageFiles::kClientKey));
  other.WriteKeyFile(FileLocation(Stored(KeyStorageFiles::kClientKey)));
  EXPECT_THROW(LoadClientAuthenticationMaterial(id, Masthead(), Folder()), IncorrectPrivateKey);
  EXPECT_FALSE(TryLoadClientAuthenticationMaterial(id, Masthead(), Folder()));

  // A CA of another server: its chain does not reach the masthead's signers.
  Enrol(123, {}, "otherca384");
  EXPECT_THROW(LoadClientAuthenticationMaterial(id, Masthead(), Folder()), X509VerifyGenericError);
  // The rebuild after the failure left a store of the masthead's signers.
  ASSERT_NE(ClientAuthentication::CAStore(), nullptr);

  // A masthead whose signer nothing trusts: no store at all.
  Enrol(123);
  WriteAll(Masthead().Text(), ClientPKI::Instance().Masthead("foreignregistrar", "foreignroot"));
  EXPECT_ANY_THROW(LoadClientAuthenticationMaterial(id, Masthead(), Folder()));
  EXPECT_EQ(ClientAuthentication::CAStore(), nullptr);
  EXPECT_FALSE(ClientAuthentication::ReloadCAStore(Masthead()));
  EXPECT_EQ(ClientAuthentication::CAStore(), nullptr);

  // Missing files.
  WriteMasthead("server384", "registrar384");
  fs::remove(Stored(KeyStorageFiles::kClientCACertificate));
  EXPECT_ANY_THROW(LoadClientAuthenticationMaterial(id, Masthead(), Folder()));
  EXPECT_TRUE(ClientAuthentication::ReloadCAStore(Masthead()));
  EXPECT_NE(ClientAuthentication::CAStore(), nullptr);

  EXPECT_EQ(X509_cmp(CopyClientCertificate().get(), before.get()), 0);
  EXPECT_FALSE(ClientAuthentication::TakeChangedFlag(false));
}

TEST_F(ClientAuthenticationMaterial, TheExtraCAFileAddsItsLastCertificate) {
  auto& pki = ClientPKI::Instance();
  const std::string three = KeyStorage() + "/extra.pem";
  WriteAll(three, pki.PEM("clientca256") + pki.PEM("otherca384") + pki.PEM("foreignroot"));
  fs::create_symlink(three, KeyStorage() + "/link.pem");
  fs::create_symlink(KeyStorage() + "/gone.pem", KeyStorage() + "/dangling.pem");
  fs::create_directories(KeyStorage() + "/folder.pem");

  const struct {
    const char* path;
    bool kept;
  } cases[] = {{"extra.pem", true}, {"link.pem", true}, {"dangling.pem", false},
               {"folder.pem", false}, {"absent.pem", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SetExtraCAFile(UText(KeyStorage() + "/" + c.path)), c.kept);
    const OwnedX509Store store = BuildClientCAStore(Masthead());
    EXPECT_EQ(X509Store::Contains(store.get(), pki.PKI().Certificate("foreignroot").get()), c.kept);
    EXPECT_FALSE(X509Store::Contains(store.get(), pki.PKI().Certificate("clientca256").get()));
    EXPECT_FALSE(X509Store::Contains(store.get(), pki.PKI().Certificate("otherca384").get()));
    EXPECT_TRUE(X509Store::Contains(store.get(), pki.PKI().Certificate("server384").get()));
  }

  // A kept file that turned into something else makes the build fail.
  ASSERT_TRUE(SetExtraCAFile(UText(KeyStorage() + "/link.pem")));
  fs::remove(three);
  EXPECT_THROW(BuildClientCAStore(Masthead()), InvalidIndexForX509Stack);
  fs::create_directories(three);
  EXPECT_THROW(BuildClientCAStore(Masthead()), InvalidIndexForX509Stack);
}

TEST_F(ClientAuthenticationMaterial, DiscardRemovesTheSevenKeyAndCertificateFilesOnly) {
  using namespace KeyStorageFiles;
  const std::string_view removed[] = {kClientCertificate,     kClientCACertificate, kLegacyCertificate,
                                      kLegacyCACertificate,   kClientKey,           kCustomRootCertificate,
                                      kLegacyCustomRootCertificate};
  const std::string_view kept[] = {kCertificateRequest, kCertificateResponse, "__ClientKey.pvk.tmp"};
  for (std::string_view name : removed) WriteAll(Stored(name), "x");
  for (std::string_view name : kept) WriteAll(Stored(name), "x");
  DiscardClientCertificate(Folder());
  for (std::string_view name : removed) EXPECT_FALSE(fs::exists(Stored(name))) << name;
  for (std::string_view name : kept) EXPECT_TRUE(fs::exists(Stored(name))) << name;
  // Nothing left to remove is no failure.
  DiscardClientCertificate(Folder());
}

TEST_F(ClientAuthenticationMaterial, RenewalIsDueForCertificatesOutsideTheSHA384ServerChain) {
  const struct {
    const char* name;
    const char* signer;
    const char* registrar;
    const char* ca;
    bool customAuthority;
    const char* digest;
    bool due;
  } cases[] = {
      {"SHA-384 CA of the masthead's server", "server384", "registrar384", "clientca384", false, "sha384", false},
      {"SHA-256 CA of the masthead's server", "server384", "registrar384", "clientca256", false, "sha384", true},
      {"SHA-384 CA of another server", "server384", "registrar384", "otherca384", false, "sha384", true},
      {"SHA-256 masthead: nothing to compare", "server256", "registrar256", "clientca256", false, "sha256", false},
      {"SHA-256 masthead, another server's CA", "server256", "registrar256", "otherca384", false, "sha384", false},
      {"custom CA, certificate signed with SHA-384", "server384", "registrar384", "clientca256", true, "sha384",
       false},
      {"custom CA, certificate signed with SHA-256", "server384", "registrar384", "clientca384", true, "sha256",
       true},
  };
  EXPECT_FALSE(CheckClientCertificateTrust());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteMasthead(c.signer, c.registrar);
    ClientIssue issue;
    issue.customAuthority = c.customAuthority;
    issue.digest = c.digest;
    Enrol(123, issue, c.ca);
    auto& pki = ClientPKI::Instance();
    const OwnedX509 certificate = StoredCertificate();
    const OwnedX509 ca = pki.PKI().Certificate(c.ca);
    const std::string keyText = ReadAll(Stored(KeyStorageFiles::kClientKey));
    const OwnedKey key = ReadPrivateKeyFromMemory(UText(keyText));
    InstallClientAuthenticationMaterial(key.get(), certificate.get(), ca.get(), nullptr);
    EXPECT_EQ(ClientCertificateExtensionFlag(), c.customAuthority);
    EXPECT_EQ(CheckClientCertificateTrust(), c.due);
  }
  // The custom CA's check does not read the masthead.
  WriteAll(Masthead().Text(), "not a masthead");
  EXPECT_TRUE(CheckClientCertificateTrust());
  // Without a readable masthead the SHA-384 store is empty: nothing is due.
  Enrol(123, {}, "clientca256");
  const OwnedX509 certificate = StoredCertificate();
  const OwnedKey key = ReadPrivateKeyFromMemory(UText(ReadAll(Stored(KeyStorageFiles::kClientKey))));
  InstallClientAuthenticationMaterial(key.get(), certificate.get(), nullptr, nullptr);
  EXPECT_FALSE(CheckClientCertificateTrust());
  WriteMasthead("server384", "registrar384");
  EXPECT_TRUE(CheckClientCertificateTrust());
  DiscardClientCertificate(Folder());
  EXPECT_FALSE(CheckClientCertificateTrust());
}

TEST_F(ClientAuthenticationMaterial, DigestStoresHoldTheChainsOfBuiltInRootsOfThatDigest) {
  const auto count = [](const OwnedX509Store& store) { return sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get())); };
  const struct {
    const char* signer;
    const char* registrar;
    int sha384;
    int sha256;
  } cases[] = {{"server384", "registrar384", 3, 0}, {"server256", "registrar256", 0, 3}};
  for (const auto& c : cases) {
    WriteMasthead(c.signer, c.registrar);
    const OwnedX509Store store = BuildMastheadCAStoreForDigest(Masthead(), NID_sha384);
    EXPECT_EQ(count(store), c.sha384) << c.signer;
    EXPECT_EQ(X509_STORE_get_verify_cb(store.get()), &AgentVerifyCallback);
    EXPECT_EQ(count(BuildMastheadCAStoreForDigest(Masthead(), NID_sha256)), c.sha256) << c.signer;
  }
  WriteAll(Masthead().Text(), "not a masthead");
  EXPECT_EQ(count(BuildMastheadCAStoreForDigest(Masthead(), NID_sha256)), 0);
  EXPECT_THROW(BuildClientCAStore(Masthead()), std::exception);
}

TEST_F(ClientAuthenticationMaterial, TheSnapshotCopiesTheMaterialWithTheConnectionOptions) {
  Enrol(123);
  WriteAll(Stored(KeyStorageFiles::kCustomRootCertificate), ClientPKI::Instance().PEM("root256"));
  std::int64_t id = 123;
  LoadClientAuthenticationMaterial(id, Masthead(), Folder());

  const struct {
    bool keyExchange;
    bool forceHttps;
    ConnectionSecurityOptions options;
  } cases[] = {
      {false, false, {0, 0, 0, 0}},
      {false, true, {1, 0, 1, 0}},
      {true, false, {1, 1, 1, 0}},
      {true, true, {1, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    ClientSettings::GetSharedValues().automaticKeyExchange = c.keyExchange;
    SetBoolClientOption(kForceHttpsOnRelay, c.forceHttps);
    const CertificateBundle bundle = GetClientAuthenticationMaterial();
    EXPECT_EQ(bundle.options, c.options) << c.keyExchange << c.forceHttps;
  }

  const CertificateBundle bundle = GetClientAuthenticationMaterial();
  const auto& pki = ClientPKI::Instance().PKI();
  EXPECT_EQ(X509_cmp(bundle.clientCertificate, StoredCertificate().get()), 0);
  EXPECT_EQ(X509_cmp(bundle.caCertificate, pki.Certificate("clientca384").get()), 0);
  EXPECT_EQ(X509_cmp(bundle.extraCertificate, pki.Certificate("root256").get()), 0);
  EXPECT_EQ(X509_check_private_key(bundle.clientCertificate, bundle.clientKey), 1);
  ASSERT_NE(bundle.trustStore, nullptr);
  EXPECT_NE(bundle.trustStore, ClientAuthentication::CAStore());
  EXPECT_EQ(X509_STORE_get_verify_cb(bundle.trustStore), &AgentVerifyCallback);

  // Copies: the snapshot outlives the material it was taken of.
  DiscardClientCertificate(Folder());
  EXPECT_EQ(X509_check_private_key(bundle.clientCertificate, bundle.clientKey), 1);
  const CertificateBundle empty = GetClientAuthenticationMaterial();
  EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace

namespace {

// The certificate queries and the flags may be asked on any thread while the main thread
// replaces and discards the material.
TEST_F(ClientAuthenticationMaterial, OtherThreadsSeeTheMaterialWholeOrNotAtAll) {
  Enrol(123);
  const OwnedX509 certificate = StoredCertificate();
  const OwnedX509 ca = ReadPEMObjectFromFile(FileLocation(Stored(KeyStorageFiles::kClientCACertificate)));
  const OwnedKey key = ReadPrivateKeyFromMemory(UText(ReadAll(Stored(KeyStorageFiles::kClientKey))));
  const std::int64_t notAfter = X509Certificate::NotAfter(certificate.get());
  const std::int64_t length = X509Certificate::ValidityLength(certificate.get());

  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&, t] {
      while (!done) {
        const std::int64_t seen = ClientCertificateNotAfter();
        if (seen != notAfter && seen != std::numeric_limits<std::int64_t>::max()) ++wrong;
        const std::int64_t span = ClientCertificateValidityLength();
        if (span != length && span != 0) ++wrong;
        const OwnedX509 copy = CopyClientCertificate();
        if (!copy || ClientCertificateExtensionFlag()) ++wrong;
        ClientAuthentication::TakeChangedFlag(t == 0);
        const bool flag = t == 1;
        CachedAuthFlag(&flag);
      }
    });
  for (int round = 0; round < 50; ++round) {
    InstallClientAuthenticationMaterial(key.get(), certificate.get(), ca.get(), nullptr);
    DiscardClientCertificate(FileLocation(KeyStorage() + "/discarded"));
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(HasClientAuthenticationMaterial());
}

}  // namespace
