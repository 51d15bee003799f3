// The local deployment as a relay that demands client certificates knows it, for the
// end-to-end tests of the real agent: the masthead and the content are signed by a server
// signing certificate of the deployment (in place of the plain action-site signer), beneath it
// the client certificate authority, and from that the relay's TLS certificate. The fake relay
// issues the agent's certificates from the authority, and the tests date, revoke and forge
// others with the openssl program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/tests/end_to_end_support.h"
#include "testsupport/fake_relay.h"

namespace AgentTests {

class ClientCertificateAuthority {
 public:
  // Makes the certificates in the deployment's folder for a relay at `address`; the masthead
  // written afterwards is signed by the server signing certificate.
  explicit ClientCertificateAuthority(const LocalDeployment& deployment, const std::string& address = "127.0.0.1");

  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  std::string CAFile() const { return File("client-ca.pem"); }
  // The relay's TLS options: its chain up to the server signing certificate, client
  // certificates of the authority accepted, expired ones too.
  TestPeer::FakeRelayOptions RelayOptions() const;

  // A route of the fake relay answering `prefix` with status 1 and a certificate of the
  // authority valid for `days`: for the request posted, else for the key presented.
  // `extensions` are further extension lines of the certificate (openssl's form).
  std::string IssueRoute(const std::string& prefix, const std::string& extensions = "", int days = 2) const;
  // The certificate the authority issues for the request in `requestFile` (PEM), valid from
  // `start` to `end` (YYYYMMDDHHMMSSZ), marked with the client certificate version `version`.
  std::string IssueDated(const std::string& requestFile, const std::string& start, const std::string& end,
                         int version) const;
  // A certificate and key (files "<name>.pem", "<name>.key") from `issuer` ("client-ca" or the
  // foreign authority "foreign-ca", which no masthead of the deployment names), dated as above.
  void IssuePeer(const std::string& name, const std::string& issuer, const std::string& start,
                 const std::string& end, int version) const;
  // The extension line of the client certificate version.
  static std::string VersionExtension(int version);

 private:
  std::string folder_;
};

// The registration answer of a relay that demands client authentication, from a server and a
// relay recent enough for client certificates and signed reports.
std::string AuthenticatingRegistration();
std::string HostName();

// The real agent against the fake relay of the authority, in a network namespace the test
// makes: first the namespace (and what a test adds to it), then the authority, the relay, and
// the agent installed under `root`.
class AuthenticatingRelayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  // Runs in the namespace before the relay starts: a test's own links and addresses.
  virtual void PrepareNetwork() {}
  // Where the relay listens.
  virtual std::string RelayAddress() const { return "127.0.0.1"; }
  // Whether the relay takes plain HTTP and TLS on one port, as a relay does, for an agent that
  // talks to it before the relay demands authentication; its TLS port alone otherwise.
  virtual bool OnePort() const { return false; }
  int RelayPort() const { return OnePort() ? relay->HttpPort() : relay->TlsPort(); }

  // An installed agent under `agentRoot`: the program linked where an installation puts it,
  // the masthead naming the relay with `mastheadHeaders` (lines ending in CR LF) added, and
  // the shipped defaults with `settings` (SettingLine lines).
  void Install(const AgentRoot& agentRoot, const std::string& settings = "", const std::string& mastheadHeaders = "");
  void WriteMasthead(const AgentRoot& agentRoot, const std::string& mastheadHeaders);

  std::string Base() const { return "http://" + RelayAddress() + ":" + std::to_string(RelayPort()); }
  static std::string KeyStorage(const AgentRoot& agentRoot) { return agentRoot.StorageFolder() + "/KeyStorage"; }
  static std::string Certificate(const AgentRoot& agentRoot) { return KeyStorage(agentRoot) + "/__ClientCertificate.crt"; }
  std::string KeyStorage() const { return KeyStorage(root); }
  std::string Certificate() const { return Certificate(root); }
  // The standard routes with the authenticating registration and `routes` first.
  void SetRoutes(const std::vector<std::string>& routes);
  // Requests whose path begins with `pathPrefix`.
  std::size_t Requests(const std::string& pathPrefix) const;
  // A first run of the agent under `root` that enrols and gathers, then stops.
  void Enrol();

  AgentRoot root;
  LocalDeployment deployment{root.Path() + "/deployment"};
  std::unique_ptr<ClientCertificateAuthority> authority;
  std::unique_ptr<TestPeer::FakeRelay> relay;
  std::string content;
};

// The certificate of a PEM file as the fake relay logs a client certificate (DER in hex).
std::string CertificateHex(const std::string& pemFile);
// The certificates the relay's TLS port was shown, in order, one per request ("" for none).
std::vector<std::string> PresentedCertificates(const TestPeer::FakeRelay& relay);

}  // namespace AgentTests
