// The agent's peer server on 127.0.0.1 with a masthead of the test deployment, and peers made
// with the openssl program (dated ones under faketime) speaking through curl and s_client.
#include "http/server/agent/client_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "crypto/tests/crypto_test_support.h"
#include "crypto/certificate_revocation_set.h"
#include "crypto/system_object_ids.h"
#include "crypto/x509_crl.h"
#include "http/server/http_server_parameters.h"
#include "http/server/server_defaults.h"
#include "platform/threads/event.h"
#include "http/server/tests/server_test_support.h"
#include "http/server/agent/tests/peer_deployment.h"
#include "sites/testing/test_pki.h"

namespace {

using SitesTest::TestPKI;

using PeerTest::TheDeployment;

class CountingServer : public ClientHttpServer {
 public:
  using ClientHttpServer::ClientHttpServer;
  bool VerifyPeer(const ConnectionSocket& connection) override {
    ++verifications;
    return ClientHttpServer::VerifyPeer(connection);
  }
  std::atomic<int> verifications{0};
};

struct PeerServer {
  PeerServer() {
    ServerTest::PrepareProcess();
    const PeerTest::Deployment& deployment = TheDeployment();
    TestPKI& pki = TestPKI::Instance();
    docs = folder.File("docs");
    ::mkdir(docs.c_str(), 0755);
    CryptoTest::WriteAll(docs + "/0123abcd", "shared file\n");
    parameters.documentRoot = FileLocation(docs);
    parameters.listenPort = 0;
    parameters.maxConnections = 20;
    parameters.readTimeout = 10000000;
    parameters.writeTimeout = 10000000;
    listeners.push_back(std::make_unique<ListeningSocket>());
    OpenListeningSocket(*listeners.back(), IPAddress::V4(127, 0, 0, 1), parameters);
    port = ServerTest::BoundPort(listeners.back()->descriptor);
    server = std::make_unique<CountingServer>(FileLocation(deployment.masthead), parameters, stop, nullptr, &listeners);
    chain = folder.File("chain.pem");
    CryptoTest::WriteAll(chain, pki.PEM("agentserver") + pki.PEM("registrar384"));
    server->SetTLSContext(MakeSharedServerTLSContextFromChainFile(
        FileLocation(chain), pki.Key("agentserver").get(), std::string(ServerDefaults::CipherList.View()), 0, true));
    pump = std::thread([this] { server->Run(); });
  }
  ~PeerServer() {
    stop.Set();
    pump.join();
  }
  // The status curl saw, or "none" when no answer came; `certificate` names the peer.
  std::string Fetch(const std::string& certificate, const std::string& paths = "/0123abcd") {
    TestPKI& pki = TestPKI::Instance();
    const std::string credentials =
        certificate.empty() ? "" : "--cert '" + pki.File(certificate + ".pem") + "' --key '" + pki.File(certificate + ".key") + "' ";
    std::string urls;
    for (std::size_t at = 0; at < paths.size();) {
      const std::size_t space = paths.find(' ', at);
      urls += " https://127.0.0.1:" + std::to_string(port) + paths.substr(at, space - at);
      if (space == std::string::npos) break;
      at = space + 1;
    }
    const std::string out = TestPeer::Run("curl -sk --max-time 10 -w ' %{http_code}' " + credentials + urls);
    return out.empty() ? "none" : out;
  }

  ServerTest::RecordingLogger logger;
  ServerTest::TempFolder folder;
  std::string docs, chain;
  HTTPServerParameters parameters;
  ListeningSockets listeners;
  std::uint16_t port = 0;
  Event stop;
  std::unique_ptr<CountingServer> server;
  std::thread pump;
};

TEST(ClientHttpServer, StoreHoldsTheTopOfTheMastheadChains) {
  PeerServer peers;
  TestPKI& pki = TestPKI::Instance();
  // Signer, registrar and root: the whole chain of three, in the order last, second, third.
  const STACK_OF(X509)* extra = peers.server->ExtraCertificates();
  ASSERT_EQ(sk_X509_num(extra), 3);
  EXPECT_EQ(X509_cmp(sk_X509_value(extra, 0), pki.Certificate("root384").get()), 0);
  EXPECT_EQ(X509_cmp(sk_X509_value(extra, 1), pki.Certificate("registrar384").get()), 0);
  EXPECT_EQ(X509_cmp(sk_X509_value(extra, 2), pki.Certificate("peerhttpsigner").get()), 0);
  EXPECT_TRUE(X509Store::Contains(peers.server->ClientCAStore(), pki.Certificate("root384").get()));
}

TEST(ClientHttpServer, PeersJudgedByTheirCertificates) {
  PeerServer peers;
  const struct {
    const char* peer;
    const char* outcome;
  } cases[] = {
      {"peer", "shared file\n 200"},
      {"futurepeer", "shared file\n 200"},
      {"expiredpeer", "shared file\n 200"},
      {"expiredv1peer", "403"},
      {"foreignpeer", "403"},
      {"agentserver", "shared file\n 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    const std::string got = peers.Fetch(c.peer);
    if (std::string(c.outcome) == "403")
      EXPECT_TRUE(got.ends_with(" 403") && got.find("403") != std::string::npos) << got;
    else
      EXPECT_EQ(got, c.outcome);
  }
  // Without a certificate the handshake itself is refused.
  EXPECT_EQ(peers.Fetch(""), " 000");
  EXPECT_TRUE(peers.Fetch("peer", "/missing").ends_with(" 404"));
}

TEST(ClientHttpServer, OneVerificationPerConnection) {
  PeerServer peers;
  const std::string two = peers.Fetch("peer", "/0123abcd /0123abcd");
  EXPECT_EQ(two, "shared file\n 200shared file\n 200");
  EXPECT_EQ(peers.server->verifications.load(), 1);
  // A refused connection is closed with its 403: the second request comes on a connection of
  // its own, verified and refused in turn.
  const std::string refused = peers.Fetch("foreignpeer", "/0123abcd /0123abcd");
  EXPECT_TRUE(refused.ends_with(" 403")) << refused;
  EXPECT_NE(refused.find(" 403"), refused.rfind(" 403")) << refused;
  EXPECT_EQ(peers.server->verifications.load(), 3);
  // openssl s_client as the peer.
  TestPKI& pki = TestPKI::Instance();
  const std::string answer = TestPeer::Run(
      "printf 'GET /0123abcd HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n' | timeout 15 openssl s_client "
      "-connect 127.0.0.1:" + std::to_string(peers.port) + " -quiet -cert '" + pki.File("peer.pem") + "' -key '" +
      pki.File("peer.key") + "' 2>/dev/null");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("shared file\n")) << answer;
}

// An indirect list of the registrar, carried by a list the registrar signed, names the peer.
TEST(ClientHttpServer, PeerNamedByAnIndirectListIsRefused) {
  PeerServer peers;
  TestPKI& pki = TestPKI::Instance();
  EXPECT_EQ(peers.Fetch("revokedpeer"), "shared file\n 200");
  const OwnedX509 registrar = pki.Certificate("registrar384");
  OwnedX509CRL crl = NewX509CRL();
  X509_CRL_set_version(crl.get(), 1);
  SetCRLIssuerName(crl.get(), X509_get_subject_name(registrar.get()));
  OwnedASN1Time now(ASN1_TIME_new());
  ASN1_TIME_set(now.get(), std::time(nullptr) - 60);
  SetCRLLastUpdate(crl.get(), now.get());
  SitesTest::AddIndirectListNaming(crl.get(), pki.Certificate("revokedpeer").get(), 60);
  OwnedX509Stack supporting = CryptoTest::StackOf({registrar.get()});
  AddCrlSupportingCertificates(crl.get(), supporting.get());
  SignCRL(crl.get(), pki.Key("registrar384").get(), EVP_sha256());
  CertificateRevocationSet& revocations = CertificateRevocationSet::Instance();
  revocations.AddCRL(crl.get(), supporting.get());
  EXPECT_FALSE(revocations.IsEmpty());
  const std::string revoked = peers.Fetch("revokedpeer");
  const std::string other = peers.Fetch("peer");
  revocations.Clear();
  EXPECT_TRUE(revoked.ends_with(" 403")) << revoked;
  EXPECT_EQ(other, "shared file\n 200");
}

}  // namespace
