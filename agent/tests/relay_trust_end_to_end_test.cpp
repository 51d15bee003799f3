// The key exchange of the real agent trusts only the deployment: an answer that brings its own
// anchor is taken only from a relay whose TLS certificate is the deployment's relay certificate
// (any other the deployment issued, an agent's own among them, vouches for nothing), a certificate
// that is a CA or not for client authentication is refused, and a relay that presents the
// deployment's client certificate authority in its chain is trusted once it demands client
// certificates; a certificate the relay refuses at registration is given up for a fresh
// exchange. Each test runs in a network namespace of its own, the relay on 127.0.0.1:52311
// (one port for HTTP and TLS), the deployment the one make_deployment.sh makes.
#include <ostream>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/client_certificate_deployment.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/network_namespace.h"
#include "testsupport/peer.h"
#include "text/strings/utf8_validity.h"

namespace {

using namespace AgentTests;
using CoreTests::Exists;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
using GatherTests::JsonText;

constexpr int kRelayPort = 52311;
constexpr char kLeafExtensions[] = "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature,keyEncipherment\n";

class RelayTrustEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TestPeer::EnterNetworkNamespace(), "");
    std::filesystem::create_directories(root.Path() + "/opt/TVKClient/bin");
    std::filesystem::create_symlink(TVKCLIENT_LOCAL_PROGRAM, root.Path() + "/opt/TVKClient/bin/TVKClient");
    deployment.WriteMasthead(root.MastheadPath(), kRelayPort);
    WriteFile(root.StorageFolder() + "/tvkclient.config.default",
              SettingLine("_TVKClient_Log_Days", "10") + SettingLine("_TVKClient_Report_MinimumInterval", "0"));
    content = ActionFile(deployment, 17, "#!/bin/sh\nexit 0\n");
    // A root of nobody's deployment: a hostile relay's own authority, or a custom CA.
    MakeAuthority("foreign-ca", "/O=Another Deployment/CN=Custom Client Root");
  }

  std::string File(const std::string& name) const { return deployment.Folder() + "/" + name; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(kRelayPort); }
  std::string KeyStorage() const { return root.StorageFolder() + "/KeyStorage"; }

  void MakeAuthority(const std::string& name, const std::string& subject) const {
    WriteFile(File(name + ".cnf"), "[req]\ndistinguished_name = dn\n[dn]\n[v3]\n"
                                   "basicConstraints = critical,CA:true\nkeyUsage = critical,keyCertSign,cRLSign\n");
    int status = -1;
    const std::string out = TestPeer::Run("cd '" + deployment.Folder() + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout " +
                                              name + ".key -subj '" + subject + "' -days 30 -sha384 -config " + name +
                                              ".cnf -extensions v3 -out " + name + ".pem 2>&1",
                                          &status);
    ASSERT_EQ(status, 0) << out;
  }

  // A TLS certificate `name`.pem (key `name`.key) that the deployment's client certificate
  // authority issues, and `name`-chain.pem with the authority after it.
  void MakeAuthorityIssued(const std::string& name, const std::string& subject, const std::string& extensions) const {
    WriteFile(File(name + ".ext"), extensions);
    int status = -1;
    const std::string out = TestPeer::Run(
        "cd '" + deployment.Folder() + "' && openssl req -new -newkey rsa:2048 -nodes -keyout " + name + ".key -subj '" +
            subject + "' -out " + name + ".csr 2>&1 && openssl x509 -req -in " + name +
            ".csr -CA client-ca.pem -CAkey client-ca.key -set_serial 4242 -days 30 -sha384 -extfile " + name +
            ".ext -out " + name + ".pem 2>&1 && cat " + name + ".pem client-ca.pem > " + name + "-chain.pem",
        &status);
    ASSERT_EQ(status, 0) << out;
  }

  // As MakeAuthorityIssued, valid through 2019 only.
  void MakeExpiredAuthorityIssued(const std::string& name, const std::string& subject,
                                  const std::string& extensions) const {
    WriteFile(File(name + ".ext"), extensions);
    WriteFile(File(name + "-ca.cnf"), "[ca]\ndefault_ca = d\n[d]\ndatabase = " + name + "-index.txt\nnew_certs_dir = "
                                      ".\nserial = " + name + "-serial\ndefault_md = sha384\npolicy = p\n"
                                      "unique_subject = no\n[p]\ncommonName = supplied\n");
    WriteFile(File(name + "-index.txt"), "");
    WriteFile(File(name + "-serial"), "1042\n");
    int status = -1;
    const std::string out = TestPeer::Run(
        "cd '" + deployment.Folder() + "' && openssl req -new -newkey rsa:2048 -nodes -keyout " + name + ".key -subj '" +
            subject + "' -out " + name + ".csr 2>&1 && openssl ca -batch -notext -config " + name +
            "-ca.cnf -cert client-ca.pem -keyfile client-ca.key -startdate 20190101000000Z -enddate 20200101000000Z "
            "-in " + name + ".csr -extfile " + name + ".ext -out " + name + ".pem 2>&1 && cat " + name +
            ".pem client-ca.pem > " + name + "-chain.pem",
        &status);
    ASSERT_EQ(status, 0) << out;
  }

  // The relay on the fixed port, presenting `chain`.pem with its key (the deployment's own is
  // "relay-chain" with "relay-tls"; none: a self-made certificate). Client certificates of
  // `clientCAs` are accepted.
  void StartRelay(bool deployments, const std::string& clientCAs) {
    StartRelayWith(deployments ? "relay-chain" : "", deployments ? "relay-tls" : "", clientCAs);
  }
  void StartRelayWith(const std::string& chain, const std::string& key, const std::string& clientCAs) {
    relay.reset();
    std::filesystem::create_directories(root.Path() + "/relay");
    TestPeer::FakeRelayOptions options;
    options.port = kRelayPort;
    options.tlsOnHttp = true;
    options.clientCAs = clientCAs;
    if (!chain.empty()) {
      options.serverChain = File(chain + ".pem");
      options.serverKey = File(key + ".key");
    }
    relay = std::make_unique<TestPeer::FakeRelay>(root.Path() + "/relay", options);
    ASSERT_TRUE(relay->Ready());
  }

  // The relay demands client authentication and answers the key exchange with a certificate of
  // `ca` (and the files of `chain` after the CA's own) with `extensions`.
  void SetKeyExchangeAnswer(const std::string& ca, const std::vector<std::string>& chain,
                            const std::string& extensions = kLeafExtensions) {
    std::string files;
    for (const std::string& name : chain) files += (files.empty() ? "" : ", ") + JsonText(File(name + ".pem"));
    const std::string route = "{\"prefix\": \"/key-exchange\", \"headers\": {\"x-vantor-zozureva-status\": \"1\"}, "
                              "\"issue\": {\"ca\": " + JsonText(File(ca + ".pem")) + ", \"key\": " +
                              JsonText(File(ca + ".key")) + ", \"digest\": \"sha384\", \"chain\": [" + files +
                              "], \"ext\": " + JsonText(extensions) + "}}";
    relay->SetScript(StandardRelayScript(deployment, Base(), content, {AuthenticatingRegistration(), route}));
  }

  std::size_t TlsRequests(const std::string& pathPrefix) const {
    std::size_t count = 0;
    for (const std::string& line : relay->Requests())
      count += line.find("\"kind\": \"tls\"") != std::string::npos &&
               line.find("\"path\": \"" + pathPrefix) != std::string::npos;
    return count;
  }

  AgentRoot root;
  LocalDeployment deployment{root.Path() + "/deployment"};
  std::unique_ptr<TestPeer::FakeRelay> relay;
  std::string content;
};

// The TLS certificates a relay may present (the deployment's client certificate authority
// issuing all but the self-made one).
enum class RelayCertificate {
  SelfMade,
  Deployments,
  // An agent's own, as every enrolled computer holds it.
  AgentsOwn,
  // For client authentication only, naming the relay's address.
  ClientOnly,
  // For server use, naming another address.
  OtherAddress,
  // For server use, naming the relay's address, expired in 2020.
  Expired,
};

// What a relay answers the first key exchange with, and why the agent must not install it.
struct RefusedAnswer {
  const char* name;
  RelayCertificate relayCertificate;
  const char* issuer;
  const char* extensions;
};
// Named in test names by its name, not its bytes.
void PrintTo(const RefusedAnswer& c, std::ostream* os) { *os << c.name; }

class RefusedKeyExchangeAnswer : public RelayTrustEndToEnd, public ::testing::WithParamInterface<RefusedAnswer> {
 protected:
  void StartRelayPresenting(RelayCertificate certificate) {
    static constexpr char kAgentsOwn[] = "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature,keyEncipherment\n";
    switch (certificate) {
      case RelayCertificate::SelfMade:
        return StartRelay(false, File("client-ca.pem"));
      case RelayCertificate::Deployments:
        return StartRelay(true, File("client-ca.pem"));
      case RelayCertificate::AgentsOwn:
        ASSERT_NO_FATAL_FAILURE(MakeAuthorityIssued("impostor", "/name=ComputerID:77", kAgentsOwn));
        break;
      case RelayCertificate::ClientOnly:
        ASSERT_NO_FATAL_FAILURE(MakeAuthorityIssued(
            "impostor", "/CN=127.0.0.1",
            std::string(kAgentsOwn) + "extendedKeyUsage=clientAuth\nsubjectAltName=IP:127.0.0.1\n"));
        break;
      case RelayCertificate::OtherAddress:
        ASSERT_NO_FATAL_FAILURE(MakeAuthorityIssued(
            "impostor", "/CN=127.0.0.9",
            std::string(kAgentsOwn) + "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.9\n"));
        break;
      case RelayCertificate::Expired:
        ASSERT_NO_FATAL_FAILURE(MakeExpiredAuthorityIssued(
            "impostor", "/CN=127.0.0.1",
            std::string(kAgentsOwn) + "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n"));
        break;
    }
    StartRelayWith("impostor-chain", "impostor", File("client-ca.pem"));
  }
};

TEST_P(RefusedKeyExchangeAnswer, InstallsNothingAndTheAgentThenEnrolsWithTheDeploymentsRelay) {
  const RefusedAnswer& answer = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartRelayPresenting(answer.relayCertificate));
  // The issuer comes again as the answer's custom root, vouching for itself.
  SetKeyExchangeAnswer(answer.issuer, {answer.issuer}, answer.extensions);
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog("Relay requires client authentication.")) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Failed automatic client authentication key exchange")) << root.LogText();
    EXPECT_EQ(TlsRequests("/key-exchange"), 1u);
    EXPECT_FALSE(Exists(KeyStorage() + "/__ClientCertificate.crt"));
    EXPECT_FALSE(Exists(KeyStorage() + "/__ClientCustomRootCertificate.crt"));
    EXPECT_FALSE(Exists(KeyStorage() + "/__ClientKey.pvk"));
    EXPECT_EQ(CountOf(root.LogText(), "Completed automatic client authentication key exchange."), 0u);
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }

  // The deployment's relay on the same address: the agent enrols with it and gathers over TLS,
  // presenting the certificate the deployment issued.
  ASSERT_NO_FATAL_FAILURE(StartRelay(true, File("client-ca.pem")));
  SetKeyExchangeAnswer("client-ca", {});
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();
  EXPECT_GE(TlsRequests("/cgi-bin/gather.exe/vuzazuvede"), 1u);
  EXPECT_EQ(PresentedCertificates(*relay).back(), CertificateHex(KeyStorage() + "/__ClientCertificate.crt"));
  EXPECT_FALSE(Exists(KeyStorage() + "/__ClientCustomRootCertificate.crt"));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedKeyExchangeAnswer,
    ::testing::Values(
        // A relay with a self-made certificate, its own authority as the custom root.
        RefusedAnswer{"HostileRelayWithItsOwnRoot", RelayCertificate::SelfMade, "foreign-ca", kLeafExtensions},
        // An impostor presenting a certificate the deployment issued, but not for its relay.
        RefusedAnswer{"ImpostorWithAnAgentsCertificate", RelayCertificate::AgentsOwn, "foreign-ca", kLeafExtensions},
        RefusedAnswer{"ImpostorWithAClientOnlyCertificate", RelayCertificate::ClientOnly, "foreign-ca",
                      kLeafExtensions},
        RefusedAnswer{"ImpostorWithAnotherAddresssCertificate", RelayCertificate::OtherAddress, "foreign-ca",
                      kLeafExtensions},
        // The relay's kind of certificate, long expired: still good for ordinary requests, it
        // vouches for no new trust.
        RefusedAnswer{"ImpostorWithAnExpiredRelayCertificate", RelayCertificate::Expired, "foreign-ca",
                      kLeafExtensions},
        // The deployment's authority issuing a CA, or a certificate only for servers.
        RefusedAnswer{"CertificateAuthority", RelayCertificate::Deployments, "client-ca",
                      "basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,digitalSignature\n"},
        RefusedAnswer{"ServerOnlyUsage", RelayCertificate::Deployments, "client-ca",
                      "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"}),
    [](const ::testing::TestParamInfo<RefusedAnswer>& info) { return std::string(info.param.name); });

// What a relay may answer a key exchange with beyond any genuine answer, and what the agent logs
// of it: the answer is refused past its bound, and the server's message reaches the log as one
// line, escaped and cut short.
struct HostileAnswer {
  const char* name;
  const char* route;  // the route's answer fields
  std::string logged;
};
// Named in test names by its name, not its bytes.
void PrintTo(const HostileAnswer& c, std::ostream* os) { *os << c.name; }

class HostileKeyExchangeAnswer : public RelayTrustEndToEnd, public ::testing::WithParamInterface<HostileAnswer> {};

TEST_P(HostileKeyExchangeAnswer, FailsTheExchangeAndLogsOneBoundedLine) {
  const HostileAnswer& answer = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartRelay(true, File("client-ca.pem")));
  const std::string route = "{\"prefix\": \"/key-exchange\", " + std::string(answer.route) + "}";
  relay->SetScript(StandardRelayScript(deployment, Base(), content, {AuthenticatingRegistration(), route}));
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Failed automatic client authentication key exchange")) << root.LogText();
  const std::string log = root.LogText();
  EXPECT_NE(log.find("Failed automatic client authentication key exchange with server message: " + answer.logged),
            std::string::npos)
      << log.substr(0, 20000);
  EXPECT_EQ(CountOf(log, "\n   Successful Synchronization with site 'INJECTED'"), 0u);
  EXPECT_EQ(CountOf(log, std::string(2048, 'x')), 0u);
  EXPECT_LT(log.size(), 256u * 1024) << "the answer stays out of the log";
  EXPECT_FALSE(Exists(KeyStorage() + "/__ClientCertificate.crt"));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileKeyExchangeAnswer,
    ::testing::Values(
        HostileAnswer{"ForgedLinesInTheServersMessage",
                      "\"headers\": {\"x-vantor-zozureva-status\": \"0\"}, \"body\": \"refused\\r\\n   Successful "
                      "Synchronization with site 'INJECTED' (version 9)\\r\\n\"",
                      "refused\\r\\n   Successful Synchronization with site 'INJECTED' (version 9)\\r\\n"},
        // An error body is kept only up to the answer's bound, and logged only in part.
        HostileAnswer{"AHugeErrorBody", "\"status\": 500, \"bodySize\": 104857600",
                      std::string(1024, 'x') + " ... (65536 bytes)"},
        // A whole answer past the bound, announced or not, is refused while it is read.
        HostileAnswer{"AHugeAnnouncedAnswer",
                      "\"headers\": {\"x-vantor-zozureva-status\": \"1\"}, \"body\": \"x\", \"contentLength\": "
                      "1610612736",
                      "General transport failure.\n"},
        HostileAnswer{"AHugeUnannouncedAnswer",
                      "\"headers\": {\"x-vantor-zozureva-status\": \"1\"}, \"bodySize\": 104857600, \"noLength\": true",
                      "General transport failure.\n"}),
    [](const ::testing::TestParamInfo<HostileAnswer>& info) { return std::string(info.param.name); });

// Bytes as a JSON string the fake relay sends as they are (it writes each character as one byte).
std::string RawBytesJson(const std::string& bytes) {
  std::string json = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte < 0x20 || byte == '"' || byte == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// What a reader splitting lines the Unicode way takes for a line break (NEL, LINE SEPARATOR), a
// right-to-left override, and bytes of no UTF-8 character (an overlong CR, lone continuation
// bytes, an encoded surrogate), in a key-exchange failure and in the relay's version headers:
// the log gets them as escapes and stays valid UTF-8, one line each.
TEST_F(RelayTrustEndToEnd, UnicodeLineBreaksAndInvalidBytesFromTheRelayReachTheLogEscaped) {
  ASSERT_NO_FATAL_FAILURE(StartRelay(true, File("client-ca.pem")));
  const std::string forged = "   Successful Synchronization with site 'INJECTED' (version 9)";
  const std::string hostile = "\xc2\x85" + forged + "\xe2\x80\xa8" + forged + "\xe2\x80\xae" "evil\xc0\x8d\x85\x9b\xed\xa0\x80\xff";
  const std::string escaped =
      "\\u0085" + forged + "\\u2028" + forged + "\\u202eevil\\xc0\\x8d\\x85\\x9b\\xed\\xa0\\x80\\xff";
  const std::string keyExchange = "{\"prefix\": \"/key-exchange\", \"headers\": {\"x-vantor-zozureva-status\": \"0\"}, "
                                  "\"body\": " + RawBytesJson("refused" + hostile) + "}";
  relay->SetScript(StandardRelayScript(deployment, Base(), content, {AuthenticatingRegistration(), keyExchange}));
  auto checkLog = [&] {
    const std::string log = root.LogText();
    EXPECT_TRUE(IsValidUTF8(UText(log)));
    for (const char* raw : {"\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xae", "\xc0\x8d", "\xed\xa0\x80"})
      EXPECT_EQ(CountOf(log, raw), 0u) << raw;
    EXPECT_EQ(CountOf(log, "\n" + forged), 0u);
  };
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog("Failed automatic client authentication key exchange with server message: refused" +
                                 escaped))
        << root.LogText();
    checkLog();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }

  // A version is its header's first word; the agent logs both at registration.
  const std::string version = "11.0.5.203\xc2\x85x\xe2\x80\xa8y\xe2\x80\xae\xc0\x8d\x9b\xed\xa0\x80";
  const std::string logged = "11.0.5.203\\u0085x\\u2028y\\u202e\\xc0\\x8d\\x9b\\xed\\xa0\\x80";
  const std::string registration = PrefixRoute(
      "/cgi-bin/qxmastrel/clientregister.exe",
      "\"x-vantor-zozureva-computerid\": \"123,1,52311\", \"x-vantor-clientregister-version\": " +
          RawBytesJson(version) + ", \"x-vantor-localrelay-version\": " + RawBytesJson(version),
      "");
  relay->SetScript(StandardRelayScript(deployment, Base(), content, {registration}));
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Registration Server version " + logged + " , Relay version " + logged))
      << root.LogText();
  checkLog();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The deployment's relay may bring a custom root: its TLS certificate vouches for the answer.
// Once the relay demands client certificates, its chain (the certificate from the deployment's
// client certificate authority, under a registrar) is trusted for every request.
TEST_F(RelayTrustEndToEnd, TheDeploymentsRelayInstallsACustomRootAndStaysTrustedOverTls) {
  WriteFile(File("relay-clients.pem"), ReadFile(File("client-ca.pem")) + ReadFile(File("foreign-ca.pem")));
  ASSERT_NO_FATAL_FAILURE(StartRelay(true, File("relay-clients.pem")));
  SetKeyExchangeAnswer("foreign-ca", {"foreign-ca"});
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  EXPECT_EQ(CertificateHex(KeyStorage() + "/__ClientCustomRootCertificate.crt"), CertificateHex(File("foreign-ca.pem")));
  EXPECT_GE(TlsRequests("/cgi-bin/gather.exe/vuzazuvede"), 1u);
  EXPECT_GE(TlsRequests("/cgi-bin/post.exe"), 1u);
  EXPECT_EQ(CountOf(root.LogText(), "SSL protocol not supported"), 0u) << root.LogText();
  EXPECT_EQ(PresentedCertificates(*relay).back(), CertificateHex(KeyStorage() + "/__ClientCertificate.crt"));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A relay whose TLS certificate a registrar issued straight, with no client certificate
// authority or server signing certificate in its chain, enrols the agent but is not trusted
// once it demands client certificates: the requests after the exchange are refused at TLS.
TEST_F(RelayTrustEndToEnd, ARelayCertificateWithoutTheClientAuthorityIsRefusedOnceCertificatesAreRequired) {
  int status = -1;
  const std::string out = TestPeer::Run(
      "cd '" + deployment.Folder() + "' && printf 'basicConstraints=CA:false\\nsubjectAltName=IP:127.0.0.1\\n' > "
      "registrar-relay.ext && openssl req -new -newkey rsa:2048 -nodes -keyout registrar-relay.key -subj "
      "'/CN=127.0.0.1' -out registrar-relay.csr && openssl x509 -req -in registrar-relay.csr -CA registrar-sha384.pem "
      "-CAkey registrar-sha384.key -set_serial 77 -days 30 -sha384 -extfile registrar-relay.ext -out "
      "registrar-relay.pem && cat registrar-relay.pem registrar-sha384.pem > registrar-relay-chain.pem 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  std::filesystem::create_directories(root.Path() + "/relay");
  TestPeer::FakeRelayOptions options;
  options.port = kRelayPort;
  options.tlsOnHttp = true;
  options.clientCAs = File("client-ca.pem");
  options.serverChain = File("registrar-relay-chain.pem");
  options.serverKey = File("registrar-relay.key");
  relay = std::make_unique<TestPeer::FakeRelay>(root.Path() + "/relay", options);
  ASSERT_TRUE(relay->Ready());
  SetKeyExchangeAnswer("client-ca", {});
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("FAILED to Synchronize - SSL protocol not supported.")) << root.LogText();
  EXPECT_EQ(TlsRequests("/cgi-bin/gather.exe/vuzazuvede"), 0u);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// Material put in place of the enrolled one, from a relay outside the deployment (its own
// authority as the custom root): the deployment's relay turns the certificate down on every
// request, and the agent gives it up and enrols anew rather than failing every gather.
TEST_F(RelayTrustEndToEnd, ACertificateTheRelayKeepsRefusingIsReplacedByAFreshKeyExchange) {
  ASSERT_NO_FATAL_FAILURE(StartRelay(true, File("client-ca.pem")));
  SetKeyExchangeAnswer("client-ca", {});
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  int status = -1;
  const std::string out = TestPeer::Run(
      "cd '" + KeyStorage() + "' && openssl req -new -key __ClientKey.pvk -subj '/name=ComputerID:123' -out forged.csr "
      "&& printf '" + std::string(kLeafExtensions) + "' > forged.ext && openssl x509 -req -in forged.csr -CA '" +
      File("foreign-ca.pem") + "' -CAkey '" + File("foreign-ca.key") + "' -set_serial 99 -days 30 -sha384 -extfile "
      "forged.ext -out __ClientCertificate.crt && rm forged.csr forged.ext && cp '" + File("foreign-ca.pem") +
      "' __ClientCACertificate.crt && cp '" + File("foreign-ca.pem") + "' __ClientCustomRootCertificate.crt 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  const std::string forged = CertificateHex(KeyStorage() + "/__ClientCertificate.crt");
  const std::size_t exchanges = TlsRequests("/key-exchange");

  AgentProcess agent(root, LocalAgentOptions());
  // The registration presents it first, and is asked again without it.
  ASSERT_TRUE(agent.WaitForLog("The relay refused the client certificate 1 time: requesting a new one")) << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return TlsRequests("/key-exchange") == exchanges + 1; })) << root.LogText();
  ASSERT_TRUE(PollUntil([&] {
    return CountOf(root.LogText(), "Completed automatic client authentication key exchange.") >= 2;
  })) << root.LogText();
  // The stored site loads again, so no second sync: the new certificate is seen on a later request.
  const std::string issued = CertificateHex(KeyStorage() + "/__ClientCertificate.crt");
  EXPECT_NE(issued, forged);
  EXPECT_TRUE(PollUntil([&] {
    const std::vector<std::string> presented = PresentedCertificates(*relay);
    return !presented.empty() && presented.back() == issued;
  })) << root.LogText();
  EXPECT_FALSE(Exists(KeyStorage() + "/__ClientCustomRootCertificate.crt"));
  EXPECT_EQ(CountOf(root.LogText(), "Resetting computer ID"), 0u) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
