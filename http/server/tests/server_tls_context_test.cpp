/*
 * Builds server TLS contexts in several ways and judges most of them by a real exchange. Exchange
 * opens a fresh loopback listener, serves one connection on a second thread and runs a client on
 * the calling one, then hands back both views: what the server received or why it failed, and what
 * the client saw. The client is openssl s_client, a TLS session in this process or a plain Python
 * socket. The fixture's key pairs are made once and shared, while the builders tested at the end
 * are checked through the settings of their contexts, without a connection. The groups list and
 * the installed logger reach beyond one context, so each test that changes them also puts them
 * back.
 */
#include "http/server/server_tls_context.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "crypto/pem_texts.h"
#include "http/client/client_tls.h"
#include "http/server/tests/server_test_support.h"

namespace {

using ServerTest::RecordingLogger;
using ServerTest::Served;
using ServerTest::TempFolder;

class ServerTLSContext : public ::testing::Test {
 protected:
  // PrepareProcess has to come first: it sets up OpenSSL before any context exists and ignores
  // SIGPIPE, so that writing to a client that has already gone gives an error instead of ending
  // the test program.
  static void SetUpTestSuite() {
    ServerTest::PrepareProcess();
    folder_ = new TempFolder;
    ServerTest::MakeKeyPair(*folder_, "primary", "primary");
    ServerTest::MakeKeyPair(*folder_, "other", "other");
    ServerTest::MakeKeyPair(*folder_, "client", "some client");
  }
  static void TearDownTestSuite() { delete folder_; }

  static std::string File(const std::string& name) { return folder_->File(name); }
  static FileLocation Location(const std::string& name) { return FileLocation(UText(File(name))); }

  // The server side of one exchange on a new listener, and what `client` printed or answered.
  template <typename Client>
  static std::pair<Served, std::string> Exchange(const SharedSSLContext& context, Client client,
                                                 bool detectPlainHTTP = false) {
    HTTPServerConfig configuration;
    // Set before the listener is made, because LoopbackListener passes the configuration on while
    // it opens the socket.
    configuration.acceptPlainHTTP = detectPlainHTTP;
    ServerTest::LoopbackListener loopback(configuration);
    // The async policy is needed: a deferred task would not start before get(), and the client
    // would wait for an answer nobody sends. The lambda borrows the listener and the context; the
    // future is declared after the listener, so even if the client throws, its destructor waits
    // for the thread before the listener goes.
    auto server = std::async(std::launch::async,
                             [&] { return ServerTest::ServeOne(loopback.listener, context, "HELLO\n"); });
    std::string output = client(loopback.port);
    return {server.get(), output};
  }

  // A step of 0 lets TLS 1.2 and later in, 1 only TLS 1.3; request makes a client certificate
  // compulsory. The tests below establish both.
  static SharedSSLContext FromFiles(const std::string& certificate, const std::string& key, int step = 0,
                                    bool request = false) {
    return MakeSharedServerTLSContext(Location(certificate), Location(key), std::string(), step, request);
  }

  static TempFolder* folder_;
};

TempFolder* ServerTLSContext::folder_ = nullptr;

// The client option pins s_client to a single version. With step 1 and -tls1_2 the two sides have
// no version in common, so the handshake cannot finish; the other three pairs overlap.
TEST_F(ServerTLSContext, ProtocolFloorFollowsTheSelector) {
  struct Case {
    int step;
    const char* clientOption;
    bool served;
  } cases[] = {
      {1, "-tls1_2", false},
      {1, "-tls1_3", true},
      {0, "-tls1_2", true},
      {0, "-tls1_3", true},
  };
  for (const Case& c : cases) {
    const SharedSSLContext context = FromFiles("primary.crt", "primary.key", c.step);
    const auto [served, output] =
        Exchange(context, [&](std::uint16_t port) { return ServerTest::RunSClient(port, c.clientOption); });
    const std::string label = std::to_string(c.step) + " " + c.clientOption;
    if (c.served) {
      EXPECT_EQ(served.failure, "") << label;
      EXPECT_EQ(served.received, "PING\n") << label;
      EXPECT_NE(output.find("HELLO"), std::string::npos) << label << output;
    } else {
      // FailureName tells the two apart by exception type. Either is accepted, so the test does
      // not depend on whether the refusal surfaces in the accept or in the first read.
      EXPECT_TRUE(served.failure == "accept" || served.failure == "read") << label << served.failure;
      // The output also carries the error text of s_client, since its stderr is merged in, so the
      // test looks for a missing HELLO and not for empty output.
      EXPECT_EQ(output.find("HELLO"), std::string::npos) << label << output;
    }
  }
}

TEST_F(ServerTLSContext, FileBuilderReadsPEMThenDER) {
  // One file holding the certificate and its key, the key's own place empty.
  TestPeer::Run("cat '" + File("primary.crt") + "' '" + File("primary.key") + "' > '" + File("both.pem") + "'");
  TestPeer::Run("openssl x509 -in '" + File("primary.crt") + "' -outform DER -out '" + File("primary.der") + "'");
  TestPeer::Run("openssl pkey -in '" + File("primary.key") + "' -outform DER -out '" + File("primary.key.der") + "'");
  // These are compared as whole lists, so a changed word, another order or one extra line fails
  // the test. The "M: " is what RecordingLogger puts before a LogMessage line.
  const std::string pem = "M: Attempting to load certificate and private key file assuming PEM encoding/formatting...";
  const std::string der = "M: Attempting to load certificate and private key file assuming ASN1 / DER encoding...";
  const std::string success = "M: Certificate and Private Key load successful";
  const std::string warning = "M: Warning: Not using a certificate in PEM encoding ...";
  // The file nothing-here.key is never created, so in the first case the key can only come from
  // both.pem. A DER certificate gives the same four lines whether its key is PEM or DER: the PEM
  // attempt, the DER attempt, success and the warning.
  struct Case {
    const char* certificate;
    const char* key;
    std::vector<std::string> lines;
  } cases[] = {
      {"both.pem", "nothing-here.key", {pem, success}},
      {"primary.crt", "primary.key", {pem, success}},
      {"primary.der", "primary.key", {pem, der, success, warning}},
      {"primary.der", "primary.key.der", {pem, der, success, warning}},
  };
  for (const Case& c : cases) {
    // A new logger for each case starts with no lines, and it must be installed before the builder
    // runs. The lines are compared before the exchange, so nothing logged while serving can
    // disturb the comparison.
    RecordingLogger logger;
    const SharedSSLContext context = FromFiles(c.certificate, c.key);
    EXPECT_EQ(logger.Lines(), c.lines) << c.certificate;
    const auto [served, output] =
        Exchange(context, [&](std::uint16_t port) { return ServerTest::RunSClient(port, "-showcerts"); });
    EXPECT_EQ(served.failure, "") << c.certificate;
    // The client must see the subject of the loaded certificate, which shows that each route gives
    // a context that can serve and not just the right log lines.
    EXPECT_NE(output.find("CN = primary"), std::string::npos) << output;
  }
}

TEST_F(ServerTLSContext, MismatchedKeyFailsEveryBuilder) {
  RecordingLogger logger;
  EXPECT_THROW(FromFiles("primary.crt", "other.key"), OpenSSLError);
  // This key is well formed and loads by itself, so the exception expected next comes from pairing
  // it with a certificate it does not belong to.
  const OwnedKey otherKey = ReadPrivateKeyFile(Location("other.key"), UText());
  EXPECT_THROW(MakeSharedServerTLSContextFromChainFile(Location("primary.crt"), otherKey.get(), std::string(), 0, false),
               OpenSSLError);
  // The logger has been installed since before the first builder, so this covers both attempts.
  EXPECT_FALSE(logger.HasContaining("load successful"));
}

TEST_F(ServerTLSContext, CipherTextRefusedOrPartlyDefault) {
  const OwnedKey key = ReadPrivateKeyFile(Location("primary.key"), UText());
  const OwnedX509 certificate = X509FromPEMBytes(UText(TestPeer::Run("cat '" + File("primary.crt") + "'")));
  EXPECT_THROW(MakeSharedServerTLSContext(certificate.get(), key.get(), "NO-SUCH-CIPHER", 0, false),
               SetSSLCipherListFailure);
  // Only a TLS 1.3 suite: the TLS 1.2 list stays the library's default.
  const SharedSSLContext context =
      MakeSharedServerTLSContext(certificate.get(), key.get(), "TLS_AES_256_GCM_SHA384", 0, false);
  // The last case offers only a suite that the text leaves out, so nothing is shared and the
  // handshake fails. Had the TLS 1.3 suites stayed at the library's default as well,
  // TLS_AES_128_GCM_SHA256 would have been served.
  struct Case {
    const char* options;
    bool served;
  } cases[] = {
      {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
      {"-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384", true},
      {"-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256", false},
  };
  for (const Case& c : cases) {
    const auto [served, output] =
        Exchange(context, [&](std::uint16_t port) { return ServerTest::RunSClient(port, c.options); });
    EXPECT_EQ(served.failure.empty(), c.served) << c.options << " " << served.failure;
    EXPECT_EQ(output.find("HELLO") != std::string::npos, c.served) << c.options << output;
  }
}

TEST_F(ServerTLSContext, RequestedClientCertificateIsRequiredButAnyPasses) {
  const SharedSSLContext context = FromFiles("primary.crt", "primary.key", 0, true);
  {
    const auto [served, output] =
        Exchange(context, [&](std::uint16_t port) { return ServerTest::RunSClient(port, ""); });
    // Under TLS 1.3 a client may finish its side and send PING before it learns that its missing
    // certificate was refused. The refusal is therefore read from the server's failure and the
    // missing answer, not from whether the client connected.
    EXPECT_TRUE(served.failure == "accept" || served.failure == "read") << served.failure;
    EXPECT_EQ(output.find("HELLO"), std::string::npos) << output;
  }
  {
    // A certificate of no authority the server knows.
    const std::string options = "-cert '" + File("client.crt") + "' -key '" + File("client.key") + "'";
    const auto [served, output] =
        Exchange(context, [&](std::uint16_t port) { return ServerTest::RunSClient(port, options); });
    EXPECT_EQ(served.failure, "");
    EXPECT_NE(output.find("HELLO"), std::string::npos) << output;
  }
}

// An add callback sending whatever text its argument points to.
int AddTextExtension(SSL*, unsigned int, unsigned int, const unsigned char** out, std::size_t* outlen, X509*,
                     std::size_t, int*, void* text) {
  *out = reinterpret_cast<const unsigned char*>(static_cast<const char*>(text));
  *outlen = std::strlen(static_cast<const char*>(text));
  // Returning 1 sends the extension; 0 would leave it out and a negative value would abort the
  // handshake. The bytes handed out are the caller's own text without its terminator, so the text
  // must outlive the handshake and there is nothing to free.
  return 1;
}

// "Custom CA Used!" is an accepted text with one character more, so its refusal shows that the
// whole value is compared and not just its beginning.
TEST_F(ServerTLSContext, CustomCAExtensionMustHoldOneOfItsTexts) {
  const SharedSSLContext context = FromFiles("primary.crt", "primary.key", 0, true);
  const std::string certificate = File("client.crt");
  const std::string key = File("client.key");
  struct Case {
    const char* text;  // null: the system's own client callback saying "Custom CA Used"
    bool served;
  } cases[] = {{"xyz", false}, {"Custom CA Used!", false}, {"Custom CA Not Used", true}, {nullptr, true}};
  for (const Case& c : cases) {
    // Static, so the address given to the client callback stays valid for as long as a context may
    // use it.
    static const std::uint8_t used = 1;
    const auto [served, answer] = Exchange(context, [&](std::uint16_t port) {
      return ServerTest::TalkTLS(port, [&](SSL_CTX* client) {
               // The server context demands a client certificate; without this pair every case
               // would fail for that reason and the extension would not be what is tested.
               SSL_CTX_use_certificate_file(client, certificate.c_str(), SSL_FILETYPE_PEM);
               SSL_CTX_use_PrivateKey_file(client, key.c_str(), SSL_FILETYPE_PEM);
               if (c.text)
                 SSL_CTX_add_custom_ext(client, 0xFF00, 0x3780, AddTextExtension, nullptr,
                                        const_cast<char*>(c.text), nullptr, nullptr);
               else
                 RegisterCustomCAExtension(client, &used);
             }).answer;
    });
    const std::string label = c.text ? c.text : "(client callback)";
    // TalkTLS returns only decrypted bytes, so the answer can be compared whole, unlike the mixed
    // output of s_client.
    EXPECT_EQ(answer == "HELLO\n", c.served) << label;
    EXPECT_EQ(served.failure.empty(), c.served) << label << served.failure;
  }
}

TEST_F(ServerTLSContext, PlainRequestOnTheTLSPortWithDetection) {
  const SharedSSLContext context = FromFiles("primary.crt", "primary.key");
  const auto plain = [](std::uint16_t port) {
    return TestPeer::Run("/usr/bin/python3 -c \"import socket; s = socket.create_connection(('127.0.0.1', " +
                         std::to_string(port) +
                         ")); s.sendall(b'GET / HTTP/1.0\\r\\n\\r\\n'); print(s.recv(100).decode(), end='')\"");
  };
  {
    const auto [served, output] = Exchange(context, plain, true);
    EXPECT_EQ(served.failure, "");
    EXPECT_FALSE(served.tls);
    // Whatever detection looks at to tell plain text from TLS must still reach Read: all 18 bytes
    // of the request arrive, the first ones included.
    EXPECT_EQ(served.received, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(output, "HELLO\n");
  }
  {
    // The same port still speaks TLS to a TLS client.
    const auto [served, output] =
        Exchange(context, [](std::uint16_t port) { return ServerTest::RunSClient(port, ""); }, true);
    EXPECT_EQ(served.failure, "");
    EXPECT_TRUE(served.tls);
    EXPECT_NE(output.find("HELLO"), std::string::npos);
  }
  {
    // Without detection the plain request is a failed handshake.
    const auto [served, output] = Exchange(context, plain, false);
    EXPECT_TRUE(served.failure == "accept" || served.failure == "read") << served.failure;
  }
}

TEST_F(ServerTLSContext, GroupsListIsCheckedBeforeItIsKept) {
  EXPECT_FALSE(SetTLSGroupsList(std::string("no-such-group")));
  // The list is process-wide state, so it is set before the context is built. The checks after
  // this are EXPECTs, which let the test carry on to the last line that clears the list; an ASSERT
  // failing in between would leave ffdhe3072 in force for later tests.
  ASSERT_TRUE(SetTLSGroupsList(std::string("ffdhe3072")));
  const SharedSSLContext context = FromFiles("primary.crt", "primary.key");
  const auto [served, output] =
      Exchange(context, [](std::uint16_t port) { return ServerTest::RunSClient(port, "-tls1_3 -groups ffdhe3072"); });
  EXPECT_EQ(served.failure, "");
  EXPECT_NE(output.find("HELLO"), std::string::npos) << output;
  // X25519 is a group the list does not hold, so client and server share none and no answer comes
  // back.
  const auto [refused, output2] =
      Exchange(context, [](std::uint16_t port) { return ServerTest::RunSClient(port, "-tls1_3 -groups X25519"); });
  EXPECT_EQ(output2.find("HELLO"), std::string::npos) << output2;
  ASSERT_TRUE(SetTLSGroupsList(std::nullopt));
}

}  // namespace

namespace {

TEST(ServerTLSContextBuilders, FurtherBuildersSetTheirVersions) {
  // This test does not use the fixture, so it prepares the process itself and also works when run
  // alone.
  ServerTest::PrepareProcess();
  struct Case {
    const char* name;
    OwnedSSLContext context;
    long minimum;
    long maximum;  // 0: none
  };
  // The selector 1 raises the floor to TLS 1.3 and leaves the top open. The builder taking an
  // optional text pins both ends to TLS 1.2 whether or not a text is given, while the one taking a
  // plain text with 0 sets only the floor.
  Case cases[] = {
      {"TLS 1.2 only", MakeTLS12ServerContext(), TLS1_2_VERSION, TLS1_2_VERSION},
      {"default list, floor 1.3", MakeDefaultCipherServerContext(1), TLS1_3_VERSION, 0},
      {"cipher text", MakeCipherTextServerContext("HIGH+aRSA", 0), TLS1_2_VERSION, 0},
      {"no text", MakeCipherTextOrDefaultServerContext(std::nullopt), TLS1_2_VERSION, TLS1_2_VERSION},
      {"text", MakeCipherTextOrDefaultServerContext(std::string("HIGH+aRSA")), TLS1_2_VERSION, TLS1_2_VERSION},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.context) << c.name;
    EXPECT_EQ(SSL_CTX_get_min_proto_version(c.context.get()), c.minimum) << c.name;
    EXPECT_EQ(SSL_CTX_get_max_proto_version(c.context.get()), c.maximum) << c.name;
    // ORed into the library's own defaults.
    EXPECT_EQ(SSL_CTX_get_options(c.context.get()) & 0x80400850u, 0x80400850u) << c.name;
    // The mask 0x80400850 has bit 31 set. Widened from a signed 32-bit value it would become
    // 0xFFFFFFFF80400850 and switch on every option in the upper half, so that half must stay
    // zero.
    EXPECT_EQ(SSL_CTX_get_options(c.context.get()) >> 32, 0u) << c.name;
  }
  EXPECT_THROW(MakeCipherTextServerContext("NO-SUCH-CIPHER", 0), SetSSLCipherListFailure);
  // This host has no FIPS provider: the builder fails and leaves nothing behind.
  EXPECT_THROW(MakeFIPSServerContext(std::string(), false, nullptr), OpenSSLError);
}

}  // namespace
