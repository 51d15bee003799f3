// The real agent against a relay that demands client certificates, each test in a network
// namespace of its own: the agent makes its key and enrols through the key exchange, signs its
// reports with the certificate, presents the same certificate after a restart without
// enrolling again, refreshes it when it nears its end or its host name changed, and meets an
// expired certificate with a refresh or, failing that, the stop for an expired certificate,
// never with a new computer id.
#include <ostream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/client_certificate_deployment.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/network_namespace.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::Exists;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

class ClientCertificateEndToEnd : public AuthenticatingRelayEndToEnd {};

TEST_F(ClientCertificateEndToEnd, EnrolsSignsItsReportsAndPresentsTheSameCertificateAfterARestart) {
  SetRoutes({authority->IssueRoute("/key-exchange")});
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog("Relay requires client authentication.")) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Client has an AuthenticationCertificate")) << root.LogText();
    // Gathering goes on over the relay's TLS, trusting it by the masthead's chains.
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();

    // The key exchange: a new key pair and its request, the identifier block after it.
    std::string exchange;
    for (const std::string& line : relay->Requests())
      if (line.find("\"path\": \"/key-exchange?CertificateRefreshCapable=1&CustomCACapable=1\"") != std::string::npos)
        exchange = line;
    ASSERT_FALSE(exchange.empty()) << ReadFile(relay->LogPath());
    EXPECT_NE(exchange.find("-----BEGIN CERTIFICATE REQUEST-----"), std::string::npos) << exchange;
    EXPECT_NE(exchange.find("-----BEGIN IDENTIFIER-----\\r\\nComputerID: 123\\r\\nHostname: " + HostName() +
                            "\\r\\n-----END IDENTIFIER-----\""),
              std::string::npos)
        << exchange;
    struct stat mode {};
    ASSERT_EQ(::stat((KeyStorage() + "/__ClientKey.pvk").c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(KeyStorage().c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0700u);
    EXPECT_NE(ReadFile(Certificate()).find("-----BEGIN CERTIFICATE-----"), std::string::npos);

    // The report carries the agent's signature, which the openssl program verifies as the
    // issued certificate's under the deployment's client authority.
    const std::string report = root.Path() + "/report.eml";
    WriteFile(report, ReportBodyOf(*relay, 0));
    int status = -1;
    const std::string signer = root.Path() + "/signer.pem";
    const std::string verified =
        TestPeer::Run("openssl smime -verify -in '" + report + "' -CAfile '" + authority->CAFile() +
                          "' -partial_chain -purpose any -signer '" + signer + "' -out /dev/null 2>&1",
                      &status);
    EXPECT_EQ(status, 0) << verified << ReadFile(report).substr(0, 2000);
    EXPECT_EQ(CertificateHex(signer), CertificateHex(Certificate()));

    // Every TLS request after the exchange presents the issued certificate.
    const std::vector<std::string> presented = PresentedCertificates(*relay);
    ASSERT_FALSE(presented.empty());
    EXPECT_EQ(presented.back(), CertificateHex(Certificate()));
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }

  const std::string issued = CertificateHex(Certificate());
  const std::size_t before = relay->Requests().size();
  AgentProcess agent(root, LocalAgentOptions());
  // The stored site loads: the restarted agent registers and has nothing to gather.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Relay selected: ") >= 2; })) << root.LogText();
  // The restarted agent enrolled no more and presented the one certificate from its first
  // request on: the registration too, so the relay kept computer 123.
  EXPECT_EQ(Requests("/key-exchange"), 1u);
  const std::vector<std::string> requests = relay->Requests();
  const std::vector<std::string> after(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
  ASSERT_FALSE(after.empty());
  EXPECT_NE(after.front().find("clientregister.exe"), std::string::npos) << after.front();
  EXPECT_NE(after.front().find(issued), std::string::npos) << after.front();
  EXPECT_EQ(CertificateHex(Certificate()), issued);
  EXPECT_EQ(CountOf(root.LogText(), "Resetting computer ID"), 0u) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}


// What makes the restarted agent refresh its certificate: the masthead's validity, whose end
// the certificate is near, or a host name the certificate lacks, which the relay chain says it
// is recent enough to put in.
struct RefreshCase {
  const char* name;
  const char* mastheadHeaders;
  bool enrolledWithHostName;
  const char* logged;
};
// Named in test names by its name, not its bytes.
void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

class ClientCertificateRefresh : public ClientCertificateEndToEnd, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(ClientCertificateRefresh, TheRestartedAgentRefreshesForTheSameKeyAndPresentsTheNewCertificate) {
  const RefreshCase& refresh = GetParam();
  WriteMasthead(root, refresh.mastheadHeaders);
  const std::string named = "subjectAltName=DNS:" + HostName() + "\n";
  SetRoutes({authority->IssueRoute("/key-exchange", refresh.enrolledWithHostName ? named : ""),
             authority->IssueRoute("/update-client-certificate", named),
             PrefixRoute("/qxmirror/downloads/relay-chain-version?Version=11.0.3.3", "\"x-vantor-zozureva-status\": \"1\"", "")});
  ASSERT_NO_FATAL_FAILURE(Enrol());
  const std::string enrolled = CertificateHex(Certificate());
  const std::string key = ReadFile(KeyStorage() + "/__ClientKey.pvk");

  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Completed Client certificate update.")) << root.LogText();
  EXPECT_NE(root.LogText().find(refresh.logged), std::string::npos) << root.LogText();
  // The stored site loads: the restarted agent registers and has nothing to gather; its next
  // request over TLS presents the new certificate.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Relay selected: ") >= 2; })) << root.LogText();
  EXPECT_TRUE(PollUntil([&] { return PresentedCertificates(*relay).back() == CertificateHex(Certificate()); }))
      << root.LogText();

  // The refresh asked for this computer and host, presenting the enrolled certificate.
  std::string update;
  for (const std::string& line : relay->Requests())
    if (line.find("\"path\": \"/update-client-certificate?") != std::string::npos) update = line;
  EXPECT_NE(update.find("/update-client-certificate?computer-id=123&CertificateRefreshCapable=1&computer-dns=" +
                        HostName() + "&CustomCACapable=1\""),
            std::string::npos)
      << update;
  EXPECT_NE(update.find(enrolled), std::string::npos) << update;
  // The new certificate is for the same key; the enrolled one is kept as the legacy copy.
  const std::string refreshed = CertificateHex(Certificate());
  EXPECT_NE(refreshed, enrolled);
  EXPECT_EQ(CertificateHex(KeyStorage() + "/__ClientCertLegacy.crt"), enrolled);
  EXPECT_EQ(ReadFile(KeyStorage() + "/__ClientKey.pvk"), key);
  EXPECT_EQ(PresentedCertificates(*relay).back(), refreshed);
  EXPECT_EQ(Requests("/key-exchange"), 1u);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, ClientCertificateRefresh,
    ::testing::Values(RefreshCase{"NearItsEnd",
                                  "x-tvk-client-certificate-max-validity: 2 days\r\n"
                                  "x-tvk-client-certificate-refresh-before: 3 days\r\n",
                                  true, "Client Certificate expires in "},
                      RefreshCase{"NewHostName", "", false,
                                  "The current Client certificate does not contain the subject alternative name "
                                  "extension, refreshing certificate now."}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

// A stored certificate that has expired (one marked with a client certificate version, which
// no longer passes its dates): a relay that refreshes it lets the agent go on; without one the
// agent stops for the expired certificate. Neither gives the computer a new id.
class ExpiredClientCertificate : public ClientCertificateEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(ExpiredClientCertificate, IsRefreshedAtStartUpOrStopsTheAgentKeepingTheComputerId) {
  const bool relayRefreshes = GetParam();
  SetRoutes({authority->IssueRoute("/key-exchange"),
             relayRefreshes ? authority->IssueRoute("/update-client-certificate")
                            : "{\"prefix\": \"/update-client-certificate\", \"status\": 403, \"body\": \"Refused\"}"});
  ASSERT_NO_FATAL_FAILURE(Enrol());
  WriteFile(Certificate(), authority->IssueDated(KeyStorage() + "/__ClientCertRequest.req", "20200101000000Z",
                                                 "20210101000000Z", 1));
  const std::string expired = CertificateHex(Certificate());
  const std::size_t before = relay->Requests().size();

  AgentProcess agent(root, LocalAgentOptions());
  if (relayRefreshes) {
    ASSERT_TRUE(agent.WaitForLog("Completed Client certificate update.")) << root.LogText();
    // The stored site loads: the restarted agent registers and has nothing to gather.
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Relay selected: ") >= 2; })) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return PresentedCertificates(*relay).back() == CertificateHex(Certificate()); }))
        << root.LogText();
    // The refresh presented the expired certificate; the relay now sees its successor.
    const std::vector<std::string> requests = relay->Requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_NE(requests[before].find("\"path\": \"/update-client-certificate?computer-id=123&"), std::string::npos)
        << requests[before];
    EXPECT_NE(requests[before].find(expired), std::string::npos);
    EXPECT_EQ(PresentedCertificates(*relay).back(), CertificateHex(Certificate()));
    EXPECT_EQ(TestPeer::Run("openssl x509 -in '" + Certificate() + "' -noout -checkend 0"), "Certificate will not expire\n");
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  } else {
    EXPECT_NE(agent.Wait(std::chrono::seconds(60)), -1);
    const std::string log = root.LogText();
    EXPECT_NE(log.find("Client authentication setup failed: the current client certificate has expired. A manual "
                       "certificate update is required for the client to resume operations."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Client shutdown (Failed to load the current client certificate because it has expired)"),
              std::string::npos)
        << log;
    // The relay was asked, and refused; the certificate is kept for the manual update and the
    // agent did not register anew.
    EXPECT_EQ(Requests("/update-client-certificate?computer-id=123&"), 1u);
    EXPECT_EQ(CertificateHex(Certificate()), expired);
    EXPECT_EQ(Requests("/cgi-bin/qxmastrel/clientregister.exe?RequestType=RegisterMe"), 1u);
  }
  EXPECT_EQ(CountOf(root.LogText(), "Resetting computer ID"), 0u) << root.LogText();
  EXPECT_EQ(Requests("/key-exchange"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Relays, ExpiredClientCertificate, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "RefreshingRelay" : "RefusingRelay");
                         });

}  // namespace
