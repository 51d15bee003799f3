// "-register" and "-update-certificate" end to end: the program's entry run in a child of this
// binary (whose built-in certificates are the test deployment's) as root of a user namespace,
// under a fresh root with the deployment's masthead, against the fake relay; a running agent is
// stopped first and the recording start command shows the agent started again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent/client_main.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/tests/agent_process.h"
#include "crypto/client/tests/client_certificate_test_support.h"
#include "testsupport/fake_relay.h"

namespace {

namespace fs = std::filesystem;
using namespace AgentTests;
using ClientCertificateTest::ClientPKI;

// The child: the program's entry (under the parent's root, which the test support also takes
// for its own) with the arguments of TVK_ACTION_ARGUMENTS (one a line), its
// standard output in TVK_ACTION_OUTPUT; the exit code is the program's.
TEST(CertificateActionChild, DISABLED_Run) {
  std::vector<std::string> words{"TVKClient"};
  std::istringstream lines(std::getenv("TVK_ACTION_ARGUMENTS"));
  for (std::string line; std::getline(lines, line);) words.push_back(line);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ASSERT_NE(std::freopen(std::getenv("TVK_ACTION_OUTPUT"), "w", stdout), nullptr);
  std::exit(ClientMain(static_cast<int>(words.size()), argv.data()));
}

// The deployment's server as the relays know it: a server signing certificate (under which the
// masthead is signed), its client certificate authority, and the relay's TLS certificate from
// that authority. Made once.
ClientPKI& ActionDeployment() {
  static ClientPKI& pki = [] {
    ClientPKI& made = ClientPKI::Instance();
    made.PKI().Issue("actionserver", "/O=Test Org/CN=ServerSigningCertificate (SHA-384)/name=Server:server.example",
                     "registrar384", 601, SitesTest::Authority("sha384"));
    made.PKI().Issue("actionca", "/O=Test Org/CN=Client Certificate Authority", "actionserver", 602,
                     SitesTest::Authority("sha384"));
    made.PKI().Issue("actionrelay", "/O=Test Org/CN=127.0.0.1", "actionca", 603);
    return std::ref(made);
  }();
  return pki;
}

TestPeer::FakeRelay& Relay() {
  static std::unique_ptr<TestPeer::FakeRelay> relay = [] {
    const std::string folder = CoreTests::Root() + "/action-relay";
    fs::create_directories(folder);
    ClientPKI& pki = ActionDeployment();
    const std::string chain = folder + "/chain.pem";
    CoreTests::WriteFile(chain, pki.PEM("actionrelay") + pki.PEM("actionca") + pki.PEM("actionserver"));
    TestPeer::FakeRelayOptions options;
    options.clientCAs = pki.File("actionca.pem");
    options.acceptExpired = true;
    options.serverChain = chain;
    options.serverKey = pki.File("actionrelay.key");
    return std::make_unique<TestPeer::FakeRelay>(folder, options);
  }();
  return *relay;
}

// Answers `prefix` with a certificate of the deployment's client CA for computer 321: for the
// request posted, or else for the key of the certificate presented.
std::string IssueRoute(const std::string& prefix) {
  const ClientPKI& pki = ActionDeployment();
  return "{\"prefix\": \"" + prefix + "\", \"headers\": {\"x-vantor-zozureva-status\": \"1\"}, \"issue\": {\"ca\": \"" +
         pki.File("actionca.pem") + "\", \"key\": \"" + pki.File("actionca.key") +
         "\", \"digest\": \"sha384\", \"subject\": \"/name=ComputerID:321\", \"ext\": "
         "\"basicConstraints=CA:false\\nkeyUsage=critical,digitalSignature,keyEncipherment\\n\"}}";
}

struct Outcome {
  int status = -1;
  std::string out;
};

class CertificateActions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Relay().Ready());
    root_.WriteMasthead(ActionDeployment().Masthead("actionserver", "registrar384"));
    CoreTests::WriteFile(root_.StorageFolder() + "/tvkclient.config", "");
    CoreTests::WriteFile(Svcadm(), "#!/bin/sh\necho \"$*\" >> \"$TVK_ROOT/started\"\n");
    fs::permissions(Svcadm(), fs::perms::owner_all);
    server_ = "http://127.0.0.1:" + std::to_string(Relay().TlsPort());
  }

  std::string Svcadm() const { return root_.Path() + "/usr/sbin/svcadm"; }
  std::string KeyStorage() const { return root_.StorageFolder() + "/KeyStorage"; }
  // How often the start command ran.
  std::size_t Starts() const {
    std::istringstream in(CoreTests::Exists(root_.Path() + "/started") ? CoreTests::ReadFile(root_.Path() + "/started")
                                                                        : std::string());
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line == "enable TVKClient";
    return count;
  }

  // The action as root of a user namespace of its own.
  Outcome Run(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& word : arguments) joined += word + "\n";
    const std::string output = root_.Path() + "/action.out";
    const CoreTests::ChildResult child = CoreTests::RunChild(
        "CertificateActionChild.DISABLED_Run",
        {"TVK_ROOT=" + root_.Path(), "TVK_CORE_TEST_ROOT=" + root_.Path(),
         "TVK_TEST_PKI_FOLDER=" + ActionDeployment().PKI().Folder(), "TVK_ACTION_ARGUMENTS=" + joined,
         "TVK_ACTION_OUTPUT=" + output},
        "unshare -r");
    Outcome outcome;
    outcome.status = child.status;
    outcome.out = CoreTests::Exists(output) ? CoreTests::ReadFile(output) : std::string();
    return outcome;
  }

  // The stored certificate replaced by one for the same request that expired in 2021 (with a
  // version mark: older certificates without one outlive their dates).
  void ExpireCertificate() {
    const std::string request = CoreTests::ReadFile(KeyStorage() + "/__ClientCertRequest.req");
    std::smatch pem;
    ASSERT_TRUE(std::regex_search(request, pem,
                                  std::regex("-----BEGIN CERTIFICATE REQUEST-----[^]*-----END CERTIFICATE REQUEST-----")));
    ClientCertificateTest::ClientIssue expired =
        ClientCertificateTest::Dated("20200101000000Z", "20210101000000Z", 1);
    expired.subject = "/name=ComputerID:321";
    CoreTests::WriteFile(KeyStorage() + "/__ClientCertificate.crt",
                         ActionDeployment().Issue(pem.str() + "\n", "actionca", expired));
  }

  std::string Sent(const char* what) const { return std::string("Sending ") + what + " request to " + server_ + "/\n"; }

  AgentRoot root_;
  std::string server_;
};

TEST_F(CertificateActions, RegisterStopsTheAgentCollectsTheCertificateAndStartsItAgain) {
  Relay().SetScript("{\"routes\": [" + IssueRoute("/manual-key-exchange") + "]}");
  {
    LockHolder agent(root_.StorageFolder());
    ASSERT_TRUE(agent.Locked());
    const Outcome registered = Run({"-register", "secret", server_});
    EXPECT_EQ(registered.status, 0) << registered.out;
    EXPECT_EQ(registered.out, "\nInitializing for key exchange.\nCryptographic module initialized successfully.\n" + Sent("key exchange") +
                                  "Successfully collected client certificate.\n");
    EXPECT_TRUE(PollUntil([&] { return !agent.Alive(); }));
  }
  EXPECT_EQ(Starts(), 1u);
  EXPECT_TRUE(CoreTests::Exists(KeyStorage() + "/__ClientCertificate.crt"));
  EXPECT_TRUE(CoreTests::Exists(KeyStorage() + "/__ClientKey.pvk"));

  // Valid credentials: nothing is asked, the agent is started anyway.
  const Outcome again = Run({"-register", "secret", server_});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "\nInitializing for key exchange.\nCryptographic module initialized successfully.\nAborting key exchange because valid credentials already exist.\n");
  EXPECT_EQ(Starts(), 2u);

  // A refresh presents the certificate; the relay issues a new one for its key.
  const std::string first = CoreTests::ReadFile(KeyStorage() + "/__ClientCertificate.crt");
  Relay().SetScript("{\"routes\": [" + IssueRoute("/manual-update-client-certificate") + "]}");
  const Outcome refreshed = Run({"-update-certificate", "secret", server_});
  EXPECT_EQ(refreshed.status, 0) << refreshed.out;
  EXPECT_EQ(refreshed.out, "\nInitializing for client certificate refresh.\nCryptographic module initialized successfully.\n" +
                               Sent("certificate update") + "Successfully updated client certificate.\n");
  EXPECT_NE(CoreTests::ReadFile(KeyStorage() + "/__ClientCertificate.crt"), first);
  EXPECT_EQ(Starts(), 3u);

  // An expired certificate is "in place" for a refresh, which asks the relay; its refusal leaves
  // the agent stopped.
  ExpireCertificate();
  const std::size_t seen = Relay().Requests().size();
  Relay().SetScript("{\"routes\": [{\"prefix\": \"/manual-update-client-certificate\", \"status\": 404}]}");
  const Outcome expired = Run({"-update-certificate", "secret", server_});
  EXPECT_EQ(expired.status, 255);
  EXPECT_EQ(expired.out, "\nInitializing for client certificate refresh.\nCryptographic module initialized successfully.\n" +
                             Sent("certificate update") +
                             "Error updating client certificate: Selected relay does not support manual certificate update\n");
  const std::vector<std::string> requests = Relay().Requests();
  ASSERT_EQ(requests.size(), seen + 1);
  EXPECT_NE(requests.back().find("/manual-update-client-certificate?computer-id=321&"), std::string::npos);
  EXPECT_EQ(Starts(), 3u);

  // But not valid for a key exchange, which goes ahead; a refusal leaves the agent stopped.
  Relay().SetScript("{\"routes\": [{\"prefix\": \"/manual-key-exchange\", \"status\": 403, \"body\": \"wrong password\"}]}");
  const Outcome refused = Run({"-register", "secret", server_});
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.out, "\nInitializing for key exchange.\nCryptographic module initialized successfully.\n" + Sent("key exchange") +
                             "Error collecting client certificate with server message: wrong password\n");
  EXPECT_EQ(Starts(), 3u);
}

TEST_F(CertificateActions, RefreshWithoutCredentialsAbortsAndStartsOnlyARunningAgent) {
  const Outcome idle = Run({"-update-certificate", "secret", server_});
  EXPECT_EQ(idle.status, 255);
  EXPECT_EQ(idle.out, "\nInitializing for client certificate refresh.\nCryptographic module initialized successfully.\n"
                      "Aborting client certificate refresh because credentials are not in place.\n");
  EXPECT_EQ(Starts(), 0u);
  LockHolder agent(root_.StorageFolder());
  ASSERT_TRUE(agent.Locked());
  const Outcome running = Run({"-update-certificate", "secret", server_});
  EXPECT_EQ(running.status, 0);
  EXPECT_EQ(running.out, idle.out);
  EXPECT_EQ(Starts(), 1u);
}

// A masthead that requires TLS 1.3 holds for the action's exchange too: a relay that offers TLS
// 1.2 at most is asked nothing, and with TLS 1.3 the certificate is collected over it.
TEST_F(CertificateActions, RegisterKeepsToTheMastheadsTls13Floor) {
  root_.WriteMasthead(ActionDeployment().Masthead("actionserver", "registrar384", "x-tvk-require-tls13: 1\r\n"));
  const std::string routes = "\"routes\": [" + IssueRoute("/manual-key-exchange") + "]}";
  const std::size_t seen = Relay().Requests().size();
  Relay().SetScript("{\"tlsMaximum\": \"1.2\", " + routes);
  const Outcome refused = Run({"-register", "secret", server_});
  EXPECT_EQ(refused.status, 255) << refused.out;
  EXPECT_EQ(refused.out.find("Successfully collected client certificate."), std::string::npos) << refused.out;
  const std::vector<std::string> requests = Relay().Requests();
  ASSERT_GT(requests.size(), seen);
  for (std::size_t i = seen; i < requests.size(); ++i)
    EXPECT_NE(requests[i].find("\"kind\": \"tls-refused\""), std::string::npos) << requests[i];
  EXPECT_FALSE(CoreTests::Exists(KeyStorage() + "/__ClientCertificate.crt"));

  Relay().SetScript("{" + routes);
  const Outcome collected = Run({"-register", "secret", server_});
  EXPECT_EQ(collected.status, 0) << collected.out;
  EXPECT_TRUE(CoreTests::Exists(KeyStorage() + "/__ClientCertificate.crt"));
  EXPECT_NE(Relay().Requests().back().find("\"tlsVersion\": \"TLSv1.3\""), std::string::npos)
      << Relay().Requests().back();
}

}  // namespace
