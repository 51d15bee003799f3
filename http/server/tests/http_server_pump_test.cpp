#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "http/server/tests/file_serving_support.h"
#include "platform/net/socket_errors.h"

namespace {

using ServerTest::RunningServer;
using ServerTest::ServerUnderTest;
using ServerTest::TempFolder;

std::string Shell(const std::string& command, int* status = nullptr) { return TestPeer::Run(command, status); }

// A document root with a file of random bytes and two small texts, and a configuration
// serving it over TLS and plain HTTP on one port.
struct Site {
  Site() {
    ServerTest::PrepareProcess();
    ServerTest::MakeKeyPair(folder, "server", "localhost");
    docs = folder.File("docs");
    ::mkdir(docs.c_str(), 0755);
    Shell("head -c 300000 /dev/urandom > '" + docs + "/file.bin'");
    CryptoTest::WriteAll(docs + "/a.txt", "alpha\n");
    CryptoTest::WriteAll(docs + "/b.txt", "beta\n");
    config.documentRoot = FileLocation(docs);
    config.serveFiles = true;
    config.useCertificate = true;
    config.acceptPlainHTTP = true;
    config.SSLCertificateFilePath = FileLocation(folder.File("server.crt"));
    config.SSLPrivateKeyFilePath = FileLocation(folder.File("server.key"));
    config.maxConnections = 20;
    config.maxRequestLineLength = 4096;
    config.readTimeout = 10000000;
    config.writeTimeout = 10000000;
  }
  // Request log lines go to the folder "log".
  void LogRequests() {
    config.requestLogFolder = FileLocation(folder.File("log"));
    ::mkdir(folder.File("log").c_str(), 0755);
  }
  std::string Url(std::uint16_t port, const char* scheme, const std::string& path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
  }
  TempFolder folder;
  std::string docs;
  HTTPServerConfig config;
};

// Sends the bytes on a python3 socket (from `source`) and prints what comes back until the
// server closes (or 1.5 s of silence).
std::string RawExchange(std::uint16_t port, const std::string& request, const std::string& source = "127.0.0.1") {
  return TestPeer::RunWithStdin(
      "/usr/bin/python3 -c 'import socket,sys\n"
      "s=socket.create_connection((\"127.0.0.1\"," + std::to_string(port) + "), source_address=(\"" + source +
          "\", 0))\n"
      "s.sendall(sys.stdin.buffer.read()); s.settimeout(1.5); got=b\"\"\n"
      "try:\n"
      "  while True:\n"
      "    d=s.recv(65536)\n"
      "    if not d: break\n"
      "    got+=d\n"
      "except socket.timeout: got+=b\"<timeout>\"\n"
      "sys.stdout.buffer.write(got)'",
      request);
}

TEST(HTTPServerPump, FilesAndRangesOverPlainAndTLS) {
  Site site;
  site.LogRequests();
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const std::string file = site.docs + "/file.bin", out = site.folder.File("out"), expected = site.folder.File("exp");
  struct Case {
    const char* scheme;
    const char* range;  // curl -r, or ""
    const char* slice;  // the part of the file expected: a shell command writing it
  };
  const Case cases[] = {
      {"http", "", "cat"},
      {"https", "", "cat"},
      {"https", "100-", "tail -c +101"},
      {"http", "0-99", "head -c 100"},
      {"https", "0-299999", "cat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + c.range);
    int status = -1;
    Shell(std::string("curl -sfk --max-time 20 ") + (*c.range ? std::string("-r ") + c.range + " " : "") + "-o '" +
              out + "' " + site.Url(under.port, c.scheme, "/file.bin") + " && " + c.slice + " '" + file + "' > '" +
              expected + "' && cmp -s '" + out + "' '" + expected + "'",
          &status);
    EXPECT_EQ(status, 0);
  }
  // python3 http.client, plain.
  const std::string python = Shell(
      "/usr/bin/python3 -c 'import http.client\n"
      "c=http.client.HTTPConnection(\"127.0.0.1\"," + std::to_string(under.port) + ", timeout=10)\n"
      "c.request(\"GET\",\"/file.bin\",headers={\"Range\":\"bytes=10-19\"}); r=c.getresponse(); b=r.read()\n"
      "print(r.status, r.getheader(\"Content-Range\"), len(b))'");
  EXPECT_EQ(python, "206 bytes 10-19/300000 10\n");
  // openssl s_client over TLS.
  const std::string sclient = Shell("printf 'GET /a.txt HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n' | "
                                    "timeout 15 openssl s_client -connect 127.0.0.1:" + std::to_string(under.port) +
                                    " -quiet 2>/dev/null");
  EXPECT_TRUE(sclient.starts_with("HTTP/1.1 200 OK\r\n")) << sclient;
  EXPECT_TRUE(sclient.ends_with("\r\n\r\nalpha\n")) << sclient;
  running.Stop();
  EXPECT_EQ(running.Failure(), "");
  const std::string log = Shell("cat '" + site.folder.File("log") + "'/*.log");
  EXPECT_NE(log.find(" -- 127.0.0.1 GET /file.bin\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" -- 127.0.0.1 GET /a.txt\n"), std::string::npos) << log;
  EXPECT_TRUE(under.logger.HasContaining("M: HTTPS server on port " + std::to_string(under.port) +
                                         " uses the following TLS ciphers: TLS_AES_256_GCM_SHA384"));
}

TEST(HTTPServerPump, KeepAliveReusesTheConnectionUntilAPost) {
  Site site;
  site.config.useKeepAlive = true;
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const std::string two = site.Url(under.port, "http", "/a.txt") + " " + site.Url(under.port, "http", "/b.txt");
  const std::string gets = Shell("curl -sv --max-time 10 " + two + " 2>&1");
  EXPECT_NE(gets.find("Re-using existing connection"), std::string::npos) << gets;
  EXPECT_NE(gets.find("alpha\n"), std::string::npos);
  EXPECT_NE(gets.find("beta\n"), std::string::npos);
  const std::string tls = Shell("curl -skv --max-time 10 " + site.Url(under.port, "https", "/a.txt") + " " +
                                site.Url(under.port, "https", "/b.txt") + " 2>&1");
  EXPECT_NE(tls.find("Re-using existing connection"), std::string::npos) << tls;
  // After a POST the server closes: curl may still try the old connection when the close has
  // not reached it yet, and then retries on a new one, so the server's count below decides.
  const std::string posts = Shell("curl -sv --max-time 10 -d x " + two + " 2>&1");
  const std::string refused = "< HTTP/1.1 405 Method Not Allowed";
  const std::size_t first = posts.find(refused);
  ASSERT_NE(first, std::string::npos) << posts;
  EXPECT_NE(posts.find(refused, first + 1), std::string::npos) << posts;
  running.Stop();
  // One connection for each pair of GETs, one for each POST.
  EXPECT_EQ(under.server->MetricCells().acceptedSockets.Value(), 4u);
  EXPECT_EQ(under.server->MetricCells().handledRequests.Value(), 6u);
}

TEST(HTTPServerPump, ClientsBeyondTheLimitWaitInTheListenQueue) {
  Site site;
  site.config.maxConnections = 1;
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const int idle = ServerTest::ConnectLoopback(under.port);
  for (int i = 0; i < 500 && under.server->MetricCells().acceptedSockets.Value() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int waiting = ServerTest::ConnectLoopback(under.port);
  ASSERT_GE(waiting, 0);
  const std::string request = "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(waiting, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  EXPECT_FALSE(WaitUntilReadable(waiting, 300000));
  EXPECT_EQ(under.server->MetricCells().acceptedSockets.Value(), 1u);
  ::close(idle);
  std::string answer;
  char buffer[4096];
  while (WaitUntilReadable(waiting, 5000000)) {
    const ssize_t n = ::recv(waiting, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(waiting);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("alpha\n"));
  running.Stop();
  EXPECT_TRUE(under.logger.Has("M: Connection closed by remote host -- 127.0.0.1"));
}

TEST(HTTPServerPump, URLWithoutPathIsAnswered404AndNotLogged) {
  Site site;
  site.LogRequests();
  ServerUnderTest under(site.config);
  RunningServer running(under);
  for (const char* target : {"?x=1", "http://127.0.0.1"}) {
    SCOPED_TRACE(target);
    const std::string answer = RawExchange(under.port, std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 Not Found\r\n")) << answer;
  }
  EXPECT_EQ(Shell("ls '" + site.folder.File("log") + "'"), "");
  EXPECT_TRUE(RawExchange(under.port, "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
  EXPECT_NE(Shell("ls '" + site.folder.File("log") + "'"), "");
  // Malformed requests get the error page of their status.
  EXPECT_TRUE(RawExchange(under.port, "HEAD /a.txt HTTP/1.1\r\nHost: x\r\n\r\n").starts_with("HTTP/1.1 501"));
  EXPECT_TRUE(RawExchange(under.port, "GET /a.txt\r\nHost: x\r\n\r\n").starts_with("HTTP/1.1 400"));
  running.Stop();
  EXPECT_FALSE(under.logger.HasContaining("?x=1 - 127.0.0.1"));
  EXPECT_TRUE(under.logger.Has("M: /a.txt - 127.0.0.1"));
}

// A target whose authority has no valid port is still answered, and its log lines keep none
// of its query.
TEST(HTTPServerPump, ATargetWithABadPortIsAnsweredAndLoggedWithoutItsQuery) {
  Site site;
  site.LogRequests();
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const std::string answer =
      RawExchange(under.port, "GET //127.0.0.1:99999/a.txt?password=s&a=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 ")) << answer;
  running.Stop();
  EXPECT_TRUE(under.logger.Has("M: //127.0.0.1:99999/a.txt?XXXXX - 127.0.0.1"));
  const std::string logged = Shell("cat '" + site.folder.File("log") + "'/*");
  EXPECT_NE(logged.find(" GET //127.0.0.1:99999/a.txt?XXXXX\n"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("password=s"), std::string::npos) << logged;
}

// A client that sends its head a byte every 200 ms is cut off once the read timeout has passed
// since it connected, though no gap between its bytes comes near the timeout.
TEST(HTTPServerPump, AHeadTrickledInIsCutAtTheReadTimeout) {
  Site site;
  site.config.readTimeout = 1000000;
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const std::string outcome = Shell(
      "/usr/bin/python3 -c 'import socket,time\n"
      "s=socket.create_connection((\"127.0.0.1\"," + std::to_string(under.port) + "))\n"
      "start=time.monotonic(); head=b\"GET /a.txt HTTP/1.1\\r\\nX-Slow: \"+b\"s\"*200\n"
      "closed=\"open\"\n"
      "try:\n"
      "  for b in head:\n"
      "    s.send(bytes([b])); time.sleep(0.2)\n"
      "    if time.monotonic()-start>20: break\n"
      "except OSError: closed=\"closed\"\n"
      "elapsed=time.monotonic()-start\n"
      "print(closed, 0.9<=elapsed<15)'");
  EXPECT_EQ(outcome, "closed True\n");
  running.Stop();
  EXPECT_TRUE(under.logger.Has("M: Closing HTTP connection on 127.0.0.1"));
}

// Connections that never start TLS nor send a request: only so many are held at once, in all;
// while those held are young a further one is closed as it comes, and once they have had a
// second a newcomer from the same address takes the place of the oldest and is served. Those
// held are closed at the first-request time-out, well before the read timeout.
TEST(HTTPServerPump, SilentNewConnectionsAreCappedInAllAndGiveWayToNewcomers) {
  Site site;
  site.config.readTimeout = 30000000;
  site.config.firstRequestTimeout = 4000000;
  site.config.maxNewConnections = 3;
  ServerUnderTest under(site.config);
  RunningServer running(under);
  std::vector<int> silent;
  for (int i = 0; i < 5; ++i) silent.push_back(ServerTest::ConnectLoopback(under.port));
  const auto start = std::chrono::steady_clock::now();
  // The fourth and fifth are closed at once: their reads see the end.
  for (std::size_t i = 0; i < silent.size(); ++i) {
    ASSERT_GE(silent[i], 0);
    const bool closed = WaitUntilReadable(silent[i], i < 3 ? 300000 : 5000000);
    EXPECT_EQ(closed, i >= 3) << i;
  }
  // A client at the same address, a second on, is served in the oldest one's place.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(1200));
  EXPECT_TRUE(RawExchange(under.port, "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
  EXPECT_TRUE(WaitUntilReadable(silent[0], 1000000));
  EXPECT_FALSE(WaitUntilReadable(silent[1], 0));
  // The others end at their deadline.
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(WaitUntilReadable(silent[i], 10000000)) << i;
    char byte;
    EXPECT_EQ(::recv(silent[i], &byte, 1, 0), 0) << i;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  for (const int descriptor : silent) ::close(descriptor);
  running.Stop();
  EXPECT_TRUE(under.logger.Has("M: Closing HTTP connection on 127.0.0.1"));
}

namespace {

// What comes back on `descriptor` until `until` has come, the server closes, or `microseconds`
// pass without a byte.
std::string ReadAnswer(int descriptor, const std::string& until, std::int64_t microseconds = 5000000) {
  std::string answer;
  char buffer[4096];
  while (answer.find(until) == std::string::npos && WaitUntilReadable(descriptor, microseconds)) {
    const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

bool Send(int descriptor, const std::string& bytes) {
  return ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void WaitForAccepted(const ServerUnderTest& under, std::uint64_t count) {
  for (int i = 0; i < 500 && under.server->MetricCells().acceptedSockets.Value() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(under.server->MetricCells().acceptedSockets.Value(), count);
}

}  // namespace

// Three places held by connections that never speak, and a newcomer from another address. When
// one address holds them all, it is served at once, in the place of that address's oldest,
// though all are young. When each is another address's, it is neither accepted nor closed but
// waits in the listen queue, and is served once the oldest has had its second and gives way.
TEST(HTTPServerPump, ANewcomerTakesThePlaceOfTheAddressHoldingMostOrWaitsInTheListenQueue) {
  const struct {
    std::vector<const char*> silent;
    bool waits;
  } cases[] = {
      {{"127.0.0.2", "127.0.0.2", "127.0.0.2"}, false},
      {{"127.0.0.2", "127.0.0.3", "127.0.0.4"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waits ? "one address each" : "one address");
    Site site;
    site.config.readTimeout = 30000000;
    site.config.firstRequestTimeout = 20000000;
    site.config.maxNewConnections = 3;
    ServerUnderTest under(site.config);
    RunningServer running(under);
    std::vector<int> silent;
    for (const char* source : c.silent) silent.push_back(ServerTest::ConnectLoopback(under.port, source));
    ASSERT_NO_FATAL_FAILURE(WaitForAccepted(under, 3));
    const auto start = std::chrono::steady_clock::now();
    const int newcomer = ServerTest::ConnectLoopback(under.port, "127.0.0.5");
    ASSERT_TRUE(Send(newcomer, "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    if (c.waits) {
      EXPECT_FALSE(WaitUntilReadable(newcomer, 300000));
      EXPECT_EQ(under.server->MetricCells().acceptedSockets.Value(), 3u);
    }
    const std::string answer = ReadAnswer(newcomer, "alpha\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.waits)
      EXPECT_GE(took, std::chrono::milliseconds(700));
    else
      EXPECT_LT(took, std::chrono::milliseconds(900));
    // The oldest gave way; the others are held.
    EXPECT_TRUE(WaitUntilReadable(silent[0], 1000000));
    EXPECT_FALSE(WaitUntilReadable(silent[1], 0));
    EXPECT_FALSE(WaitUntilReadable(silent[2], 0));
    ::close(newcomer);
    for (const int descriptor : silent) ::close(descriptor);
    running.Stop();
  }
}

// Peers at one address hold no more connections than their share, whether their responses are
// under way or they wait, kept alive, for the next: a further request from that address is
// answered 503 and its connection closed, while one from another address is served.
TEST(HTTPServerPump, OneAddressHoldsNoMoreConnectionsThanItsShare) {
  Site site;
  site.config.maxConnectionsPerAddress = 2;
  site.config.useKeepAlive = true;
  Shell("head -c 24000000 /dev/urandom > '" + site.docs + "/big.bin'");
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const std::string small = "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> held;
  // Two that do not read a large response, two kept alive after a small one.
  for (const char* source : {"127.0.0.2", "127.0.0.2"}) {
    held.push_back(ServerTest::ConnectLoopback(under.port, source));
    ASSERT_TRUE(Send(held.back(), "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(ReadAnswer(held.back(), "\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
  }
  for (const char* source : {"127.0.0.4", "127.0.0.4"}) {
    held.push_back(ServerTest::ConnectLoopback(under.port, source));
    ASSERT_TRUE(Send(held.back(), small));
    EXPECT_TRUE(ReadAnswer(held.back(), "alpha\n").starts_with("HTTP/1.1 200 OK"));
  }
  for (const char* source : {"127.0.0.2", "127.0.0.4"}) {
    SCOPED_TRACE(source);
    const int further = ServerTest::ConnectLoopback(under.port, source);
    ASSERT_TRUE(Send(further, small));
    const std::string refused = ReadAnswer(further, "\n\n\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
    char byte;
    EXPECT_TRUE(WaitUntilReadable(further, 1000000));
    EXPECT_EQ(::recv(further, &byte, 1, MSG_DONTWAIT), 0);
    ::close(further);
  }
  // A kept-alive connection asks again in its own place; another address is served.
  ASSERT_TRUE(Send(held[3], small));
  EXPECT_TRUE(ReadAnswer(held[3], "alpha\n").starts_with("HTTP/1.1 200 OK"));
  const int other = ServerTest::ConnectLoopback(under.port, "127.0.0.3");
  ASSERT_TRUE(Send(other, small));
  EXPECT_TRUE(ReadAnswer(other, "alpha\n").starts_with("HTTP/1.1 200 OK"));
  ::close(other);
  for (const int descriptor : held) ::close(descriptor);
  running.Stop();
  EXPECT_TRUE(under.logger.Has("M: Too many connections from 127.0.0.2"));
}

// A head whose lines end in bare line feeds is answered as soon as its blank line has come.
TEST(HTTPServerPump, AHeadEndingInBareLineFeedsIsAnsweredAtOnce) {
  Site site;
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const struct {
    const char* head;
    const char* status;
  } cases[] = {
      {"GET /a.txt HTTP/1.0\nHost: x\n\n", "HTTP/1.1 200 OK"},
      {"GET /a.txt HTTP/1.0\n\n", "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const auto start = std::chrono::steady_clock::now();
    const int client = ServerTest::ConnectLoopback(under.port);
    ASSERT_TRUE(Send(client, c.head));
    // The server ends the connection with its answer; nothing waits for another byte.
    const std::string answer = ReadAnswer(client, "<never>", 3000000);
    EXPECT_TRUE(answer.starts_with(c.status)) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ::close(client);
  }
  running.Stop();
}

// A client that takes the start of its response at speed, then a few bytes at a time, loses
// the connection at the end of the first window below the minimum rate, long before the write
// timeout and long before its average since the start falls below that rate; a client that
// reads is served whole meanwhile.
TEST(HTTPServerPump, AResponseReadTooSlowlyIsEndedAtTheFirstSlowWindow) {
  Site site;
  site.config.writeTimeout = 60000000;
  site.config.minimumWriteRate = 200000;
  site.config.writeRateGrace = 2000000;
  site.config.useKeepAlive = true;
  Shell("head -c 24000000 /dev/urandom > '" + site.docs + "/big.bin'");
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const auto start = std::chrono::steady_clock::now();
  // 4 MB at once: on average above the rate for 20 s.
  std::thread slow([&] {
    Shell("/usr/bin/python3 -c 'import socket,time\n"
          "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)\n"
          "s.connect((\"127.0.0.1\"," + std::to_string(under.port) + "))\n"
          "s.sendall(b\"GET /big.bin HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n\")\n"
          "got=0\n"
          "while got<4000000: got+=len(s.recv(65536))\n"
          "start=time.monotonic()\n"
          "while time.monotonic()-start<15 and s.recv(100): time.sleep(0.05)'");
  });
  const std::string line = "M: Response to 127.0.0.1 too slow, ";
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(12)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = under.logger.HasContaining(line);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(ended);
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  EXPECT_TRUE(under.logger.HasContaining(" bytes in 2 s"));
  int status = -1;
  Shell("curl -sf --max-time 20 -o /dev/null " + site.Url(under.port, "http", "/big.bin"), &status);
  EXPECT_EQ(status, 0);
  slow.join();
  running.Stop();
}

// A kept-alive response that ends short of what its head announced (the client stopped reading
// past the write timeout, or the file shrank while it was sent) ends its connection, so that the
// client learns it at once; a response whose writes failed is not read for a next request.
TEST(HTTPServerPump, AResponseEndedShortClosesItsConnection) {
  Site site;
  site.config.useKeepAlive = true;
  site.config.writeTimeout = 2000000;
  site.config.readTimeout = 30000000;
  const std::string big = site.docs + "/big.bin";
  struct Case {
    const char* name;
    const char* afterRequest;  // python run once the request is sent, before the client reads on
  };
  const Case cases[] = {
      {"stops reading", "time.sleep(4)\n"},
      {"file shrinks", "while got<1000000: got+=len(s.recv(65536))\nos.truncate(path, 2000000)\n"},
      {"resets", "while got<1000000: got+=len(s.recv(65536))\n"
                 "s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack(\"ii\", 1, 0)); s.close()\n"
                 "print(\"reset\"); sys.exit(0)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("head -c 24000000 /dev/urandom > '" + big + "'");
    ServerUnderTest under(site.config);
    RunningServer running(under);
    const std::string outcome = Shell(
        "/usr/bin/python3 -c 'import os,socket,struct,sys,time\n"
        "path=sys.argv[1]; got=0\n"
        "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)\n"
        "s.connect((\"127.0.0.1\"," + std::to_string(under.port) + "))\n"
        "s.sendall(b\"GET /big.bin HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n\")\n" + c.afterRequest +
        "s.settimeout(8)\n"
        "try:\n"
        "  while s.recv(65536): pass\n"
        "  print(\"closed\")\n"
        "except socket.timeout: print(\"open\")' '" + big + "'");
    const bool reset = std::string(c.name) == "resets";
    EXPECT_EQ(outcome, reset ? "reset\n" : "closed\n");
    if (reset) {
      const std::string failed = "M: PumpSockets write error with client 127.0.0.1";
      for (int i = 0; i < 500 && !under.logger.HasContaining(failed); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(under.logger.HasContaining(failed));
      // Some passes for a socket left open to be read again.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    running.Stop();
    EXPECT_FALSE(under.logger.HasContaining("Connection closed by remote host"));
    EXPECT_FALSE(under.logger.HasContaining("PumpSockets read error with client"));
  }
}

class VerdictServer : public HTTPServer {
 public:
  using HTTPServer::HTTPServer;
  std::atomic<int> verdict{2};
  std::atomic<int> intercepted{0};

  ConnectionVerdict AuthorizeConnection(HTTPRequestParameters&, HTTPRequestHandler*) override {
    return static_cast<ConnectionVerdict>(verdict.load());
  }
  bool InterceptRequest(HTTPRequestParameters& request, bool&) override {
    if (request.url != "/intercept") return false;
    ++intercepted;
    return true;
  }
};

class TextHandler : public HTTPRequestHandler {
 public:
  TextHandler() : HTTPRequestHandler({"/handled"}) {}
  void Handle(const std::shared_ptr<HTTPRequestParameters>& request, ResponseWriters& writers, const bool&,
              const HTTPServerConfig&, WorkerList&) override {
    writers.Respond(request, TextResponse("handled"));
  }
  std::string Route() const override { return "/handled"; }
};

TEST(HTTPServerPump, VerdictsDecideTheAnswer) {
  Site site;
  VerdictServer* verdicts = nullptr;
  ServerUnderTest under(site.config, [&](HTTPServerConfig& c, HTTPRouteTable& r, Event& s, ListeningSockets* l) {
    auto made = std::make_unique<VerdictServer>(c, r, s, l);
    verdicts = made.get();
    return std::unique_ptr<HTTPServer>(std::move(made));
  });
  under.routes.AddHandler(std::make_unique<TextHandler>());
  RunningServer running(under);
  const std::string port = std::to_string(under.port);
  struct Case {
    int verdict;
    const char* path;
    const char* agent;  // null: no User-Agent
    const char* outcome;
  };
  const std::string redirect = "301 https://127.0.0.1:" + port + "/a.txt";
  const Case cases[] = {
      {2, "/a.txt", nullptr, "200 alpha\n"},
      {2, "/handled", nullptr, "200 handled"},
      {1, "/a.txt", nullptr, "403"},
      {1, "/handled", nullptr, "403"},
      {0, "/a.txt", "Agent (Vantor Client 9.5.10)", "403"},
      {0, "/a.txt", "Mozilla/5.0 (TVKRelay 10.0.7.52)", redirect.c_str()},
      {0, "/a.txt", "Vantor 10.0.7.0", redirect.c_str()},
      {0, "/a.txt", "curl/7.88.1", redirect.c_str()},
      {0, "/a.txt", nullptr, redirect.c_str()},
      {3, "/a.txt", nullptr, "timeout"},
      {2, "/intercept", nullptr, "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.verdict) + " " + c.path + " " + (c.agent ? c.agent : ""));
    verdicts->verdict = c.verdict;
    const std::string agent = c.agent ? std::string(",\"User-Agent\":\"") + c.agent + "\"" : "";
    const std::string got = Shell(
        "/usr/bin/python3 -c 'import http.client,socket\n"
        "c=http.client.HTTPConnection(\"127.0.0.1\"," + port + ", timeout=0.5)\n"
        "c.putrequest(\"GET\",\"" + c.path + "\",skip_accept_encoding=True)\n"
        "h={\"X\":\"1\"" + agent + "}\n"
        "[c.putheader(k,v) for k,v in h.items()]\n"
        "c.endheaders()\n"
        "try:\n"
        "  r=c.getresponse(); b=r.read().decode()\n"
        "  print(r.status, (r.getheader(\"Location\") if r.status==301 else b if r.status==200 else \"\").strip(\" \"), end=\"\")\n"
        "except socket.timeout: print(\"timeout\", end=\"\")\n"
        "except http.client.RemoteDisconnected: print(\"closed\", end=\"\")'");
    std::string expected = c.outcome;
    if (expected == "403") expected = "403 ";
    EXPECT_EQ(got, expected);
  }
  running.Stop();
  EXPECT_EQ(verdicts->intercepted.load(), 1);
}

// A connection refused once is closed with its 403, kept alive or not: it does not stay held
// for the read timeout; an accepted one is kept.
TEST(HTTPServerPump, ARefusedConnectionIsClosedWithItsAnswer) {
  Site site;
  site.config.useKeepAlive = true;
  VerdictServer* verdicts = nullptr;
  ServerUnderTest under(site.config, [&](HTTPServerConfig& c, HTTPRouteTable& r, Event& s, ListeningSockets* l) {
    auto made = std::make_unique<VerdictServer>(c, r, s, l);
    verdicts = made.get();
    return std::unique_ptr<HTTPServer>(std::move(made));
  });
  RunningServer running(under);
  const std::string request = "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n";
  verdicts->verdict = static_cast<int>(ConnectionVerdict::Rejected);
  const std::string refused = RawExchange(under.port, request);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 403")) << refused;
  EXPECT_FALSE(refused.ends_with("<timeout>")) << refused;
  verdicts->verdict = static_cast<int>(ConnectionVerdict::Accepted);
  const std::string accepted = RawExchange(under.port, request);
  EXPECT_TRUE(accepted.starts_with("HTTP/1.1 200 OK")) << accepted;
  EXPECT_TRUE(accepted.ends_with("alpha\n<timeout>")) << accepted;
  running.Stop();
}

// Clients that send ever new content types add label series only up to the bound; the requests
// beyond it are still counted, under their method and route alone.
TEST(HTTPServerPump, ContentTypesAddABoundedNumberOfSeries) {
  Site site;
  site.config.useKeepAlive = true;
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const int requests = static_cast<int>(kMostContentTypeSeries) + 40;
  const std::string answered = Shell(
      "/usr/bin/python3 -c 'import http.client\n"
      "c=http.client.HTTPConnection(\"127.0.0.1\"," + std::to_string(under.port) + ", timeout=10); ok=0\n"
      "for i in range(" + std::to_string(requests) + "):\n"
      "  c.request(\"GET\",\"/a.txt\",headers={\"Content-Type\":\"x/%d\" % i}); r=c.getresponse()\n"
      "  ok+=r.read()==b\"alpha\\n\"\n"
      "print(ok)'");
  EXPECT_EQ(answered, std::to_string(requests) + "\n");
  running.Stop();
  for (const HistogramFamily* family :
       {&under.server->MetricCells().requestParsingTime, &under.server->MetricCells().handlersProcessingTime}) {
    SCOPED_TRACE(std::string(family->Name().View()));
    EXPECT_LE(family->Metrics().size(), kMostContentTypeSeries + 1);
    EXPECT_TRUE(family->Metrics().contains("method=\"GET\",route=\"/generic_file_request\""));
  }
  std::uint64_t observed = 0;
  for (const auto& [labels, histogram] : under.server->MetricCells().requestParsingTime.Metrics())
    observed += histogram->Collect().count;
  EXPECT_EQ(observed, static_cast<std::uint64_t>(requests));
}

TEST(HTTPServerPump, MetricsReadBackByAPrometheusParser) {
  Site site;
  ServerUnderTest under(site.config);
  RunningServer running(under);
  const std::string url = site.Url(under.port, "http", "/a.txt");
  Shell("curl -s --max-time 10 " + url + " -o /dev/null");
  Shell("curl -s --max-time 10 -H 'Content-Type: a\"b\\c\",x=\"y' " + url + " -o /dev/null");
  Shell("curl -s --max-time 10 -H 'Content-Type:' -d '' " + url + " -o /dev/null");
  running.Stop();
  class Collect : public UTextReceiver<UTF8> {
   public:
    std::string text;
    void Begin(const UTF8&) override {}
    void Receive(UText piece) override { text.append(piece.View()); }
    void End() override {}
  } collect;
  under.server->WriteMetrics(collect);
  const std::string samples = TestPeer::RunWithStdin(
      "/usr/bin/python3 -c 'import sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "for f in text_string_to_metric_families(sys.stdin.read()):\n"
      "  for s in f.samples:\n"
      "    if s.name.endswith(\"_bucket\") or s.name.endswith(\"_sum\") or s.name.endswith(\"_created\"): continue\n"
      "    print(s.name, sorted(s.labels.items()), s.value)'",
      collect.text);
  const char* expected[] = {
      "vantor_http_server_handled_requests_count_total [] 3.0",
      "vantor_http_server_accepted_sockets_count_total [] 3.0",
      "vantor_http_server_active_connections [] 0.0",
      "vantor_http_server_request_parsing_time_count [('method', 'GET'), ('route', '/generic_file_request')] 1.0",
      "vantor_http_server_request_parsing_time_count [('contentType', 'a\"b\\\\c\",x=\"y'), ('method', 'GET'), "
      "('route', '/generic_file_request')] 1.0",
      "vantor_http_server_request_parsing_time_count [('method', 'POST'), ('route', '/generic_file_request')] 1.0",
      "vantor_http_server_handlers_processing_time_count [('method', 'GET'), ('route', '/generic_file_request')] 1.0",
  };
  for (const char* line : expected) EXPECT_NE(samples.find(std::string(line) + "\n"), std::string::npos) << line;
  EXPECT_NE(collect.text.find("# HELP vantor_http_server_request_parsing_time Accept times per HTTP Server route\n"),
            std::string::npos);

  // Another server keeps its own registry.
  Site another;
  ServerUnderTest second(another.config);
  EXPECT_EQ(second.server->MetricCells().handledRequests.Value(), 0u);
}

// The server of the flood runs on the child's only thread: it lowers its descriptor limit
// once the first client has been answered (so every part has run once), lets the flood start,
// and stops when the flood has reported.
class FloodServer : public HTTPServer {
 public:
  using HTTPServer::HTTPServer;
  FILE* warmUp = nullptr;
  FILE* flood = nullptr;
  std::string ready, go, failure;
  struct rlimit original {};
  int phase = 0;

  void OnPumpPass() override {
    if (phase == 0 && WaitUntilReadable(::fileno(warmUp), 0)) {
      ::getrlimit(RLIMIT_NOFILE, &original);
      int highest = 0;
      for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) highest = fd;
      // Every free number below goes too (the child ends with them).
      for (int fd; (fd = ::dup(0)) != -1 && fd < highest;) {
      }
      for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) highest = fd;
      // Room for one connection at a time.
      const std::string limit = std::to_string(highest + 2);
      int status = -1;
      Shell("prlimit --pid " + std::to_string(::getpid()) + " --nofile=" + limit + ":" +
                std::to_string(original.rlim_max),
            &status);
      if (status != 0) failure = "prlimit failed";
      ::rename(ready.c_str(), go.c_str());
      phase = 1;
    } else if (phase == 1 && WaitUntilReadable(::fileno(flood), 0)) {
      ::setrlimit(RLIMIT_NOFILE, &original);
      StopEvent().Set();
      phase = 2;
    }
  }
};

// With hardly any descriptors left, accept fails until answered connections go: the server
// pauses its listeners instead of spinning, logs the shortage once per run of failures, and
// answers every client in the end.
TEST(HTTPServerPump, AcceptFloodUnderADescriptorLimit) {
  Site site;
  site.config.useCertificate = false;
  site.config.acceptPlainHTTP = false;
  site.config.serveFiles = false;
  const std::string report = CryptoTest::InChild([&] {
    FloodServer* flooded = nullptr;
    ServerUnderTest under(site.config, [&](HTTPServerConfig& c, HTTPRouteTable& r, Event& s, ListeningSockets* l) {
      auto made = std::make_unique<FloodServer>(c, r, s, l);
      flooded = made.get();
      return std::unique_ptr<HTTPServer>(std::move(made));
    });
    const std::string port = std::to_string(under.port);
    flooded->ready = site.folder.File("ready");
    flooded->go = site.folder.File("go");
    CryptoTest::WriteAll(flooded->ready, "");
    // The clients start once "ready" is renamed "go": a rename needs no descriptor.
    flooded->flood = ::popen(("/usr/bin/python3 -c 'import socket,time,os\n"
                              "while not os.path.exists(\"" + flooded->go + "\"): time.sleep(0.01)\n"
                              "ss=[socket.create_connection((\"127.0.0.1\"," + port + ")) for i in range(12)]\n"
                              "for s in ss: s.sendall(b\"GET /a HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n\"); s.settimeout(20)\n"
                              "ok=0\n"
                              "for s in ss:\n"
                              "  got=b\"\"\n"
                              "  while True:\n"
                              "    d=s.recv(4096)\n"
                              "    if not d: break\n"
                              "    got+=d\n"
                              "  ok+=got.startswith(b\"HTTP/1.1 501\")\n"
                              "print(ok)'")
                                 .c_str(),
                             "r");
    flooded->warmUp = ::popen(("/usr/bin/python3 -c 'import socket\n"
                               "s=socket.create_connection((\"127.0.0.1\"," + port + "))\n"
                               "s.sendall(b\"GET /a HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n\"); print(s.recv(12))'")
                                  .c_str(),
                              "r");
    if (!flooded->flood || !flooded->warmUp) return std::string("no client");
    try {
      throw SocketFileLimit();
    } catch (...) {
      DescribeCurrentException();
    }
    flooded->Run();
    char answered[32] = {};
    const bool read = std::fgets(answered, sizeof answered, flooded->flood) != nullptr;
    ::pclose(flooded->flood);
    ::pclose(flooded->warmUp);
    int acceptErrors = 0;
    for (const std::string& line : under.logger.Lines())
      if (line.starts_with("E: PumpSockets accept error: ")) ++acceptErrors;
    return flooded->failure + std::string(read ? answered : "none\n") + "accepted " +
           std::to_string(under.server->MetricCells().acceptedSockets.Value()) + " errors<=clients " +
           (acceptErrors >= 1 && acceptErrors <= 12 ? "yes" : std::to_string(acceptErrors));
  });
  EXPECT_EQ(report, "12\naccepted 13 errors<=clients yes");
}

}  // namespace
