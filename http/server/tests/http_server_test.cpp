#include "http/server/http_server.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "crypto/pem_texts.h"
#include "http/client/client_tls.h"
#include "http/server/tests/server_test_support.h"
#include "platform/threads/event.h"

class HTTPRouteTable {};

namespace {

using ServerTest::RecordingLogger;

class HTTPServerConstruction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ServerTest::PrepareProcess();
    folder_ = new ServerTest::TempFolder;
    ServerTest::MakeKeyPair(*folder_, "primary", "primary");
    ServerTest::MakeKeyPair(*folder_, "alternative", "alternative");
  }
  static void TearDownTestSuite() { delete folder_; }

  void SetUp() override {
    configuration_.bindAddress = "127.0.0.1";
    configuration_.listenPort = 0;
  }
  static FileLocation Location(const std::string& name) { return FileLocation(UText(folder_->File(name))); }

  static const std::string kMissingFile;
  static const std::string kKeySentence;

  static ServerTest::TempFolder* folder_;
  HTTPServerConfig configuration_;
  HTTPRouteTable routes_;
  Event stop_;
};

ServerTest::TempFolder* HTTPServerConstruction::folder_ = nullptr;
const std::string HTTPServerConstruction::kMissingFile = "SSLCertificateFilePath must be set to a valid full path name or ";
const std::string HTTPServerConstruction::kKeySentence =
    "Private key must be stored along with the certificate or SSLPrivateKeyFilePath must be set to a proper value.";

TEST_F(HTTPServerConstruction, NoListenerFailsConstruction) {
  RecordingLogger logger;
  configuration_.bindAddress = "x;fe80::1";
  stop_.Set();
  EXPECT_THROW(HTTPServer(configuration_, routes_, stop_), HTTPServerInitalizationError);
  // Caller-opened listeners: an empty vector is none at all.
  ListeningSockets none;
  Event stop;
  EXPECT_THROW(HTTPServer(configuration_, routes_, stop, &none), HTTPServerInitalizationError);
}

TEST_F(HTTPServerConstruction, TLSContextChoice) {
  {
    // Neither flag: plain HTTP only.
    HTTPServer server(configuration_, routes_, stop_);
    EXPECT_FALSE(server.TLSContext());
    ASSERT_EQ(server.Listeners().size(), 1u);
  }
  {
    // Files given.
    configuration_.useCertificate = true;
    configuration_.SSLCertificateFilePath = Location("primary.crt");
    configuration_.SSLPrivateKeyFilePath = Location("primary.key");
    Event stop;
    HTTPServer server(configuration_, routes_, stop);
    ASSERT_TRUE(server.TLSContext());
    EXPECT_EQ(X509Certificate::CommonName(SSL_CTX_get0_certificate(server.TLSContext().get())).View(), "primary");
  }
  {
    // No certificate file: the credentials in memory.
    configuration_.SSLCertificateFilePath = Location("missing.crt");
    const std::string pem = TestPeer::Run("cat '" + folder_->File("alternative.crt") + "'");
    configuration_.credentials.certificate = X509FromPEMBytes(UText(pem));
    configuration_.credentials.privateKey =
        ReadPrivateKeyFromMemory(UText(TestPeer::Run("cat '" + folder_->File("alternative.key") + "'")));
    Event stop;
    HTTPServer server(configuration_, routes_, stop);
    EXPECT_EQ(X509Certificate::CommonName(SSL_CTX_get0_certificate(server.TLSContext().get())).View(), "alternative");
  }
  {
    // Plain HTTP detection without certificate: a new self-signed one.
    HTTPServerConfig plain;
    plain.bindAddress = "127.0.0.1";
    plain.acceptPlainHTTP = true;
    Event stop;
    HTTPServer server(plain, routes_, stop);
    ASSERT_TRUE(server.TLSContext());
    X509* certificate = SSL_CTX_get0_certificate(server.TLSContext().get());
    EXPECT_EQ(X509Certificate::CommonName(certificate).View(), "Vantor Server");
    EXPECT_TRUE(X509IsSelfIssued(certificate));
  }
}

TEST_F(HTTPServerConstruction, ContextFailuresAreLoggedAndPassedOn) {
  configuration_.useCertificate = true;
  struct Case {
    const char* certificate;
    const char* key;
    bool mentionsPath;
  } cases[] = {
      {"missing.crt", "missing.key", true},     // empty credentials in memory
      {"primary.crt", "alternative.key", false},  // the file is there, the key is not its own
  };
  for (const Case& c : cases) {
    RecordingLogger logger;
    configuration_.SSLCertificateFilePath = Location(c.certificate);
    configuration_.SSLPrivateKeyFilePath = Location(c.key);
    Event stop;
    EXPECT_ANY_THROW(HTTPServer(configuration_, routes_, stop));
    const std::string expected =
        "E: Cannot create the SSL context. " + (c.mentionsPath ? kMissingFile : std::string()) + kKeySentence;
    EXPECT_TRUE(logger.Has(expected)) << ::testing::PrintToString(logger.Lines());
  }
  {
    RecordingLogger logger;
    configuration_.SSLCertificateFilePath = Location("primary.crt");
    configuration_.SSLPrivateKeyFilePath = Location("primary.key");
    configuration_.cipherList = "NO-SUCH-CIPHER";
    Event stop;
    EXPECT_THROW(HTTPServer(configuration_, routes_, stop), SetSSLCipherListFailure);
    EXPECT_TRUE(logger.Has("E: TLS cipher list leaves no available ciphers for HTTPServer."));
    EXPECT_FALSE(logger.HasContaining("Cannot create the SSL context."));
  }
}

TEST_F(HTTPServerConstruction, ClientHelloWithoutCustomCAMovesToTheAlternativeContext) {
  HTTPServer server(configuration_, routes_, stop_);
  server.SetTLSContexts(
      MakeSharedServerTLSContext(Location("primary.crt"), Location("primary.key"), std::string(), 0, false),
      MakeServerTLSContextFromFiles(Location("alternative.crt"), Location("alternative.key"), std::string(), 0, false));
  const ListeningSocket& listener = *server.Listeners().front();
  const std::uint16_t port = ServerTest::BoundPort(listener.descriptor);
  struct Case {
    const char* name;
    int flag;  // -1: no extension
    const char* commonName;
  } cases[] = {{"Custom CA Used", 1, "primary"}, {"Custom CA Not Used", 0, "alternative"}, {"none", -1, "alternative"}};
  for (const Case& c : cases) {
    auto served =
        std::async(std::launch::async, [&] { return ServerTest::ServeOne(listener, server.TLSContext(), "HELLO\n"); });
    static std::uint8_t flags[2] = {0, 1};
    const ServerTest::ClientOutcome outcome = ServerTest::TalkTLS(port, [&](SSL_CTX* client) {
      if (c.flag >= 0) RegisterCustomCAExtension(client, &flags[c.flag]);
    });
    EXPECT_EQ(served.get().failure, "") << c.name;
    EXPECT_EQ(outcome.answer, "HELLO\n") << c.name;
    EXPECT_EQ(outcome.peerCommonName, c.commonName) << c.name;
  }
  // s_client sends no such extension.
  auto served =
      std::async(std::launch::async, [&] { return ServerTest::ServeOne(listener, server.TLSContext(), "HELLO\n"); });
  const std::string output = ServerTest::RunSClient(port, "-showcerts");
  EXPECT_EQ(served.get().failure, "");
  EXPECT_NE(output.find("CN = alternative"), std::string::npos) << output;
}

TEST_F(HTTPServerConstruction, DestructionStopsAndJoinsWorkers) {
  class Waiter : public WorkerTask {
   public:
    explicit Waiter(Event& stop) : stop_(stop) {}
    void Run() override { Event::Wait(stop_, Event::kNoLimit); }

   private:
    Event& stop_;
  };
  auto server = std::make_unique<HTTPServer>(configuration_, routes_, stop_);
  AddWorker(server->Workers(), SharingPtr<WorkerTask>(new Waiter(stop_)));
  const int descriptor = server->Listeners().front()->descriptor;
  server.reset();
  EXPECT_TRUE(stop_.IsSet());
  EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

}  // namespace
