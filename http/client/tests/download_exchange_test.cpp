// The download exchange against scripted origins, tinyproxy and curl as the reference client.
#include "http/client/download_exchange.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include <openssl/pem.h>

#include "crypto/transportable_errors.h"
#include "http/client/tests/request_peers.h"

namespace {

using namespace RequestPeers;

// Records what the exchange hands the handler, in order.
class RecordingHandler : public HttpHandler {
 public:
  explicit RecordingHandler(const std::string& url) : HttpHandler(UText(url), UText("TVKClient test")) {}
  void SetStatus(std::int32_t status) override {
    HttpHandler::SetStatus(status);
    calls += "status ";
  }
  void SetContentLength(std::uint64_t length) override {
    HttpHandler::SetContentLength(length);
    calls += "length ";
  }
  void ReceiveResponseHeaders(UText headers) override {
    this->headers = headers.ToStdString();
    calls += "headers ";
  }
  void HeadersComplete() override {
    HttpHandler::HeadersComplete();
    calls += "complete ";
  }
  void BodyBegin() override { calls += "begin "; }
  void ReceiveBody(UText bytes) override {
    if (body.empty()) calls += "body ";
    body.append(bytes.begin, bytes.Length());
  }
  void BodyEnd() override { calls += "end"; }

  std::string calls;
  std::string headers;
  std::string body;
};

// The name of what Transfer raised ("" for nothing).
std::string Raised(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& failure) {
    return typeid(failure).name();
  }
  return "";
}
template <class T>
std::string Name() {
  return typeid(T).name();
}

TEST(DownloadExchange, ResponsesReachTheHandler) {
  Folder folder;
  Origin origin(
      folder, "o",
      "\"/ok\": [" + Response(kOk) + "], \"/until-close\": [" +
          Response("HTTP/1.0 200 OK\r\nX-Case: Kept\r\n\r\nall of it", "close") + "], \"/empty\": [" +
          Response("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") + "], \"/short\": [" +
          Response("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "close") + "], \"/chunked\": [" +
          Response("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n") + "], \"/missing\": [" +
          Response("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!") + "], \"/tight\": [" +
          Response("HTTP/1.1 200 OK\r\ncontent-length:6000\r\n\r\n" + std::string(6000, 'z')) + "]");
  ASSERT_TRUE(origin.Ready());
  struct Case {
    const char* path;
    std::string raised;
    std::int32_t status;
    std::string body;
    const char* calls;
  } cases[] = {
      {"/ok", "", 200, "hello", "status length headers complete begin body end"},
      {"/until-close", "", 200, "all of it", "status headers complete begin body end"},
      {"/empty", "", 200, "", "status length headers complete begin end"},
      {"/short", Name<Http_err_SHORT_RESPONSE>(), 200, "0123456789", "status length headers complete begin body "},
      {"/chunked", Name<Http_err_CHUNKED_TRANSFER>(), 200, "", "status headers complete "},
      {"/missing", "", 404, "no!", "status length headers complete begin body end"},
      {"/tight", "", 200, std::string(6000, 'z'), "status length headers complete begin body end"},
  };
  for (const Case& c : cases) {
    RecordingHandler handler(origin.Url(c.path));
    HttpConnectionSettings settings;
    EXPECT_EQ(Raised([&] { handler.Transfer(settings, 5000000, false); }), c.raised) << c.path;
    EXPECT_EQ(handler.Status(), c.status) << c.path;
    EXPECT_EQ(handler.body, c.body) << c.path;
    EXPECT_EQ(handler.calls, c.calls) << c.path;
  }
  // Header block lower-cased, status line included; the head as the server logged it.
  RecordingHandler handler(origin.Url("/until-close"));
  HttpConnectionSettings settings;
  handler.Transfer(settings, 5000000, false);
  EXPECT_EQ(handler.headers, "http/1.0 200 ok\r\nx-case: kept\r\n");
  const std::string head = TestPeer::Run("jq -r 'select(.path == \"/ok\") | .head' " + Quote(folder / "o.log"));
  EXPECT_EQ(head, "GET /ok HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.2\r\nAccept: */*\r\n"
                  "User-Agent: TVKClient test\n");
}

TEST(DownloadExchange, ChallengesAnsweredOnce) {
  Folder folder;
  const std::string basic401 =
      Response("HTTP/1.1 401 U\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 4\r\n\r\nnope");
  const std::string chunked407 =
      Response("HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"p\"\r\nProxy-Connection: Keep-Alive\r\n"
               "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  const std::string digest =
      Response("HTTP/1.1 401 U\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\nContent-Length: 0\r\n\r\n");
  Origin origin(folder, "o",
                "\"/basic\": [" + basic401 + ", " + Response(kOk) + "], \"/proxy\": [" + chunked407 + ", " +
                    Response(kOk) + "], \"/digest\": [" + digest + "], \"/twice\": [" + basic401 + "]");
  ASSERT_TRUE(origin.Ready());
  struct Case {
    const char* path;
    std::string raised;
    const char* header;
    const char* credentials;
    const char* connections;
  } cases[] = {
      {"/basic", "", "Authorization", "ann:pw", "1\n2\n"},  // the 401 closed its connection
      {"/proxy", "", "Proxy-Authorization", "pete:px", "3\n3\n"},  // drained, answered on the same one
      {"/digest", Name<Http_err_AuthenticationFailed>(), nullptr, nullptr, "4\n"},
      {"/twice", Name<Http_err_AuthenticationFailed>(), "Authorization", "ann:pw", "5\n6\n"},
  };
  for (const Case& c : cases) {
    RecordingHandler handler(origin.Url(c.path));
    HttpConnectionSettings settings;
    settings.serverUser = UText("ann");
    settings.serverPassword = UText("pw");
    settings.proxyUser = UText("pete");
    settings.proxyPassword = UText("px");
    EXPECT_EQ(Raised([&] { handler.Transfer(settings, 5000000, false); }), c.raised) << c.path;
    const std::string log = Quote(folder / "o.log");
    EXPECT_EQ(TestPeer::Run("jq -r 'select(.path == \"" + std::string(c.path) + "\") | .conn' " + log),
              c.connections)
        << c.path;
    if (c.header) {
      const std::string expected = std::string(c.header) + ": Basic " +
                                   TestPeer::TrimTrailingNewlines(TestPeer::Run(
                                       "printf %s " + std::string(c.credentials) + " | base64"));
      EXPECT_NE(TestPeer::Run("jq -r 'select(.path == \"" + std::string(c.path) + "\") | .head' " + log)
                    .find(expected),
                std::string::npos)
          << c.path;
    }
    if (c.raised.empty()) {
      EXPECT_EQ(handler.body, "hello") << c.path;
    }
  }
}

TEST(DownloadExchange, AuthorizationStaysWithItsServer) {
  Folder folder;
  Origin other(folder, "other", "\"/there\": [" + Response(kOk) + "]");
  ASSERT_TRUE(other.Ready());
  Origin origin(folder, "o", ChallengeThenRedirectRoutes(other.Url("/there")));
  ASSERT_TRUE(origin.Ready());
  RecordingHandler handler(origin.Url("/private"));
  HttpConnectionSettings settings;
  settings.serverUser = UText("ann");
  settings.serverPassword = UText("pw");
  EXPECT_EQ(Raised([&] { handler.Transfer(settings, 5000000, false); }), "");
  EXPECT_EQ(handler.body, "hello");
  EXPECT_EQ(TestPeer::Run("jq -r .head " + Quote(folder / "o.log") + " | grep -c '^Authorization: Basic '"), "2\n");
  EXPECT_EQ(other.Field("head").find("Authorization"), std::string::npos);
}

TEST(DownloadExchange, ConnectFailureCountsOnTheLastFamily) {
  const std::string url = "http://127.0.0.2:" + std::to_string(FreePort("127.0.0.2")) + "/";
  struct Case {
    AddressFamilyMode preference;
    std::string raised;
  } cases[] = {
      {IPv4Only, Name<Http_err_SOCKET_CONNECT>()},
      {IPv6Only, Name<Http_err_SOCKET_CONNECT>()},  // the IPv4 address mapped
  };
  for (const Case& c : cases) {
    RecordingHandler handler(url);
    HttpConnectionSettings settings;
    settings.ipPreference = c.preference;
    EXPECT_EQ(Raised([&] { handler.Transfer(settings, 5000000, false); }), c.raised) << c.preference;
  }
}

TEST(DownloadExchange, FiveRedirectsFollowedTheSixthEndsQuietly) {
  Folder folder;
  std::string routes;
  for (int i = 1; i <= 6; ++i)
    routes += "\"/r" + std::to_string(i) + "\": [" +
              Response("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i + 1) + "\r\nContent-Length: 0\r\n\r\n") +
              "], ";
  routes += "\"/r7\": [" + Response(kOk) + "]";
  Origin origin(folder, "o", routes);
  ASSERT_TRUE(origin.Ready());
  struct Case {
    const char* start;
    std::int32_t status;
    const char* body;
  } cases[] = {{"/r2", 200, "hello"}, {"/r1", 0, ""}};
  for (const Case& c : cases) {
    RecordingHandler handler(origin.Url(c.start));
    HttpConnectionSettings settings;
    EXPECT_EQ(Raised([&] { handler.Transfer(settings, 5000000, false); }), "") << c.start;
    EXPECT_EQ(handler.Status(), c.status) << c.start;
    EXPECT_EQ(handler.body, c.body) << c.start;
  }
}

TEST(DownloadExchange, StallEndedByTheWatchdog) {
  Folder folder;
  Origin origin(folder, "o", "\"/stall\": [" + Response("HTTP/1.0 200 OK\r\n\r\nfirst bytes", "hang") + "]");
  ASSERT_TRUE(origin.Ready());
  SetTransferTick(std::chrono::milliseconds(2));
  RecordingHandler handler(origin.Url("/stall"));
  HttpConnectionSettings settings;
  const auto start = Clock::now();
  const std::string raised = Raised([&] { handler.Transfer(settings, 1000000, false); });
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  SetTransferTick(std::chrono::milliseconds(100));
  EXPECT_EQ(raised, Name<Http_err_SOCKET_TIMEOUT>());
  EXPECT_EQ(handler.body, "first bytes");
  EXPECT_GE(elapsed, 600);
  EXPECT_LT(elapsed, 5000);
}

// One thread's exchanges share a watchdog thread: short exchanges do not wait out its tick, and
// a later stall on the same thread is still ended by it.
TEST(DownloadExchange, ExchangesOfOneThreadKeepTheirWatchdog) {
  Folder folder;
  const std::string ok = Response("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", "close");
  Origin origin(folder, "o",
                "\"/ok\": [" + ok + ", " + ok + ", " + ok + "], \"/stall\": [" +
                    Response("HTTP/1.0 200 OK\r\n\r\nfirst bytes", "hang") + "]");
  ASSERT_TRUE(origin.Ready());
  HttpConnectionSettings settings;
  const auto start = Clock::now();
  for (int i = 0; i < 3; ++i) {
    RecordingHandler quick(origin.Url("/ok"));
    EXPECT_EQ(Raised([&] { quick.Transfer(settings, 1000000, false); }), "");
    EXPECT_EQ(quick.body, "hello");
  }
  // The watchdog's tick is 100 ms: three exchanges that each waited for it would take 300.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 250);

  SetTransferTick(std::chrono::milliseconds(2));
  RecordingHandler handler(origin.Url("/stall"));
  const std::string raised = Raised([&] { handler.Transfer(settings, 1000000, false); });
  SetTransferTick(std::chrono::milliseconds(100));
  EXPECT_EQ(raised, Name<Http_err_SOCKET_TIMEOUT>());
  EXPECT_EQ(handler.body, "first bytes");
}

TEST(DownloadExchange, HttpsRedirectThroughTheProxyAsksForRetry) {
  if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  Folder folder;
  MakeCertificate(folder / "origin", "origin.test");
  Origin secure(folder, "s", "\"/x\": [" + Response(kOk) + "]", folder / "origin");
  ASSERT_TRUE(secure.Ready());
  Origin plain(folder, "p",
               "\"/go\": [" +
                   Response("HTTP/1.1 302 Found\r\nLocation: " + secure.Url("/x", "https") +
                            "\r\nContent-Length: 0\r\n\r\n") +
                   "]");
  ASSERT_TRUE(plain.Ready());
  TestPeer::HttpPeerProcess proxy({"proxy", "--user", "user", "--password", "secret"});
  ASSERT_TRUE(proxy.Ready());
  HttpConnectionSettings settings = ProxySettings("127.0.0.1", proxy.Port());

  RecordingHandler handler(plain.Url("/go"));
  SocketOptions options;
  options.SetDualStack(false);
  std::unique_ptr<Socket> socket = Socket::Create(options);
  ExchangeTarget target{"127.0.0.2", static_cast<std::uint16_t>(plain.Port()), "/go", false};
  std::int32_t status = 0;
  bool retry = false;
  HttpExchange(target, settings, handler, status, false, *socket, false, retry);
  EXPECT_TRUE(retry);
  EXPECT_TRUE(target.tls);
  EXPECT_EQ(target.port, secure.Port());
  EXPECT_EQ(target.path, "/x");
  EXPECT_EQ(handler.calls, "");  // a redirect is not the final response

  // The driver follows it through a tunnel.
  RecordingHandler whole(plain.Url("/go"));
  EXPECT_EQ(Raised([&] { whole.Transfer(settings, 5000000, false); }), "");
  EXPECT_EQ(whole.body, "hello");
  EXPECT_EQ(secure.Field("path"), "https://127.0.0.2:" + std::to_string(secure.Port()) + "/x\n");
}

// What was asked over TLS never goes on in clear text: a redirect from https to http ends the
// transfer, and the clear-text server never hears of it.
TEST(DownloadExchange, ARedirectNeverLeavesTlsForClearText) {
  Folder folder;
  MakeCertificate(folder / "origin", "origin.test");
  Origin plain(folder, "p", "\"/x\": [" + Response(kOk) + "]");
  ASSERT_TRUE(plain.Ready());
  Origin secure(folder, "s",
                "\"/down\": [" +
                    Response("HTTP/1.1 302 Found\r\nLocation: " + plain.Url("/x") + "\r\nContent-Length: 0\r\n\r\n") +
                    "]",
                folder / "origin");
  ASSERT_TRUE(secure.Ready());
  HttpConnectionSettings settings;
  RecordingHandler handler(secure.Url("/down", "https"));
  EXPECT_NE(Raised([&] { handler.Transfer(settings, 5000000, false); }), "");
  EXPECT_EQ(secure.Field("path"), "/down\n");
  EXPECT_EQ(plain.Field("path"), "");
  EXPECT_EQ(handler.body, "");
}

TEST(DownloadExchange, OutsideServerMustMatchItsName) {
  Folder folder;
  MakeCertificate(folder / "right", "origin", "IP:127.0.0.2");
  MakeCertificate(folder / "wrong", "other.test");
  struct Case {
    const char* certificate;
    bool accepted;
  } cases[] = {{"right", true}, {"wrong", false}};
  for (const Case& c : cases) {
    Origin origin(folder, c.certificate, "\"/x\": [" + Response(kOk) + "]", folder / c.certificate);
    ASSERT_TRUE(origin.Ready());
    const std::string url = origin.Url("/x", "https");
    RecordingHandler handler(url);
    HttpConnectionSettings settings;
    settings.SetDownloadTrust(FileLocation(folder / (std::string(c.certificate) + ".crt")), false);
    const std::string raised = Raised([&] { handler.Transfer(settings, 5000000, true); });
    EXPECT_EQ(raised, c.accepted ? "" : Name<Http_err_SSL>()) << c.certificate;
    // curl, trusting the same certificate, agrees.
    int status = -1;
    TestPeer::Run("curl -s -o /dev/null --cacert " + Quote(folder / (std::string(c.certificate) + ".crt")) + " " +
                      url,
                  &status);
    EXPECT_EQ(status == 0, c.accepted) << c.certificate;
  }
}

}  // namespace

namespace {

// The handshake as openssl s_server traces it: protocol floor, cipher offer, name indication,
// the custom-CA extension and the client's chain.
TEST(DownloadExchangeTls, HandshakeAsTheServerSeesIt) {
  Folder folder;
  MakeCertificate(folder / "server", "localhost");
  MakeCertificate(folder / "client", "tvk-client");
  struct Case {
    const char* name;
    const char* serverOptions;
    std::uint8_t versionStep;
    bool clientAuth;
    bool accepted;
    bool customExtension;
    bool clientChain;
  } cases[] = {
      {"TLS 1.2 floor", "-tls1_2", 0, false, true, false, false},
      {"TLS 1.3 floor refuses a 1.2 server", "-tls1_2", 1, false, false, false, false},
      {"client authentication", "-Verify 1", 0, true, true, true, true},
  };
  for (const Case& c : cases) {
    Folder run;
    TracingServer server(run, folder / "server", c.serverOptions);
    ASSERT_TRUE(server.Ready()) << c.name;
    RecordingHandler handler("https://localhost:" + std::to_string(server.Port()) + "/");
    HttpConnectionSettings settings;
    settings.tlsVersionStep = c.versionStep;
    if (c.clientAuth) {
      settings.certificates.options.clientAuth = 1;
      FILE* key = std::fopen((folder / "client.key").c_str(), "r");
      FILE* certificate = std::fopen((folder / "client.crt").c_str(), "r");
      ASSERT_TRUE(key && certificate);
      settings.certificates.SetClientKey(PEM_read_PrivateKey(key, nullptr, nullptr, nullptr));
      settings.certificates.SetClientCertificate(PEM_read_X509(certificate, nullptr, nullptr, nullptr));
      std::fclose(key);
      std::fclose(certificate);
    }
    const std::string raised = Raised([&] { handler.Transfer(settings, 5000000, false); });
    EXPECT_EQ(raised, c.accepted ? "" : Name<Http_err_SSL>()) << c.name;
    const std::string trace = server.SettledTrace();
    ASSERT_NE(trace.find("ClientHello"), std::string::npos) << c.name;
    const std::string hello = trace.substr(trace.find("ClientHello"));
    EXPECT_NE(hello.find("extension_type=server_name(0)"), std::string::npos) << c.name;
    EXPECT_NE(hello.find("localhost"), std::string::npos) << c.name;
    EXPECT_NE(hello.find("TLS_AES_128_CCM_8_SHA256"), std::string::npos) << c.name;
    EXPECT_EQ(hello.find("PSK-"), std::string::npos) << c.name;
    EXPECT_EQ(hello.find("SRP-"), std::string::npos) << c.name;
    EXPECT_EQ(trace.find("(65280)") != std::string::npos, c.customExtension) << c.name;
    EXPECT_EQ(trace.find("CN=tvk-client") != std::string::npos || trace.find("CN = tvk-client") != std::string::npos,
              c.clientChain)
        << c.name;
    if (c.accepted) {
      EXPECT_EQ(handler.Status(), 200) << c.name;
    }
  }
}

// Asks for the back channel when the response carries its header, as the download handler does.
class BackChannelHandler : public RecordingHandler {
 public:
  using RecordingHandler::RecordingHandler;
  void ReceiveResponseHeaders(UText headers) override {
    RecordingHandler::ReceiveResponseHeaders(headers);
    SetFlags(this->headers.find("x-tvk-sendbackchannel:") != std::string::npos ? 1 : 0);
  }
};

// A response that asks for the back channel is answered, receive by receive, with a start byte
// and arrival records that count every byte of the response; one that does not gets nothing.
TEST(DownloadExchange, BackChannelAnswersTheResponseThatAsksForIt) {
  const std::vector<std::string> pieces = {std::string(1000, 'a'), std::string(700, 'b'), std::string(300, 'c')};
  for (const bool asked : {true, false}) {
    const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n") +
                             (asked ? "x-tvk-sendbackchannel: 1\r\n" : "") + "\r\n";
    BackChannelOrigin origin(head, pieces);
    {
      BackChannelHandler handler(origin.Url());
      HttpConnectionSettings settings;
      EXPECT_EQ(Raised([&] { handler.Transfer(settings, 5000000, false); }), "") << asked;
      EXPECT_EQ(handler.Status(), 200) << asked;
      EXPECT_EQ(handler.body, pieces[0] + pieces[1] + pieces[2]) << asked;
    }
    const std::string back = origin.BackChannel();
    if (!asked) {
      EXPECT_EQ(back, "");
      continue;
    }
    // The head arrived before the back channel was asked for: the first record covers it too.
    const BackChannelRecords records(back);
    ASSERT_TRUE(records.wellFormed) << back.size();
    EXPECT_TRUE(records.ordered);
    EXPECT_EQ(records.counted, head.size() + 2000);
    // The pieces came a pause apart, so the last one had a record of its own.
    EXPECT_EQ(records.lastCount, 300u);
    EXPECT_GE(records.lastElapsed, 300000u);
  }
}

}  // namespace
