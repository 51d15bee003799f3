// The local deployment as a relay that demands client certificates knows it, for the
// end-to-end tests of the real agent: the masthead and the content are signed by a server
// signing certificate of the deployment (in place of the plain action-site signer), beneath it
// the client certificate authority, and from that the relay's TLS certificate. The fake relay
// issues the agent's certificates from the authority, and the tests date, revoke and forge
// others with the openssl program.
#pragma once

#include <string>

#include "agent/tests/end_to_end_support.h"
#include "testsupport/fake_relay.h"

namespace AgentTests {

class ClientCertificateAuthority {
 public:
  // Makes the certificates in the deployment's folder; the masthead written afterwards is
  // signed by the server signing certificate.
  explicit ClientCertificateAuthority(const LocalDeployment& deployment);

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

// The certificate of a PEM file as the fake relay logs a client certificate (DER in hex).
std::string CertificateHex(const std::string& pemFile);
// The certificates the relay's TLS port was shown, in order, one per request ("" for none).
std::vector<std::string> PresentedCertificates(const TestPeer::FakeRelay& relay);

}  // namespace AgentTests
