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
  HttpConnectionSettings settings;
  settings.proxyHost = UText("127.0.0.1");
  settings.proxyPort = static_cast<std::uint16_t>(proxy.Port());
  settings.proxyUser = UText("user");
  settings.proxyPassword = UText(password);
  return settings;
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

// A scripted peer standing in as the proxy challenges twice: only the first 407 is answered.
TEST(RequestPathsProxy, SecondProxyChallengeCancels) {
  Folder folder;
  const std::string challenge = Response(
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
      "Proxy-Connection: Keep-Alive\r\nContent-Length: 0\r\n\r\n");
  Origin fake(folder, "proxy", "\"http://127.0.0.2:1/x\": [" + challenge + "]");
  ASSERT_TRUE(fake.Ready());
  HttpConnectionSettings settings;
  settings.proxyHost = UText("127.0.0.2");
  settings.proxyPort = static_cast<std::uint16_t>(fake.Port());
  settings.proxyUser = UText("user");
  settings.proxyPassword = UText("secret");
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

// openssl s_server on 127.0.0.1 tracing one handshake.
class TracingServer {
 public:
  TracingServer(const Folder& folder, const std::string& certificate) : trace_(folder / "trace.txt") {
    const std::string out = folder / "server.out";
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
      port_ = FreePort("127.0.0.1");
      std::system(("timeout 20 openssl s_server -accept 127.0.0.1:" + std::to_string(port_) + " -cert " +
                   Quote(certificate + ".crt") + " -key " + Quote(certificate + ".key") +
                   " -www -naccept 1 -trace -msgfile " + Quote(trace_) + " >" + Quote(out) + " 2>&1 </dev/null &")
                      .c_str());
      for (int i = 0; i < 500 && !ready_; ++i) {
        const std::string text = ReadFile(out);
        ready_ = text.find("ACCEPT") != std::string::npos;
        if (text.find("error") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  bool Ready() const { return ready_; }
  std::uint16_t Port() const { return port_; }
  std::string Trace() const { return ReadFile(trace_); }

 private:
  std::string trace_;
  std::uint16_t port_ = 0;
  bool ready_ = false;
};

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
    // The server has written its trace once its single connection ended.
    std::string trace;
    for (int i = 0; i < 200; ++i) {
      trace = server.Trace();
      if (trace.find("ClientHello") != std::string::npos && (c.code != 0 || trace.find("Alert") != std::string::npos ||
                                                              i > 50))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(trace.find("ClientHello"), std::string::npos) << c.name << trace;
    EXPECT_EQ(trace.find("extension_type=server_name(0)") != std::string::npos, c.nameIndication) << c.name;
    EXPECT_EQ(trace.find("(65280)") != std::string::npos, c.customExtension) << c.name;
  }
}

}  // namespace
