// The request paths through tinyproxy (Basic authentication, CONNECT tunnels) and the TLS
// handshake as openssl s_server traces it.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <thread>

#include "http/client/tests/request_peers.h"

namespace {

using namespace RequestPeers;

class Proxy {
 public:
  Proxy(const std::string& user, const std::string& password)
      : process_({"proxy", "--user", user, "--password", password}) {}
  bool Ready() const { return process_.Ready(); }
  int Port() const { return process_.Port(); }

 private:
  TestPeer::HttpPeerProcess process_;
};

HttpConnectionSettings ThroughProxy(const Proxy& proxy, const char* password) {
  return ProxySettings("127.0.0.1", proxy.Port(), password);
}

std::string BasicOf(const std::string& pair) {
  return "Basic " + TestPeer::TrimTrailingNewlines(TestPeer::Run("printf %s " + pair + " | base64"));
}

TEST(RequestPathsProxy, TinyproxyChallengeAnswered) {
  if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  Folder folder;
  Proxy proxy("user", "secret");
  ASSERT_TRUE(proxy.Ready());
  Origin origin(folder, "o", "\"/ok\": [" + Response(kOk) + "]");
  ASSERT_TRUE(origin.Ready());
  struct Case {
    const char* password;
    std::int32_t code;
    const char* cacheAfter;
  } cases[] = {
      {"secret", 0, "user:secret"},
      // tinyproxy refuses a wrong answer with 401 and no challenge: nothing to answer.
      {"wrong", C(HttpRequestCode::Cancel), ""},
  };
  for (const Case& c : cases) {
    HttpConnectionSettings settings = ThroughProxy(proxy, c.password);
    HeaderHandler handler{UText("app")};
    std::uint32_t status = 0;
    EXPECT_EQ(HttpGetFile(UText(origin.Url("/ok")), settings, FileLocation(folder / "body"), handler, status,
                          5000000, nullptr, nullptr),
              c.code)
        << c.password;
    const std::string cache = settings.proxyAuthorizationCache.AsUText().ToStdString();
    EXPECT_EQ(cache, *c.cacheAfter ? BasicOf(c.cacheAfter) : "") << c.password;
    if (c.code == 0) {
      EXPECT_EQ(status, 200u);
      EXPECT_EQ(ReadFile(folder / "body"), "hello");
    }
  }
  // Only the accepted request reached the origin, through the proxy.
  EXPECT_EQ(origin.Field("path"), "/ok\n");
  EXPECT_NE(origin.Field("head").find("tinyproxy"), std::string::npos) << origin.Field("head");
}

// tinyproxy answers a post without credentials before reading its body and closes on the
// unread body, which resets the connection: the challenge still counts, the post goes again
// with the answer and reaches the origin whole, and the answer is remembered for the next.
TEST(RequestPathsProxy, TinyproxyChallengeOfAPostAnswered) {
  if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  Folder folder;
  Proxy proxy("user", "secret");
  ASSERT_TRUE(proxy.Ready());
  Origin origin(folder, "o", "\"/post\": [" + Response(kOk) + "]");
  ASSERT_TRUE(origin.Ready());
  // Bodies that the socket's buffers take whole, and one that the reset cuts short.
  for (const std::size_t size : {std::size_t{10}, std::size_t{4096}, std::size_t{131072}, std::size_t{8u << 20}}) {
    SCOPED_TRACE(size);
    WriteFile(folder / "request", std::string(size, 'b'));
    HttpConnectionSettings settings = ThroughProxy(proxy, "secret");
    HeaderHandler handler{UText("app")};
    std::uint32_t status = 0;
    EXPECT_EQ(HttpPostFile(UText(origin.Url("/post")), settings, FileLocation(folder / "request"),
                           FileLocation(folder / "body"), handler, status, 5000000, nullptr, nullptr),
              0);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(ReadFile(folder / "body"), "hello");
    EXPECT_EQ(settings.proxyAuthorizationCache.AsUText().ToStdString(), BasicOf("user:secret"));
  }
  const std::string lengths = TestPeer::Run("jq -r '.body | length' " + Quote(folder / "o.log"));
  EXPECT_EQ(lengths, "10\n4096\n131072\n" + std::to_string(8u << 20) + "\n");
}

// A scripted peer standing in as the proxy challenges twice: only the first 407 is answered.
TEST(RequestPathsProxy, SecondProxyChallengeCancels) {
  Folder folder;
  const std::string challenge = Response(
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
      "Proxy-Connection: Keep-Alive\r\nContent-Length: 0\r\n\r\n");
  Origin fake(folder, "proxy", "\"http://127.0.0.2:1/x\": [" + challenge + "]");
  ASSERT_TRUE(fake.Ready());
  HttpConnectionSettings settings = ProxySettings("127.0.0.2", fake.Port());
  settings.proxyAuthorizationCache = UText("Basic stale");
  HeaderHandler handler{UText("app")};
  std::uint32_t status = 0;
  EXPECT_EQ(HttpGetFile(UText("http://127.0.0.2:1/x"), settings, FileLocation(), handler, status, 5000000, nullptr,
                        nullptr),
            C(HttpRequestCode::Cancel));
  EXPECT_EQ(status, 407u);
  EXPECT_TRUE(settings.proxyAuthorizationCache.IsEmpty());
  // Two requests on one kept connection, the second with the answer.
  EXPECT_EQ(fake.Field("conn"), "1\n1\n");
  EXPECT_EQ(TestPeer::Run("jq -r .head " + Quote(folder / "proxy.log") + " | grep -c '^Proxy-Authorization: " +
                          BasicOf("user:secret") + "'"),
            "1\n");
}

TEST(RequestPathsProxy, HttpsThroughTheTunnel) {
  if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  Folder folder;
  MakeCertificate(folder / "origin", "origin.test");
  Proxy proxy("user", "secret");
  ASSERT_TRUE(proxy.Ready());
  Origin origin(folder, "o", "\"/ok\": [" + Response(kOk) + "]", folder / "origin");
  ASSERT_TRUE(origin.Ready());
  HttpConnectionSettings settings = ThroughProxy(proxy, "secret");
  HeaderHandler handler{UText("app")};
  std::uint32_t status = 0;
  EXPECT_EQ(HttpGetFile(UText(origin.Url("/ok", "https")), settings, FileLocation(folder / "body"), handler, status,
                        5000000, nullptr, nullptr),
            0);
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(ReadFile(folder / "body"), "hello");
  EXPECT_EQ(origin.Field("method"), "GET\n");

  // A tunnel the proxy cannot open.
  const int closed = FreePort("127.0.0.2");
  EXPECT_EQ(HttpGetFile(UText("https://127.0.0.2:" + std::to_string(closed) + "/"), settings, FileLocation(),
                        handler, status, 5000000, nullptr, nullptr),
            C(HttpRequestCode::ProxyConnect));
  EXPECT_NE(status, 200u);
}

TEST(RequestPathsTls, NameIndicationOnlyForOutsideServers) {
  Folder folder;
  MakeCertificate(folder / "localhost", "localhost");
  MakeCertificate(folder / "other", "other.test");
  MakeCertificate(folder / "address", "loopback", "IP:127.0.0.1");
  struct Case {
    const char* name;
    const char* host;
    bool outside;
    bool clientAuth;
    const char* certificate;
    std::int32_t code;
    bool nameIndication;
    bool customExtension;
  } cases[] = {
      {"outside server", "localhost", true, false, "localhost", 0, true, false},
      {"client authentication", "localhost", false, true, "localhost", 0, false, true},
      {"plain relay", "localhost", false, false, "localhost", 0, false, false},
      {"outside server for another name", "localhost", true, false, "other", C(HttpRequestCode::SslUnsupported), true,
       false},
      // An address is checked as an address and never sent as a name.
      {"outside server by address", "127.0.0.1", true, false, "address", 0, false, false},
      {"outside server by address, named certificate", "127.0.0.1", true, false, "localhost",
       C(HttpRequestCode::SslUnsupported), false, false},
  };
  for (const Case& c : cases) {
    Folder run;
    TracingServer server(run, folder / c.certificate);
    ASSERT_TRUE(server.Ready()) << c.name;
    HeaderHandler handler{UText("app")};
    handler.verifyDownloadServer = c.outside;
    TransferRequest request;
    request.host = c.host;
    request.port = server.Port();
    request.handler = &handler;
    request.tls = true;
    request.downloadTrustFile = FileLocation(folder / (std::string(c.certificate) + ".crt"));
    request.certificates.options.clientAuth = c.clientAuth ? 1 : 0;
    auto socket = NewSocket();
    const TransferOutcome outcome = RunTransfer(request, socket);
    EXPECT_EQ(outcome.code, c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(outcome.status, 200u) << c.name;
    }
    const std::string trace = server.SettledTrace();
    ASSERT_NE(trace.find("ClientHello"), std::string::npos) << c.name << trace;
    EXPECT_EQ(trace.find("extension_type=server_name(0)") != std::string::npos, c.nameIndication) << c.name;
    EXPECT_EQ(trace.find("(65280)") != std::string::npos, c.customExtension) << c.name;
  }
}

}  // namespace
