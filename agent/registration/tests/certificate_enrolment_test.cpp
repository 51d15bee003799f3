#include "agent/registration/certificate_enrolment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/client_state.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/registration/register_once.h"
#include "agent/registration/registration_hooks.h"
#include "agent/core/relay_urls.h"
#include "agent/registration/key_exchange.h"
#include "agent/registration/tests/registration_test_support.h"
#include "crypto/client/client_authentication.h"
#include "crypto/client/tests/client_certificate_test_support.h"
#include "settings/client_folders.h"
#include "testsupport/permission_override.h"

using namespace RegistrationTests;
using ClientCertificateTest::ClientPKI;

namespace {

namespace fs = std::filesystem;

// The relay of these tests: its TLS port accepts the client certificates of the deployment's CA.
TestPeer::FakeRelay& EnrolRelay() {
  static std::unique_ptr<TestPeer::FakeRelay> relay = [] {
    // A child test run has a relay of its own.
    const std::string folder = CoreTests::Root() + (std::getenv("TVK_ENROL_CHILD") ? "/enrol-relay-child" : "/enrol-relay");
    fs::create_directories(folder);
    return std::make_unique<TestPeer::FakeRelay>(folder, ClientPKI::Instance().File("clientca384.pem"));
  }();
  return *relay;
}

std::string Issue(const std::string& prefix, const std::string& ca, const std::string& extra) {
  const ClientPKI& pki = ClientPKI::Instance();
  return "{\"prefix\": \"" + prefix + "\", \"headers\": {\"x-vantor-zozureva-status\": \"1\"}, \"issue\": {\"ca\": \"" +
         pki.File(ca + ".pem") + "\", \"key\": \"" + pki.File(ca + ".key") +
         "\", \"digest\": \"sha384\", \"ext\": \"basicConstraints=CA:false\\nkeyUsage=critical,digitalSignature,"
         "keyEncipherment\\n\"" + extra + "}}";
}

std::string Answer(const std::string& prefix, int status, const std::string& headers, const std::string& body) {
  return "{\"prefix\": \"" + prefix + "\", \"status\": " + std::to_string(status) + ", \"headers\": {" + headers +
         "}, \"body\": \"" + body + "\"}";
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = CoreTests::ReadFile(entry.path().string());
  return files;
}

std::string PublicKeyOf(const std::string& certificateFile) {
  return TestPeer::Run("openssl x509 -noout -pubkey -in '" + certificateFile + "'");
}

class Enrolment : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(EnrolRelay().Ready());
    ClientPKI& pki = ClientPKI::Instance();
    CoreTests::WriteFile(GetActionMastheadLocation().NativePath(), pki.Masthead("server384", "registrar384"));
    keyStorage_ = ClientSettings::GetKeyStoragePath().NativePath();
    base_ = "http://127.0.0.1:" + std::to_string(EnrolRelay().TlsPort()) + "/qxmirror/downloads";
    seen_ = EnrolRelay().Requests().size();
    ClientSettings::SetServerFromUrl(UText(base_));
    ClientSettings::SetCurrentRelay(false, UText("127.0.0.1:" + std::to_string(EnrolRelay().TlsPort())));
  }
  // The agent's id and relay go back to none for the tests that follow.
  void TearDown() override {
    ClientSettings::SetComputerId(0);
    ClientSettings::SetCurrentRelay(false, UText());
    ClearClientResetRequests();
  }
  std::vector<std::string> NewRequests() {
    const std::vector<std::string> all = EnrolRelay().Requests();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  std::string Field(const std::string& record, const std::string& expression) {
    return TestPeer::RunWithStdin(
        "python3 -c 'import json,sys; r=json.loads(sys.stdin.read()); sys.stdout.write(" + expression + ")'", record);
  }
  // A key exchange that installs material for `id` (signed by the deployment's CA).
  void Enrol(std::int64_t& id) {
    EnrolRelay().SetScript(Routes({Issue("/key-exchange", "clientca384", "")}));
    HttpConnectionSettings settings;
    std::string message;
    ASSERT_TRUE(SendCertificateRequest(id, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(), settings,
                                       true, false, base_, message))
        << message;
    NewRequests();
  }

  std::string keyStorage_;
  std::string base_;
  std::size_t seen_ = 0;
};

TEST(EnrolmentText, IdentifierBlockAndUrls) {
  char host[1024] = {};
  ASSERT_EQ(::gethostname(host, 1023), 0);
  EXPECT_EQ(CertificateRequestIdentifier(42), std::string("-----BEGIN IDENTIFIER-----\r\nComputerID: 42\r\nHostname: ") +
                                                   host + "\r\n-----END IDENTIFIER-----");
  EXPECT_EQ(EnrolmentUrl("http://relay:52311/qxmirror/downloads?a=b", "key-exchange",
                         {{"CertificateRefreshCapable", "1"}, {"CustomCACapable", "1"}}, false),
            "http://relay:52311/key-exchange?a=b&CertificateRefreshCapable=1&CustomCACapable=1");
  EXPECT_EQ(EnrolmentUrl("http://relay:52311/x?a=b", "update-client-certificate",
                         {{"computer-id", "7"}, {"computer-dns", "my host&co"}}, true),
            "http://relay:52311/update-client-certificate?computer-id=7&computer-dns=my+host%26co");
}

TEST_F(Enrolment, AKeyExchangePostsTheRequestAndInstallsWhatTheRelaySigns) {
  // Leftovers of an earlier installation go with the folder.
  CoreTests::WriteFile(keyStorage_ + "/__ClientCertLegacy.crt", "old");
  std::int64_t id = 0;
  EnrolRelay().SetScript(Routes({Issue("/key-exchange", "clientca384", ", \"subject\": \"/name=ComputerID:321\"")}));
  HttpConnectionSettings settings;
  std::string message;
  EXPECT_TRUE(SendCertificateRequest(id, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(), settings,
                                     true, false, base_, message))
      << message;
  EXPECT_EQ(id, 321);
  EXPECT_TRUE(HasClientAuthenticationMaterial());
  EXPECT_FALSE(CoreTests::Exists(keyStorage_ + "/__ClientCertLegacy.crt"));
  EXPECT_EQ(TestPeer::Run("stat -c %a '" + keyStorage_ + "'"), "700\n");
  EXPECT_EQ(PublicKeyOf(keyStorage_ + "/__ClientCertificate.crt"),
            TestPeer::Run("openssl pkey -pubout -in '" + keyStorage_ + "/__ClientKey.pvk'"));

  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Field(requests[0], "r[\"kind\"]"), "tls");
  EXPECT_EQ(Field(requests[0], "r[\"path\"]"), "/key-exchange?CertificateRefreshCapable=1&CustomCACapable=1");
  EXPECT_EQ(Field(requests[0], "r[\"headers\"][\"content-type\"]"), "x-vantor-certificate-request");
  EXPECT_EQ(Field(requests[0], "r[\"headers\"][\"x-vantor-zozureva\"]"), "1");
  const std::string body = Field(requests[0], "r[\"body\"]");
  EXPECT_EQ(body, CoreTests::ReadFile(keyStorage_ + "/__ClientCertRequest.req"));
  EXPECT_EQ(body.rfind("-----BEGIN CERTIFICATE REQUEST-----", 0), 0u);
  EXPECT_NE(body.find("-----END CERTIFICATE REQUEST-----\n" + CertificateRequestIdentifier(0)), std::string::npos);
  // The request names the computer as openssl reads it.
  EXPECT_NE(TestPeer::RunWithStdin("openssl req -noout -subject", body).find("ComputerID:0"), std::string::npos);
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Enrolment, FailedExchangesLeaveTheFolderAsItWas) {
  std::int64_t id = 555;
  Enrol(id);
  const std::map<std::string, std::string> before = FolderFiles(keyStorage_);
  ASSERT_TRUE(before.count("__ClientKey.pvk"));
  const struct {
    bool refresh;
    std::string route;
    std::int64_t idAfter;
    std::string message;
  } cases[] = {
      // Signed by a CA of another server: the refresh does not verify.
      {true, Issue("/update-client-certificate", "otherca384", ""), 555, ""},
      {false, Answer("/key-exchange", 409, "", "computer id in use"), 0, "computer id in use"},
      {false, Answer("/key-exchange", 200, "\"x-vantor-zozureva-status\": \"1\"", "-----BEGIN CERTIFICATE-----abc"),
       555, CertVerifyError().what()},
      {false, Answer("/key-exchange", 200, "\"x-vantor-zozureva-status\": \"2\"", ""), 555,
       "Success."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    EnrolRelay().SetScript(Routes({c.route}));
    std::int64_t attemptId = 555;
    HttpConnectionSettings settings;
    std::string message;
    const bool done =
        c.refresh ? RequestClientCertificate(attemptId, GetActionMastheadLocation(),
                                             ClientSettings::GetKeyStoragePath(), settings, false, base_, message, true)
                  : SendCertificateRequest(attemptId, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(),
                                           settings, true, true, base_, message);
    EXPECT_FALSE(done);
    EXPECT_EQ(attemptId, c.idAfter);
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(FolderFiles(keyStorage_), before);
    EXPECT_EQ(NewRequests().size(), 1u);
  }
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

// The key storage as it was comes back after an exchange that fails, a link an administrator
// placed in it included (as a link: the file it names is never copied or written), and its copy
// does not stay.
TEST_F(Enrolment, AFailedExchangePutsBackTheFolderWithItsLinks) {
  std::int64_t id = 557;
  Enrol(id);
  const std::string outside = CoreTests::Root() + "/extra-authority.pem";
  CoreTests::WriteFile(outside, "an administrator's authority\n");
  fs::remove(keyStorage_ + "/extra.pem");
  fs::create_symlink(outside, keyStorage_ + "/extra.pem");
  const std::map<std::string, std::string> before = FolderFiles(keyStorage_);
  EnrolRelay().SetScript(Routes({Answer("/key-exchange", 409, "", "computer id in use")}));
  for (const bool hadMaterial : {true, false}) {
    SCOPED_TRACE(hadMaterial);
    std::int64_t attemptId = 557;
    HttpConnectionSettings settings;
    std::string message;
    EXPECT_FALSE(SendCertificateRequest(attemptId, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(),
                                        settings, true, hadMaterial, base_, message));
    EXPECT_EQ(FolderFiles(keyStorage_), before);
    EXPECT_TRUE(fs::is_symlink(keyStorage_ + "/extra.pem"));
    EXPECT_EQ(CoreTests::ReadFile(outside), "an administrator's authority\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(keyStorage_ + ".previous")));
    NewRequests();
  }
  fs::remove(keyStorage_ + "/extra.pem");
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

// Whatever stands at the name of the key storage's copy is the exchange's own to clear: a folder
// whose mode shuts the agent out (mode 000, to an agent without root's override), a file, a link or
// a FIFO there goes before each exchange, which fails or succeeds by the relay's answer alone.
// Run in a child without the override.
TEST_F(Enrolment, DISABLED_WhateverStandsAtTheCopysNameIsClearedBeforeEachExchange) {
  ASSERT_EQ(TestPeer::GiveUpPermissionOverride(), "");
  std::int64_t id = 565;
  Enrol(id);
  const std::string copy = keyStorage_ + ".previous";
  const std::string outside = CoreTests::Root() + "/copy-outside";
  CoreTests::WriteFile(outside, "outside\n");
  const struct {
    const char* name;
    std::function<void()> make;
  } stands[] = {
      {"folder of mode 000 with a file inside",
       [&] {
         CoreTests::WriteFile(copy + "/left", "left\n");
         fs::permissions(copy, fs::perms::none);
       }},
      {"empty folder of mode 000",
       [&] {
         fs::create_directory(copy);
         fs::permissions(copy, fs::perms::none);
       }},
      {"file", [&] { CoreTests::WriteFile(copy, "left\n"); }},
      {"link outside", [&] { fs::create_symlink(outside, copy); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); }},
  };
  const std::map<std::string, std::string> before = FolderFiles(keyStorage_);
  for (const auto& stand : stands) {
    SCOPED_TRACE(stand.name);
    stand.make();
    EnrolRelay().SetScript(Routes({Answer("/key-exchange", 409, "", "computer id in use")}));
    std::int64_t attemptId = 565;
    HttpConnectionSettings settings;
    std::string message;
    EXPECT_FALSE(SendCertificateRequest(attemptId, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(),
                                        settings, true, true, base_, message));
    EXPECT_EQ(message, "computer id in use");
    EXPECT_EQ(FolderFiles(keyStorage_), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
    EXPECT_EQ(CoreTests::ReadFile(outside), "outside\n");
    NewRequests();
  }
  // And an exchange the relay answers goes through with such a folder there.
  fs::create_directory(copy);
  fs::permissions(copy, fs::perms::none);
  std::int64_t again = 565;
  Enrol(again);
  EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Enrolment, WhateverStandsAtTheCopysNameIsClearedBeforeEachExchange) {
  const CoreTests::ChildResult child =
      CoreTests::RunChild("Enrolment.DISABLED_WhateverStandsAtTheCopysNameIsClearedBeforeEachExchange",
                          {"TVK_ENROL_CHILD=1"});
  EXPECT_EQ(child.status, 0) << child.out << child.err;
}

TEST_F(Enrolment, ARefreshKeepsTheKeyAndMovesTheOldCertificatesAside) {
  std::int64_t id = 556;
  Enrol(id);
  const std::string oldCertificate = CoreTests::ReadFile(keyStorage_ + "/__ClientCertificate.crt");
  const std::string key = CoreTests::ReadFile(keyStorage_ + "/__ClientKey.pvk");
  // The relay service on this computer is told of the refresh.
  ClientSettings::SetCurrentRelay(true, UText("127.0.0.1:" + std::to_string(EnrolRelay().TlsPort())));
  EnrolRelay().SetScript(Routes({Issue("/update-client-certificate", "clientca384", ""),
                                 Answer("/qxmirror/downloads", 200, "", "")}));
  HttpConnectionSettings settings;
  std::string message;
  EXPECT_TRUE(RequestClientCertificate(id, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(), settings,
                                       false, base_, message, false))
      << message;
  EXPECT_EQ(CoreTests::ReadFile(keyStorage_ + "/__ClientCertLegacy.crt"), oldCertificate);
  EXPECT_NE(CoreTests::ReadFile(keyStorage_ + "/__ClientCertificate.crt"), oldCertificate);
  EXPECT_EQ(CoreTests::ReadFile(keyStorage_ + "/__ClientKey.pvk"), key);
  EXPECT_EQ(PublicKeyOf(keyStorage_ + "/__ClientCertificate.crt"), PublicKeyOf(keyStorage_ + "/__ClientCertLegacy.crt"));

  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string path = Field(requests[0], "r[\"path\"]");
  EXPECT_EQ(path.rfind("/update-client-certificate?computer-id=556&CertificateRefreshCapable=1&computer-dns=", 0), 0u)
      << path;
  EXPECT_NE(Field(requests[0], "str(r[\"clientCert\"])"), "None");
  EXPECT_EQ(Field(requests[1], "r[\"path\"]"), "/qxmirror/downloads");
  EXPECT_EQ(Field(requests[1], "r[\"headers\"][\"x-tvk-client-certificate-refreshed-notification\"]"), "1");
  ClientSettings::SetCurrentRelay(false, UText("127.0.0.1:" + std::to_string(EnrolRelay().TlsPort())));
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Enrolment, AManualRefreshThatTheRelayDoesNotKnowSaysSo) {
  std::int64_t id = 557;
  Enrol(id);
  EnrolRelay().SetScript(Routes({Answer("/manual-update-client-certificate", 404, "", "")}));
  HttpConnectionSettings settings;
  std::string message;
  EXPECT_FALSE(RequestClientCertificate(id, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(), settings,
                                        true, base_, message, true));
  EXPECT_EQ(message, "Selected relay does not support manual certificate update");
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Enrolment, TheRelayChainVersionQueryWantsStatusOne) {
  const struct {
    const char* headers;
    bool supported;
  } cases[] = {{"\"x-vantor-zozureva-status\": \"1\"", true},
               {"\"x-vantor-zozureva-status\": \"2\"", false},
               {"", false},
               {"\"x-vantor-zozureva-status\": \"one\"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    EnrolRelay().SetScript(Routes({Answer("/qxmirror/downloads/relay-chain-version", 200, c.headers, "")}));
    HttpConnectionSettings settings;
    EXPECT_EQ(QueryRelayChainVersion(settings, "11.0.4.0", true), c.supported);
    const std::vector<std::string> requests = NewRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Field(requests[0], "r[\"path\"]"),
              "/qxmirror/downloads/relay-chain-version?Version=11.0.4.0&UseCustomClientCA=1");
    EXPECT_EQ(Field(requests[0], "r[\"kind\"]"), "tls");
  }
}

}  // namespace

namespace {

std::int64_t triggerNow = 0;
std::int64_t TriggerClock() { return triggerNow; }

std::string MastheadWith(const std::string& headers) {
  const std::string body =
      "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
      "X-Tarnel-Site-Name: ActionSite\r\n"
      "Organization: Test Org\r\n"
      "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather.exe?id=1\r\n"
      "X-Tarnel-Site-Registration-Url: http://server.example:52311/cgi-bin/register.exe\r\n" +
      headers + "\r\n--mh\r\nContent-Type: text/plain\r\n\r\nWelcome.\r\n\r\n--mh--\r\n";
  return ClientPKI::Instance().PKI().Sign(body, "server384", {"registrar384"});
}

TEST_F(Enrolment, TheHostNameTriggerAsksTheRelayChain) {
  std::int64_t id = 558;
  Enrol(id);
  ClientSettings::SetLastRegistrationServerVersion(UText("9.5.0.0"));
  // The relay's certificate carries no alternative name: the old name is empty.
  ASSERT_EQ(ClientCertificateAltNames(), "");
  const struct {
    const char* headers;
    bool refresh;
  } cases[] = {{"\"x-vantor-zozureva-status\": \"1\"", true}, {"\"x-vantor-zozureva-status\": \"2\"", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    EnrolRelay().SetScript(Routes({Answer("/qxmirror/downloads/relay-chain-version", 200, c.headers, "")}));
    HttpConnectionSettings settings;
    EXPECT_EQ(CertificateRefreshNeeded(settings), c.refresh);
    const std::vector<std::string> requests = NewRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Field(requests[0], "r[\"path\"]"), "/qxmirror/downloads/relay-chain-version?Version=11.0.3.3");
  }
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Enrolment, RemainingValidityOfExactlyRefreshBeforeRefreshes) {
  std::int64_t id = 559;
  Enrol(id);
  ClientSettings::SetLastRegistrationServerVersion(UText("9.5.0.0"));
  // The relay issues for two days; the masthead asks for two and a refresh one day before.
  CoreTests::WriteFile(GetActionMastheadLocation().NativePath(),
                       MastheadWith("x-tvk-client-certificate-max-validity: 2 days\r\n"
                                    "x-tvk-client-certificate-refresh-before: 1 day\r\n"));
  const MastheadCertificateSettings masthead = ReadMastheadCertificateSettings(GetActionMastheadLocation());
  ASSERT_EQ(masthead.maxValidity, 2 * 86'400'000'000LL);
  ASSERT_EQ(ClientCertificateValidityLength(), masthead.maxValidity);
  EnrolRelay().SetScript(Routes({Answer("/qxmirror/downloads/relay-chain-version", 200, "", "")}));
  SetKeyExchangeClock(TriggerClock);
  const struct {
    std::int64_t before;  // microseconds before notAfter
    bool refresh;
    std::size_t chainQueries;  // the host-name trigger comes next when the expiry does not fire
  } cases[] = {{86'400'000'000LL, true, 0}, {86'400'000'001LL, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    triggerNow = ClientCertificateNotAfter() - c.before;
    HttpConnectionSettings settings;
    EXPECT_EQ(CertificateRefreshNeeded(settings), c.refresh);
    EXPECT_EQ(NewRequests().size(), c.chainQueries);
  }
  SetKeyExchangeClock(nullptr);
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

namespace {

// The relay of these tests has a certificate of its own making: an answer's custom root is
// installed from it only when the root itself descends from the masthead's anchors, as the
// deployment's client CA does; another root is dropped, and the certificate installed without it.
TEST_F(Enrolment, AnAnswersCustomRootIsTakenFromAnUnverifiedRelayOnlyWhenItIsTheDeployments) {
  const struct {
    const char* root;
    bool installed;
  } cases[] = {{"otherca384", false}, {"clientca384", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    std::int64_t id = 560;
    const std::string root = ClientPKI::Instance().File(std::string(c.root) + ".pem");
    EnrolRelay().SetScript(Routes({Issue("/key-exchange", "clientca384", ", \"chain\": [\"" + root + "\"]")}));
    HttpConnectionSettings settings;
    std::string message;
    EXPECT_TRUE(SendCertificateRequest(id, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(), settings,
                                       true, false, base_, message))
        << message;
    EXPECT_FALSE(settings.relayVerified);
    const std::string installed = keyStorage_ + "/__ClientCustomRootCertificate.crt";
    ASSERT_EQ(fs::exists(installed), c.installed);
    if (c.installed) {
      EXPECT_EQ(TestPeer::Run("openssl x509 -noout -fingerprint -in '" + installed + "'"),
                TestPeer::Run("openssl x509 -noout -fingerprint -in '" + root + "'"));
    }
    InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(Enrolment, ARegistrationWithANewIdRunsTheKeyExchange) {
  InstallKeyExchangeHook();
  ClientSettings::SetComputerId(0);
  const std::string cgi = "/cgi-bin/qxmastrel/clientregister.exe";
  EnrolRelay().SetScript(Routes(
      {Answer(cgi, 200,
              "\"x-vantor-zozureva-computerid\": \"600,1,52311\", \"x-vantor-clientregister-version\": \"9.5.0.0\", "
              "\"x-vantor-localrelay-version\": \"9.5.0.0\", \"x-vantor-authenticating\": \"true\"",
              ""),
       Issue("/key-exchange", "clientca384", "")}));
  bool rejectRelay = false, forwardRegistration = false, badResponse = false;
  HttpConnectionSettings settings;
  CoreTests::NewLogEntries log;
  EXPECT_TRUE(RegisterOnce(ClockShiftTracker::Instance(), false, base_.substr(0, base_.find("/qxmirror")) + cgi,
                           rejectRelay, forwardRegistration, badResponse, 0, 0, nullptr, settings));
  const std::vector<std::string> lines = log.Take();
  EXPECT_TRUE(Contains(lines, "Completed automatic client authentication key exchange."));
  EXPECT_TRUE(Contains(lines, "Client has an AuthenticationCertificate"));
  EXPECT_TRUE(HasClientAuthenticationMaterial());
  EXPECT_TRUE(CachedAuthFlag(nullptr));
  EXPECT_EQ(ClientSettings::GetComputerId(), 600);
  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(Field(requests[1], "r[\"body\"]").find("ComputerID: 600\r\n"), std::string::npos);
  TheRegistrationHooks() = RegistrationHooks();
  ClientSettings::GetSharedValues().automaticKeyExchange = false;
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
  ClearClientResetRequests();
}

}  // namespace

namespace {

// Run as a child under a host name of its own (a new UTS namespace).
TEST_F(Enrolment, DISABLED_AnOldAlternativeNameAgainstTheNewHostName) {
  std::int64_t id = 561;
  EnrolRelay().SetScript(Routes({Issue("/key-exchange", "clientca384",
                                       ", \"ext\": \"basicConstraints=CA:false\\nsubjectAltName=DNS:oldname\\n\"")}));
  HttpConnectionSettings settings;
  std::string message;
  ASSERT_TRUE(SendCertificateRequest(id, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(), settings,
                                     true, false, base_, message))
      << message;
  ClientSettings::SetLastRegistrationServerVersion(UText("9.5.0.0"));
  EnrolRelay().SetScript(
      Routes({Answer("/qxmirror/downloads/relay-chain-version", 200, "\"x-vantor-zozureva-status\": \"1\"", "")}));
  CoreTests::NewLogEntries log;
  const bool refresh = CertificateRefreshNeeded(settings);
  const bool line =
      Contains(log.Take(), "Client hostname changed from " + ClientCertificateAltNames() + " to renamed-host, refreshing certificate now.");
  std::printf("refresh=%d line=%d alt=%s\n", refresh, line, ClientCertificateAltNames().c_str());
}

TEST_F(Enrolment, AnOldAlternativeNameAgainstANewHostNameRefreshes) {
  const CoreTests::ChildResult child =
      CoreTests::RunChild("Enrolment.DISABLED_AnOldAlternativeNameAgainstTheNewHostName", {"TVK_ENROL_CHILD=1"},
                          "unshare -ru sh -c 'hostname renamed-host && exec \"$@\"' sh");
  EXPECT_NE(child.out.find("refresh=1 line=1 alt="), std::string::npos) << child.out << child.err;
  EXPECT_NE(child.out.find("oldname"), std::string::npos) << child.out;
}

}  // namespace
