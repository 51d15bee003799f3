// The test deployment's side of the peer server tests: an action-site masthead signed under the
// test PKI, the agent's server certificate and the peers (dated ones made under faketime).
#pragma once

#include <fstream>
#include <string>

#include "crypto/system_object_ids.h"
#include "crypto/tests/crypto_test_support.h"
#include "sites/testing/test_pki.h"
#include "testsupport/peer.h"

namespace PeerTest {

using SitesTest::TestPKI;

inline std::string MastheadBody() {
  return "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
         "X-Tarnel-Site-Name: ActionSite\r\n"
         "Organization: Test Org\r\n"
         "X-Tarnel-Site-Gather-Url: http://SERVER.example:52311/cgi-bin/gather?id=1\r\n"
         "\r\n--mh\r\n"
         "Content-Type: text/plain\r\n\r\n"
         "Welcome to the site.\r\n"
         "--mh--\r\n";
}

// The deployment's masthead, the agent's server certificate and the peers, made once.
struct Deployment {
  Deployment() {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("peerhttpsigner", "/O=Test Org/CN=Action Site Signer/name=Server:server.example", "registrar384", 301);
    masthead = pki.File("peers.kvmh");
    std::ofstream(masthead, std::ios::binary) << pki.Sign(MastheadBody(), "peerhttpsigner", {"registrar384"});
    pki.Issue("agentserver", "/CN=agent server", "registrar384", 302);
    pki.Issue("peer", "/CN=peer computer", "registrar384", 303);
    pki.Issue("foreignpeer", "/CN=foreign computer", "foreignregistrar", 304);
    pki.Issue("revokedpeer", "/CN=revoked computer", "registrar384", 308);
    const std::string version =
        "basicConstraints=CA:false\n" + CryptoTest::DottedText(TVKClientCertificateVersionObjectId()) +
        "=ASN1:INTEGER:1\n";
    CryptoTest::WriteAll(pki.File("v1.ext"), version);
    CryptoTest::WriteAll(pki.File("v0.ext"), "basicConstraints=CA:false\n");
    const auto dated = [&](const std::string& name, const char* when, const char* ext, int serial) {
      TestPeer::Run("cd '" + pki.Folder() + "' && openssl genrsa -out " + name + ".key 2048 2>/dev/null && "
                    "openssl req -new -key " + name + ".key -subj '/CN=" + name + "' -out " + name + ".csr && "
                    "faketime '" + when + "' openssl x509 -req -in " + name + ".csr -CA registrar384.pem "
                    "-CAkey registrar384.key -set_serial " + std::to_string(serial) + " -days 30 -extfile " + ext +
                    " -out " + name + ".pem 2>/dev/null");
    };
    dated("expiredpeer", "2020-01-01 00:00:00", "v0.ext", 305);
    dated("expiredv1peer", "2020-01-01 00:00:00", "v1.ext", 306);
    dated("futurepeer", "2040-01-01 00:00:00", "v0.ext", 307);
  }
  std::string masthead;
};

inline const Deployment& TheDeployment() {
  static const Deployment deployment;
  return deployment;
}

}  // namespace PeerTest
