#include "http/client/request_paths.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/client/fetch_with_stop.h"
#include "http/client/request_results.h"
#include "http/client/response_head.h"
#include "platform/net/tests/network_namespace.h"
#include "http/client/tests/request_peers.h"
#include "testsupport/fake_relay.h"
#include "testsupport/peer.h"

namespace {

using namespace RequestPeers;

TEST(RequestPaths, UrlsThatCannotBeRequested) {
  struct Case {
    const char* url;
    std::int32_t code;
  } cases[] = {
      {"", C(HttpRequestCode::BadUrl)},
      {"ftp://127.0.0.2/file", C(HttpRequestCode::Protocol)},
      {"http:///nohost", C(HttpRequestCode::Protocol)},
      {"127.0.0.2/noscheme", C(HttpRequestCode::Protocol)},
  };
  for (const Case& c : cases) {
    HttpConnectionSettings settings;
    HeaderHandler handler{UText("app")};
    std::uint32_t status = 7;
    EXPECT_EQ(HttpGetFile(UText(c.url), settings, FileLocation(), handler, status, 1000000, nullptr, nullptr), c.code)
        << c.url;
  }
  struct Parsed {
    const char* url;
    const char* host;
    int port;
    const char* path;
    bool tls;
  } parsed[] = {
      {"HTTPS://example.test:8443/x", "example.test", 8443, "/x", true},
      {"http://example.test", "example.test", 80, "/", false},
      {"https://[::1]/a?b=c", "::1", 443, "/a?b=c", true},
  };
  for (const Parsed& p : parsed) {
    RequestTarget target;
    ASSERT_EQ(ParseRequestUrl(UText(p.url), target), 0) << p.url;
    EXPECT_EQ(target.host, p.host);
    EXPECT_EQ(target.port, p.port);
    EXPECT_EQ(target.path, p.path);
    EXPECT_EQ(target.tls, p.tls);
  }
}

// A refused connect on the last family of the preference is a connect failure.
TEST(RequestPaths, ConnectFailureCountsOnTheLastFamily) {
  const std::uint16_t closed = FreePort("127.0.0.2");
  struct Case {
    AddressFamilyMode preference;
    std::int32_t code;
  } cases[] = {
      {IPv4Only, C(HttpRequestCode::SocketConnect)},
      {IPv6Only, C(HttpRequestCode::SocketConnect)},  // the IPv4 address mapped
  };
  for (const Case& c : cases) {
    HeaderHandler handler{UText("app")};
    TransferRequest request;
    request.host = "127.0.0.2";
    request.port = closed;
    request.handler = &handler;
    request.ipPreference = c.preference;
    EXPECT_EQ(RunTransfer(request, NewSocket()).code, c.code) << c.preference;
  }
}

TEST(RequestPaths, CancelAtLookingUpServerStartsNothing) {
  Folder folder;
  Origin origin(folder, "o", "\"/ok\": [" + Response(kOk) + "]");
  ASSERT_TRUE(origin.Ready());
  HeaderHandler handler{UText("app")};
  std::vector<std::string> phrases;
  TransferRequest request = Get(origin, "/ok", handler);
  request.statusCallback = [&](UText phrase) {
    phrases.push_back(phrase.ToStdString());
    return 0;
  };
  auto socket = NewSocket();
  EXPECT_EQ(RunTransfer(request, socket).code, C(HttpRequestCode::Cancel));
  EXPECT_EQ(phrases, std::vector<std::string>{"Looking up server"});
  EXPECT_EQ(socket->Descriptor(), -1);
  EXPECT_EQ(origin.Field("path"), "");

  // Going on reports every phase of a GET.
  phrases.clear();
  request.statusCallback = [&](UText phrase) {
    phrases.push_back(phrase.ToStdString());
    return 1;
  };
  const TransferOutcome outcome = RunTransfer(request, socket);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.status, 200u);
  EXPECT_EQ(phrases, (std::vector<std::string>{"Looking up server", "Connecting to server", "Sending request",
                                               "Receiving data"}));
}

TEST(RequestPaths, ConnectionKeptOnlyWhenTheResponseAllowsIt) {
  Folder folder;
  const std::string chunked407 =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Connection: Keep-Alive\r\n"
      "Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n";
  Origin origin(folder, "o",
                "\"/ok\": [" + Response(kOk) + "], \"/moved\": [" +
                    Response("HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 0\r\n\r\n") + "], \"/407\": [" +
                    Response(chunked407) + "], \"/chunked\": [" +
                    Response("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n") + "]");
  ASSERT_TRUE(origin.Ready());
  HeaderHandler handler{UText("app")};
  struct Step {
    const char* path;
    std::int32_t code;
    std::uint32_t status;
    bool kept;
  } steps[] = {
      {"/ok", 0, 200, true},       // connection 1
      {"/ok", 0, 200, true},       // the same connection
      {"/407", 0, 407, true},      // drained, still the same connection
      {"/ok", 0, 200, true},       // and reused
      {"/moved", 0, 302, false},   // closed
      {"/ok", 0, 200, true},       // connection 2
      {"/chunked", C(HttpRequestCode::ChunkedTransferUsed), 0, false},
  };
  auto socket = NewSocket();
  for (const Step& step : steps) {
    if (socket->IsAborted()) socket = std::make_shared<Socket>(*socket);  // as a request's next pass does
    const TransferOutcome outcome = RunTransfer(Get(origin, step.path, handler), socket);
    EXPECT_EQ(outcome.code, step.code) << step.path;
    if (step.code == 0) {
      EXPECT_EQ(outcome.status, step.status) << step.path;
    }
    EXPECT_EQ(socket->Descriptor() != -1, step.kept) << step.path;
  }
  EXPECT_EQ(origin.Field("conn"), "1\n1\n1\n1\n1\n2\n2\n");
}

TEST(RequestPaths, OversizedHeadAndUnspacedLength) {
  Folder folder;
  std::string filler;
  for (int i = 0; i < 70; ++i) filler += "X-Filler: " + std::string(1000, 'a') + "\r\n";
  Origin origin(folder, "o",
                "\"/big\": [" + Response("HTTP/1.1 200 OK\r\n" + filler + "Content-Length: 0\r\n\r\n") +
                    "], \"/tight\": [" +
                    Response("HTTP/1.1 200 OK\r\ncontent-length:6000\r\n\r\n" + std::string(6000, 'z')) + "]");
  ASSERT_TRUE(origin.Ready());
  HeaderHandler handler{UText("app")};
  TransferRequest big = Get(origin, "/big", handler);
  EXPECT_EQ(RunTransfer(big, NewSocket()).code, C(HttpRequestCode::SocketReceive));
  // The whole announced body arrives, across several reads.
  TransferRequest tight = Get(origin, "/tight", handler);
  const FileLocation body(folder / "body");
  tight.responseFile = &body;
  auto socket = NewSocket();
  const TransferOutcome outcome = RunTransfer(tight, socket);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(ReadFile(folder / "body"), std::string(6000, 'z'));
  EXPECT_NE(socket->Descriptor(), -1);
}

TEST(RequestPaths, RedirectsFollowedAtMostFive) {
  Folder folder;
  std::string routes;
  for (int i = 1; i <= 5; ++i)
    routes += "\"/hop" + std::to_string(i) + "\": [" +
              Response("HTTP/1.1 302 Found\r\nLocation: http://{host}:{port}/hop" + std::to_string(i + 1) +
                       "\r\nContent-Length: 0\r\n\r\n") +
              "], ";
  routes += "\"/hop6\": [" + Response(kOk) + "], \"/loop\": [" +
            Response("HTTP/1.1 301 Moved\r\nLocation: http://{host}:{port}/loop\r\nContent-Length: 0\r\n\r\n") + "]";
  Origin origin(folder, "o", routes);
  ASSERT_TRUE(origin.Ready());
  HttpConnectionSettings settings;
  HeaderHandler handler{UText("app")};
  std::uint32_t status = 0;
  const FileLocation response(folder / "body");
  EXPECT_EQ(HttpGetFile(UText(origin.Url("/hop1")), settings, response, handler, status, 5000000, nullptr, nullptr),
            0);
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(ReadFile(folder / "body"), "hello");

  EXPECT_EQ(HttpGetFile(UText(origin.Url("/loop")), settings, response, handler, status, 5000000, nullptr, nullptr),
            C(HttpRequestCode::TooManyRedirects));
  const std::string paths = origin.Field("path");
  EXPECT_EQ(paths, "/hop1\n/hop2\n/hop3\n/hop4\n/hop5\n/hop6\n/loop\n/loop\n/loop\n/loop\n/loop\n/loop\n");
}

TEST(RequestPaths, AuthorizationNotCarriedToAnotherServer) {
  Folder folder;
  Origin other(folder, "other", "\"/there\": [" + Response(kOk) + "]");
  ASSERT_TRUE(other.Ready());
  Origin origin(folder, "o", ChallengeThenRedirectRoutes(other.Url("/there")));
  ASSERT_TRUE(origin.Ready());
  HttpConnectionSettings settings;
  settings.serverUser = UText("ann");
  settings.serverPassword = UText("pw");
  HeaderHandler handler{UText("app")};
  std::uint32_t status = 0;
  EXPECT_EQ(HttpGetFile(UText(origin.Url("/private")), settings, FileLocation(), handler, status, 5000000, nullptr,
                        nullptr),
            0);
  EXPECT_EQ(status, 200u);
  const std::string expected =
      "Basic " + TestPeer::TrimTrailingNewlines(TestPeer::Run("printf %s ann:pw | base64"));
  // The answer goes to the server that asked, and along a redirect on that server, not elsewhere.
  const std::string heads = origin.Field("head");
  EXPECT_EQ(std::count(heads.begin(), heads.end(), '\n') >= 3, true);
  EXPECT_EQ(TestPeer::Run("jq -r '.head' " + Quote(folder / "o.log") + " | grep -c '^Authorization: " + expected + "'"),
            "2\n");
  EXPECT_EQ(other.Field("head").find("Authorization"), std::string::npos);
}

TEST(RequestPaths, BodiesPostedAndMissingBodyFile) {
  Folder folder;
  Origin origin(folder, "o", "\"/post\": [" + Response(kOk) + "]");
  ASSERT_TRUE(origin.Ready());
  HttpConnectionSettings settings;
  HeaderHandler handler{UText("app")};
  std::uint32_t status = 0;
  EXPECT_EQ(HttpPostFile(UText(origin.Url("/post")), settings, FileLocation(folder / "missing"), FileLocation(),
                         handler, status, 5000000, nullptr, nullptr),
            C(HttpRequestCode::ThreadStartup3));

  const std::string body = TestPeer::Bytes(70000, 3);
  std::string printable;
  for (char c : body) printable += static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
  WriteFile(folder / "body", printable);
  WriteFile(folder / "empty", "");
  std::vector<std::string> phrases;
  RequestStatusCallback record = [&](UText phrase) {
    phrases.push_back(phrase.ToStdString());
    return 1;
  };
  EXPECT_EQ(HttpPostFile(UText(origin.Url("/post")), settings, FileLocation(folder / "body"), FileLocation(), handler,
                         status, 5000000, record, nullptr),
            0);
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(TestPeer::Run("jq -j .body " + Quote(folder / "o.log")), printable);
  EXPECT_NE(std::find(phrases.begin(), phrases.end(), "Sending data"), phrases.end());

  phrases.clear();
  EXPECT_EQ(HttpPostFile(UText(origin.Url("/post")), settings, FileLocation(folder / "empty"), FileLocation(),
                         handler, status, 5000000, record, nullptr),
            0);
  EXPECT_EQ(std::find(phrases.begin(), phrases.end(), "Sending data"), phrases.end());
  EXPECT_NE(TestPeer::Run("jq -r 'select(.body == \"\") | .head' " + Quote(folder / "o.log"))
                .find("Content-Length: 0\r\n"),
            std::string::npos);
}

TEST(RequestPaths, SilentServerCutOffAtTheTickLimit) {
  Folder folder;
  Origin origin(folder, "o", "\"/silent\": [" + Response("", "hang") + "]");
  ASSERT_TRUE(origin.Ready());
  SetTransferTick(std::chrono::milliseconds(2));
  HeaderHandler handler{UText("app")};
  auto socket = NewSocket(1000000);  // 1 s: (1 + 30) * 10 = 310 ticks without progress
  const auto start = Clock::now();
  const TransferOutcome outcome = RunTransfer(Get(origin, "/silent", handler), socket);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  SetTransferTick(std::chrono::milliseconds(100));
  EXPECT_EQ(outcome.code, C(HttpRequestCode::SocketReceive));
  EXPECT_GE(elapsed, 620);
  EXPECT_LT(elapsed, 5000);
  EXPECT_TRUE(socket->IsAborted());
  EXPECT_EQ(socket->AbortReason(), -2300);
}

TEST(RequestPaths, StopDuringTheBodyCancels) {
  Folder folder;
  Origin origin(folder, "o",
                "\"/slow\": [" + Response("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "hang") + "]");
  ASSERT_TRUE(origin.Ready());
  HttpConnectionSettings settings;
  HeaderHandler handler{UText("app")};
  std::atomic<bool> receiving{false};
  std::uint32_t status = 0;
  const auto start = Clock::now();
  const std::int32_t code = HttpGetFile(
      UText(origin.Url("/slow")), settings, FileLocation(folder / "part"), handler, status,
      [&](UText phrase) {
        if (phrase.ToStdString() == "Receiving data") receiving = true;
        return 1;
      },
      StopCallback([&](int) -> std::uint8_t { return receiving ? 1 : 0; }));
  EXPECT_EQ(code, C(HttpRequestCode::Cancel));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3000);
  EXPECT_EQ(ReadFile(folder / "part"), "0123456789");
  // A null stop callback never stops.
  GetStopAdapter none{StopCallback()};
  EXPECT_FALSE(none.ShouldStop());
  EXPECT_FALSE(none.IsActive());
}

TEST(RequestPaths, FetchWithoutTargetTouchesNoNetwork) {
  HttpConnectionSettings settings;
  HeaderHandler handler{UText("app")};
  FetchArguments arguments;
  arguments.handler = &handler;
  arguments.settings = &settings;
  GetStopAdapter stop{StopCallback()};
  const HttpResult result = HttpFetchCore(nullptr, UText("http://127.0.0.2:1/x"), arguments, stop);
  EXPECT_EQ(result.code, TransferStatus::InvalidUrl);
}

// Inside a namespace of its own, the resolver asks a name server that never answers.
TEST(RequestPaths, HangingLookupAbandonedOnStop) {
  if (!NetworkNamespace::Inside()) {
    Folder folder;
    WriteFile(folder / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:3\n");
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    int status = -1;
    const std::string output = TestPeer::Run(
        "unshare -rnm sh -c 'mount --bind " + (folder / "resolv.conf") +
            " /etc/resolv.conf && exec env TVK_IN_NETWORK_NAMESPACE=1 " + std::string(self) +
            " --gtest_filter=RequestPaths.HangingLookupAbandonedOnStop' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  ASSERT_TRUE(NetworkNamespace::BringLoopbackUp());
  // The silent name server.
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  HeaderHandler handler{UText("app")};
  std::atomic<bool> stop{false};
  class Flag : public GetStopFunctor {
   public:
    explicit Flag(std::atomic<bool>& flag) : flag_(flag) {}
    bool Poll() override { return false; }
    bool ShouldStop() override { return flag_; }
    bool IsActive() override { return true; }

   private:
    std::atomic<bool>& flag_;
  } functor(stop);
  TransferRequest request;
  request.host = "lookup.hangs.test";
  request.port = 80;
  request.handler = &handler;
  request.stop = &functor;
  auto socket = NewSocket();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto start = Clock::now();
  const TransferOutcome outcome = RunTransfer(request, socket);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  stopper.join();
  EXPECT_EQ(outcome.code, C(HttpRequestCode::Cancel));
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 300 + 250);  // within about one 100 ms poll of the stop

  // The abandoned lookup still holds its thread; the next exchange does not wait for it.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  socklen_t length = sizeof local;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::thread server([&] {
    const int connection = ::accept(listener, nullptr, nullptr);
    std::string seen;
    char buffer[512];
    long got;
    while (seen.find("\r\n\r\n") == std::string::npos && (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0)
      seen.append(buffer, static_cast<std::size_t>(got));
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    (void)!::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(connection);
  });
  stop = false;
  request.host = "127.0.0.1";
  request.port = ntohs(local.sin_port);
  const auto again = Clock::now();
  const TransferOutcome next = RunTransfer(request, NewSocket());
  server.join();
  EXPECT_EQ(next.code, 0);
  EXPECT_EQ(next.status, 200u);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - again).count(), 2000);
  ::close(listener);
  ::close(silent);
}

// Exchanges one after another run on one reused thread, never on the caller's.
TEST(RequestPaths, ExchangesInARowShareOneThread) {
  Folder folder;
  Origin origin(folder, "o", "\"/ok\": [" + Response(kOk) + "]");
  ASSERT_TRUE(origin.Ready());
  HttpConnectionSettings settings;
  std::vector<pid_t> threads;
  for (int i = 0; i < 4; ++i) {
    HeaderHandler handler{UText("app")};
    std::uint32_t status = 0;
    const std::int32_t code = HttpGetFile(
        UText(origin.Url("/ok")), settings, FileLocation(folder / "ok"), handler, status,
        [&](UText phrase) {
          if (phrase.ToStdString() == "Connecting to server") threads.push_back(::gettid());
          return 1;
        },
        StopCallback());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(status, 200u);
  }
  ASSERT_EQ(threads.size(), 4u);
  EXPECT_NE(threads[0], ::gettid());
  EXPECT_EQ(std::count(threads.begin(), threads.end(), threads[0]), 4);
}

}  // namespace

namespace {

// A body is whole or refused: one cut short of its announced length fails as a short response;
// one past the caller's bound (or, when the length must be exact, of another length) fails as
// too large before it is written past the bound; another status's body is only cut there.
TEST(RequestPaths, BodiesCutShortOrPastTheirBoundAreRefused) {
  Folder folder;
  const std::string twenty(20, 'b');
  Origin origin(folder, "o",
                "\"/ok\": [" + Response(kOk) + "], \"/cut\": [" +
                    Response("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "close") + "], \"/long\": [" +
                    Response("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + twenty) + "], \"/short\": [" +
                    Response("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhell") + "], \"/open\": [" +
                    Response("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + twenty, "close") + "], \"/openfits\": [" +
                    Response("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello", "close") + "], \"/missing\": [" +
                    Response("HTTP/1.1 404 Not Found\r\nContent-Length: 20\r\n\r\n" + twenty) + "]");
  ASSERT_TRUE(origin.Ready());
  const struct Case {
    const char* path;
    std::optional<std::uint64_t> limit;
    bool exact;
    std::int32_t code;
    std::uint32_t status;
    std::size_t written;  // bytes of the body on disk
    bool refused;
  } cases[] = {
      {"/ok", std::nullopt, false, 0, 200, 5, false},
      {"/ok", 5, true, 0, 200, 5, false},
      {"/cut", std::nullopt, false, C(HttpRequestCode::ShortResponse), 0, 10, false},
      {"/long", 5, true, C(HttpRequestCode::ResponseTooLarge), 0, 0, true},
      {"/long", 5, false, C(HttpRequestCode::ResponseTooLarge), 0, 0, true},
      {"/short", 5, true, C(HttpRequestCode::ResponseTooLarge), 0, 0, true},
      {"/short", 5, false, 0, 200, 4, false},
      {"/open", 5, false, C(HttpRequestCode::ResponseTooLarge), 0, 0, true},
      {"/open", std::nullopt, false, 0, 200, 20, false},
      {"/openfits", 5, false, 0, 200, 5, false},
      {"/missing", 5, false, 0, 404, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.limit ? " bound " + std::to_string(*c.limit) : "") + (c.exact ? " exact" : ""));
    HeaderHandler handler{UText("app")};
    handler.bodyLimit = c.limit;
    handler.bodyLengthExact = c.exact;
    TransferRequest request = Get(origin, c.path, handler);
    const FileLocation body(folder / "body");
    std::filesystem::remove(folder / "body");
    request.responseFile = &body;
    const TransferOutcome outcome = RunTransfer(request, NewSocket());
    EXPECT_EQ(outcome.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(outcome.status, c.status);
    }
    EXPECT_EQ(ReadFile(folder / "body").size(), c.written);
    EXPECT_EQ(handler.bodyRefused, c.refused);
  }
}

// A server that sends steadily, above any trickle's pace, but never comes to the end holds a
// request no longer than its caller's time limit: the exchange is cut off as timed out, and no
// second pass after the time-out outlives the limit either.
TEST(RequestPaths, ARequestEndsAtItsTimeLimitHoweverSteadilyTheServerSends) {
  Folder folder;
  std::filesystem::create_directories(folder / "relay");
  TestPeer::FakeRelay relay(folder / "relay");
  ASSERT_TRUE(relay.Ready());
  relay.SetScript("{\"routes\": [{\"prefix\": \"/steady\", \"body\": \"\", \"padTo\": 10000000, "
                  "\"bytesPerSecond\": 4000}, {\"prefix\": \"/quick\", \"body\": \"hello\"}]}");
  const std::string base = "http://127.0.0.1:" + std::to_string(relay.HttpPort());
  const struct Case {
    const char* path;
    std::int32_t code;
  } cases[] = {{"/steady", C(HttpRequestCode::SocketTimeout)}, {"/quick", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpConnectionSettings settings;
    HeaderHandler handler{UText("app")};
    handler.timeLimit = std::chrono::milliseconds(2000);
    std::uint32_t status = 0;
    const auto start = Clock::now();
    EXPECT_EQ(HttpGetFile(UText(base + c.path), settings, FileLocation(folder / "body"), handler, status, 60000000,
                          nullptr, nullptr),
              c.code);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LT(elapsed, 2000 + 5000);
    if (c.code != 0) {
      EXPECT_GE(elapsed, 2000);
    }
  }
  std::size_t steady = 0;
  for (const std::string& line : relay.Requests()) steady += line.find("\"path\": \"/steady\"") != std::string::npos;
  EXPECT_EQ(steady, 1u);
}

// A GET whose response asks for the back channel answers the body's receives with arrival
// records; a POST never does, whatever its response asks.
TEST(RequestPaths, BackChannelRunsForAGetThatIsAskedForIt) {
  const std::vector<std::string> pieces = {std::string(1000, 'a'), std::string(300, 'b')};
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1300\r\nx-tvk-sendbackchannel: 1\r\n\r\n";
  for (const HttpMethod kind : {HttpMethod::Get, HttpMethod::Post}) {
    BackChannelOrigin origin(head, pieces);
    {
      HeaderHandler handler{UText("app")};
      TransferRequest request;
      request.kind = kind;
      request.host = "127.0.0.1";
      request.port = origin.Port();
      request.path = "/file";
      request.handler = &handler;
      const TransferOutcome outcome = RunTransfer(request, NewSocket());
      EXPECT_EQ(outcome.code, 0);
      EXPECT_EQ(outcome.status, 200u);
    }
    const std::string back = origin.BackChannel();
    if (kind == HttpMethod::Post) {
      EXPECT_EQ(back, "");
      continue;
    }
    const BackChannelRecords records(back);
    ASSERT_TRUE(records.wellFormed) << back.size();
    EXPECT_TRUE(records.ordered);
    EXPECT_EQ(records.counted, head.size() + 1300);
    EXPECT_EQ(records.lastCount, 300u);
  }
}

}  // namespace
