/*
 * Runs the response writers against real loopback connections and checks the bytes, timing and
 * notices that come out. A test that sends a response reads a request to its end, through Exchange
 * or by the same steps inline, then hands it to Respond and calls Pump, which alternates waiting
 * on sockets with writing. The clock is passed in as a function, and Pump stores its reading in
 * the test's now. Where that function returns now itself, time stands still until the test moves
 * it; the pacing, TLS and download tests use the steady clock.
 */
#include "http/server/writing_connections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "http/client/download_exchange.h"
#include "http/server/tests/server_test_support.h"

namespace {

using ServerTest::RecordingLogger;

// Shares come from 100 * 1024 = 102400 bytes a second split between the connections: 4 give 25600,
// and 0 counts as 1. A million connections would divide down to 0, which stands for no limit, so
// the share is held at 1; only a setting of 0 gives a total of 0.
TEST(ResponseWriters, SharesAndClientRates) {
  HTTPServerConfig config;
  config.throttleKBPS = 100;
  config.dynamicFraction = 0.8;
  EXPECT_EQ(ShareRates(config, 4).total, 25600u);
  EXPECT_EQ(ShareRates(config, 0).total, 102400u);
  EXPECT_EQ(ShareRates(config, 1000000).total, 1u);
  EXPECT_DOUBLE_EQ(ShareRates(config, 2).fraction, 0.4);
  config.throttleKBPS = 0;
  EXPECT_EQ(ShareRates(config, 4).total, 0u);

  struct Case {
    const char* name;
    ServerRateShares shares;
    bool loopback;
    std::uint64_t rate;
    std::string group;
    std::size_t groupCount;
    std::uint8_t percentage;
    bool backChannel;
    std::uint64_t total;
    double fraction;
  };
  // Limits combine by taking the tighter one, where 0 means none was set. A group's rate is
  // divided by its members, 1000 / 3 = 333, and 1000 / 2000 is raised from 0 to 1; group h is
  // absent from the counts passed below, so its rate stays whole. Loopback drops the server's 500
  // but not the client's own 700. For the fraction, 50 percent beats 0.8 while 90 percent does
  // not, and with neither given it is 1.
  const Case cases[] = {
      {"group of 3", {0, 0, 0, 0}, false, 1000, "g", 3, 0, false, 333, 1},
      {"group of 2000", {0, 0, 0, 0}, false, 1000, "g", 2000, 0, false, 1, 1},
      {"group not counted", {0, 0, 0, 0}, false, 1000, "h", 3, 0, false, 1000, 1},
      {"share tighter than the request", {500, 0, 0, 0}, false, 1000, "", 0, 0, false, 500, 1},
      {"loopback has no total", {500, 0, 0, 0}, true, 0, "", 0, 0, false, 0, 1},
      {"loopback keeps its own rate", {500, 0, 0, 0}, true, 700, "", 0, 0, false, 700, 1},
      {"percentage 50 against 0.8", {0, 0, 0, 0.8}, false, 0, "", 0, 50, true, 0, 0.5},
      {"percentage 0 keeps 0.8", {0, 0, 0, 0.8}, false, 0, "", 0, 0, true, 0, 0.8},
      {"percentage 90 against 0.8", {0, 0, 0, 0.8}, false, 0, "", 0, 90, true, 0, 0.8},
      {"no fraction at all is 1", {0, 0, 0, 0}, false, 0, "", 0, 0, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThrottleRequest request;
    request.downloadBytesPerSecond = c.rate;
    request.group = c.group;
    request.dynamic.percentage = c.percentage;
    request.dynamic.enabled = c.backChannel;
    const ConnectionRates rates = RatesFor(c.shares, c.loopback, request, c.backChannel, {{"g", c.groupCount}});
    EXPECT_EQ(rates.dynamic, c.backChannel);
    EXPECT_EQ(rates.total, c.total);
    EXPECT_DOUBLE_EQ(rates.fraction, c.fraction);
  }
  ThrottleRequest request;
  request.dynamic.maximumBytesPerSecond = 300;
  request.dynamic.minimumBytesPerSecond = 900;
  // The second and third shares are the server's maximum and minimum. Both bounds take the lower
  // value: 300 out of 500 and 300, and 100 out of 100 and 900.
  const ConnectionRates rates = RatesFor({0, 500, 100, 0}, false, request, true, {});
  EXPECT_EQ(rates.maximum, 300u);
  EXPECT_EQ(rates.minimum, 100u);
}

// An accepted plain connection whose client end the test holds; the request is read from it.
struct Exchange {
  // The listener is seen readable before AcceptConnection, so accepting finds the client's
  // connection waiting. The request is read in at most 500 turns, so one that never completes
  // fails the check instead of hanging the test.
  explicit Exchange(const std::string& requestText) {
    listening.acceptPlainHTTP = true;
    loopback.emplace(listening);
    client = ServerTest::ConnectLoopback(loopback->port);
    EXPECT_TRUE(WaitUntilReadable(loopback->listener.descriptor, 5000000));
    config.maxRequestLineLength = 1000;
    reading.emplace(AcceptConnection(loopback->listener, SharedSSLContext()), config, logger, 0, UText());
    EXPECT_EQ(::send(client, requestText.data(), requestText.size(), 0), static_cast<ssize_t>(requestText.size()));
    for (int i = 0; i < 500 && !reading->IsFinished(); ++i) {
      WaitUntilReadable(reading->Request()->socket.Descriptor(), 10000);
      reading->ReadAvailable(0);
    }
    EXPECT_TRUE(reading->IsFinished());
  }
  ~Exchange() { ::close(client); }
  // Reads what the server sent until the server closes or `bytes` have come.
  std::string ClientReads(std::size_t bytes, const std::string& ending = std::string()) {
    std::string got;
    char buffer[4096];
    // Whole chunks are appended, so the result can run past bytes. With SIZE_MAX only the ending,
    // a close or a wait that runs out stops the loop, and what came so far is returned for the
    // caller to check.
    while (got.size() < bytes && (ending.empty() || !got.ends_with(ending))) {
      if (!WaitUntilReadable(client, 2000000)) break;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  bool ClientSeesClose() {
    char byte;
    return WaitUntilReadable(client, 2000000) && ::recv(client, &byte, 1, 0) == 0;
  }

  // Members are destroyed in reverse order, so reading goes before the logger and config it was
  // given, and the listener before the settings it was made from.
  HTTPServerConfig listening;
  std::optional<ServerTest::LoopbackListener> loopback;
  int client = -1;
  HTTPServerConfig config;
  RecordingLogger logger;
  std::optional<ReadingHTTPConnection> reading;
};

// Each pass builds a new socket set, since what the writers wait for changes as they progress. The
// clock is read after the wait, so time spent waiting counts in the pumping that follows. A
// transfer that stalls runs out of passes and shows up in Count.
void Pump(ResponseWriters& writers, std::int64_t& now, int passes) {
  for (int i = 0; i < passes && writers.Count(); ++i) {
    SocketSet set;
    writers.PrepareWriters(set);
    set.Wait(20000);
    now = writers.Clock()();
    writers.PumpWriters(set, now);
  }
}

// The response finishes in each case, and closed says whether the server then drops the socket. It
// does so when the request says Connection: close in any mix of case, when the method is POST, or
// when the setting is off; a plain GET with the setting on keeps it.
TEST(ResponseWriters, KeepAliveDecision) {
  struct Case {
    const char* request;
    bool keepAlive;
    bool closed;
  };
  const Case cases[] = {
      {"GET /a V\r\nHost: h\r\n\r\n", true, false},
      {"GET /a V\r\nConnection: cLoSe\r\n\r\n", true, true},
      {"POST /a V\r\nHost: h\r\n\r\n", true, true},
      {"GET /a V\r\nHost: h\r\n\r\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Exchange exchange(c.request);
    exchange.config.useKeepAlive = c.keepAlive;
    std::int64_t now = 0;
    ResponseWriters writers(exchange.config, exchange.logger, [&] { return now; });
    writers.Respond(exchange.reading->Request(), HTTPResponse(200, "hi"));
    Pump(writers, now, 50);
    EXPECT_EQ(writers.Count(), 0u);
    const std::string got = exchange.ClientReads(SIZE_MAX, "\r\n\r\nhi");
    EXPECT_EQ(got.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(got.find("Strict-Transport-Security: max-age=31536000; includeSubDomains\r\n"), std::string::npos);
    // The header line follows the setting alone: the second and third cases end with a closed
    // socket although their response has no Connection: close line.
    EXPECT_EQ(got.find("Connection: close") != std::string::npos, !c.keepAlive);
    EXPECT_EQ(got.substr(got.size() - 6), "\r\n\r\nhi");
    EXPECT_EQ(exchange.reading->Request()->socket.Descriptor() == -1, c.closed);
    EXPECT_TRUE(exchange.logger.Has("M: Closing HTTP connection on 127.0.0.1"));
  }
}

// Paced sending on the real clock over loopback; the rate achieved is close to the request.
TEST(ResponseWriters, PacesAClientThatAsksForARate) {
  // Each rate has to carry half a second's worth, 50000 or 500000 bytes. The bounds on the ratio
  // therefore accept about 0.33 to 0.83 seconds in place of 0.5.
  for (std::size_t rate : {100000u, 1000000u}) {
    SCOPED_TRACE(rate);
    Exchange exchange("GET /a V\r\nx-tvk-download-bytespersecond: " + std::to_string(rate) + "\r\n\r\n");
    exchange.config.writeTimeout = 5000000;
    const auto start = std::chrono::steady_clock::now();
    const auto clock = [start] {
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    };
    ResponseWriters writers(exchange.config, exchange.logger, clock);
    const std::size_t size = rate / 2;
    writers.Respond(exchange.reading->Request(), HTTPResponse(200, std::string(size, 'x')));
    std::int64_t now = 0;
    // A separate thread drains the client end while Pump writes, so full socket buffers do not
    // hold up the sender and distort the rate.
    std::thread reader([&] { EXPECT_GE(exchange.ClientReads(size).size(), size); });
    Pump(writers, now, 100000);
    reader.join();
    const double seconds = static_cast<double>(clock()) / 1e6;
    const double ratio = static_cast<double>(size) / seconds / static_cast<double>(rate);
    ::testing::Test::RecordProperty("ratio_" + std::to_string(rate), std::to_string(ratio));
    EXPECT_GT(ratio, 0.6) << seconds;
    EXPECT_LT(ratio, 1.5) << seconds;
  }
}

// With a back channel the connection stays until the client has acknowledged every byte; a
// record that comes in two pieces is put together, and only then does the connection end.
TEST(ResponseWriters, BackChannelHeldOpenUntilAllIsAcknowledged) {
  Exchange exchange("GET /a V\r\nx-tvk-dynamic-enabled: 1\r\n\r\n");
  exchange.config.sendBackChannel = true;
  exchange.config.useKeepAlive = true;
  exchange.config.writeTimeout = 60000000;
  // Time stays at 0 in this test, so the write timeout cannot be what ends the connection.
  std::int64_t now = 0;
  ResponseWriters writers(exchange.config, exchange.logger, [&] { return now; });
  writers.Respond(exchange.reading->Request(), HTTPResponse(200, "payload"));
  Pump(writers, now, 20);
  const std::string got = exchange.ClientReads(SIZE_MAX, "payload");
  ASSERT_NE(got.find("x-tvk-sendbackchannel: 1\r\n"), std::string::npos);
  ASSERT_EQ(writers.Count(), 1u);
  const auto send = [&](const std::string& bytes) {
    ASSERT_EQ(::send(exchange.client, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    Pump(writers, now, 5);
  };
  // One acknowledgement is two 32-bit numbers, high byte first: the bytes covered, then a time.
  // record(3, 200) gives 00 00 00 03 00 00 00 C8.
  const auto record = [](std::uint32_t count, std::uint32_t time) {
    const unsigned char bytes[8] = {static_cast<unsigned char>(count >> 24), static_cast<unsigned char>(count >> 16),
                                    static_cast<unsigned char>(count >> 8),  static_cast<unsigned char>(count),
                                    static_cast<unsigned char>(time >> 24),  static_cast<unsigned char>(time >> 16),
                                    static_cast<unsigned char>(time >> 8),   static_cast<unsigned char>(time)};
    return std::string(reinterpret_cast<const char*>(bytes), 8);
  };
  const auto total = static_cast<std::uint32_t>(got.size());
  // The lone zero byte goes ahead of the first record only. Counts are increments, not running
  // totals: total - 3 leaves 3 bytes open for the next record. The total covers headers as well as
  // body.
  send(std::string(1, '\0') + record(total - 3, 100));
  EXPECT_EQ(writers.Count(), 1u);
  const std::string last = record(3, 200);
  // Five bytes hold the whole count but only one byte of the time, so the count must not be
  // applied yet.
  send(last.substr(0, 5));
  EXPECT_EQ(writers.Count(), 1u);
  send(last.substr(5));
  EXPECT_EQ(writers.Count(), 0u);
  // Keep-alive GET: the socket stays for the next request.
  EXPECT_NE(exchange.reading->Request()->socket.Descriptor(), -1);
}

// Over TLS the client's acknowledgement comes as one record cut over two TCP writes: the first
// half reads as nothing (want-read), which must not end the transfer.
TEST(ResponseWriters, BackChannelSurvivesATLSRecordSplitOverTwoWrites) {
  ServerTest::PrepareProcess();
  CryptoTest::TempFolder folder;
  ServerTest::MakeKeyPair(folder, "server", "server");
  const SharedSSLContext context = MakeSharedServerTLSContext(
      FileLocation(UText(folder.File("server.crt"))), FileLocation(UText(folder.File("server.key"))), std::string(), 0,
      false);
  HTTPServerConfig config;
  config.maxRequestLineLength = 1000;
  config.sendBackChannel = true;
  config.writeTimeout = 10000000;
  ServerTest::LoopbackListener loopback(config);
  const std::string script = folder.File("client.py");
  // The script runs TLS through memory buffers, so it decides itself when encrypted bytes reach
  // the socket. It sends the first 4 bytes of the acknowledging record 0.3 seconds ahead of the
  // rest; that is less than the 5-byte TLS record header, so the server can decrypt nothing from
  // it. The last sleep keeps the connection open while the server finishes.
  std::ofstream(script) << R"(import socket, ssl, struct, sys, time
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT); ctx.check_hostname = False; ctx.verify_mode = ssl.CERT_NONE
inc, out = ssl.MemoryBIO(), ssl.MemoryBIO()
o = ctx.wrap_bio(inc, out)
def flush():
    data = out.read()
    if data: s.sendall(data)
def pull():
    data = s.recv(65536)
    if not data: raise SystemExit('closed')
    inc.write(data)
while True:
    try:
        o.do_handshake(); break
    except ssl.SSLWantReadError:
        flush(); pull()
flush()
o.write(b'GET /a V\r\nx-tvk-dynamic-enabled: 1\r\n\r\n'); flush()
got = b''
while not got.endswith(b'payload'):
    try:
        got += o.read(65536)
    except ssl.SSLWantReadError:
        pull()
o.write(b'\0' + struct.pack('>II', len(got), 1)); record = out.read()
s.sendall(record[:4]); time.sleep(0.3); s.sendall(record[4:])
time.sleep(0.5)
print(len(got))
)";
  std::string printed;
  std::thread peer([&] { printed = TestPeer::Run("timeout 15 python3 " + script + " " + std::to_string(loopback.port)); });
  ASSERT_TRUE(WaitUntilReadable(loopback.listener.descriptor, 5000000));
  RecordingLogger logger;
  ReadingHTTPConnection reading(AcceptConnection(loopback.listener, context), config, logger, 0, UText());
  for (int i = 0; i < 1000 && !reading.IsFinished(); ++i) {
    // Bytes already decrypted inside the TLS layer do not make the descriptor readable, so the
    // wait is skipped when some are pending.
    if (!reading.Request()->socket.HasPendingTLSData()) WaitUntilReadable(reading.Request()->socket.Descriptor(), 10000);
    reading.ReadAvailable(0);
  }
  ASSERT_TRUE(reading.IsFinished());
  const auto start = std::chrono::steady_clock::now();
  const auto clock = [start] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  };
  ResponseWriters writers(config, logger, clock);
  writers.Respond(reading.Request(), HTTPResponse(200, "payload"));
  std::int64_t now = 0;
  for (int i = 0; i < 200 && writers.Count(); ++i) Pump(writers, now, 1);
  EXPECT_EQ(writers.Count(), 0u);
  EXPECT_FALSE(logger.HasContaining("PumpSockets write error")) << ::testing::PrintToString(logger.Lines());
  EXPECT_TRUE(logger.Has("M: Closing HTTP connection on 127.0.0.1"));
  // The peer thread writes printed, so it is read only after the join. The count is the script's
  // last output, so a positive number means it got through both sends.
  peer.join();
  EXPECT_GT(std::atoi(printed.c_str()), 0) << printed;
}

// The agent's own download client against this writer: the response asks for the back channel,
// the client's arrival records acknowledge every byte, and the writer ends the response as
// delivered while the client still holds the connection.
TEST(ResponseWriters, DownloadClientAcknowledgesTheWholeResponse) {
  HTTPServerConfig config;
  config.acceptPlainHTTP = true;
  config.maxRequestLineLength = 1000;
  config.sendBackChannel = true;
  config.useKeepAlive = true;
  config.writeTimeout = 30000000;
  ServerTest::LoopbackListener loopback(config);

  // Asks for dynamic pacing in the request and sets its flag to 1 only when the response announces
  // the back channel. The body may arrive in pieces and is gathered for the comparison at the end.
  class Handler : public HttpHandler {
   public:
    using HttpHandler::HttpHandler;
    void WriteRequestHeaders(MessageReceiver& headers) override {
      HttpHandler::WriteRequestHeaders(headers);
      MessageReceiver::ReceiveNamedText(headers, "x-tvk-dynamic-enabled", UText("1"));
    }
    void ReceiveResponseHeaders(UText headers) override {
      SetFlags(headers.ToStdString().find("x-tvk-sendbackchannel:") != std::string::npos ? 1 : 0);
    }
    void ReceiveBody(UText bytes) override { body.append(bytes.begin, bytes.Length()); }
    std::string body;
  };
  SocketOptions options;
  options.SetTimeout(10000000);
  options.SetDualStack(false);
  // The test owns the socket, not the client thread, so it outlives the exchange. The check on its
  // descriptor further down thus goes with a response that ended by acknowledgement and not by the
  // client closing.
  const std::unique_ptr<Socket> socket(Socket::Create(options));
  std::string body;
  std::int32_t status = 0;
  std::thread client([&] {
    Handler handler(UText("http://127.0.0.1:" + std::to_string(loopback.port) + "/a"));
    HttpConnectionSettings settings;
    ExchangeTarget target{"127.0.0.1", loopback.port, "/a", false};
    bool retry = false;
    HttpExchange(target, settings, handler, status, false, *socket, false, retry);
    body = handler.body;
  });

  ASSERT_TRUE(WaitUntilReadable(loopback.listener.descriptor, 5000000));
  RecordingLogger logger;
  ReadingHTTPConnection reading(AcceptConnection(loopback.listener, SharedSSLContext()), config, logger, 0, UText());
  for (int i = 0; i < 500 && !reading.IsFinished(); ++i) {
    WaitUntilReadable(reading.Request()->socket.Descriptor(), 10000);
    reading.ReadAvailable(0);
  }
  ASSERT_TRUE(reading.IsFinished());
  const auto start = std::chrono::steady_clock::now();
  const auto clock = [start] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  };
  ResponseWriters writers(config, logger, clock);
  std::string payload(300000, '\0');
  // The repeating alphabet makes a shifted piece visible in the comparison: index 27 must hold b.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  writers.Respond(reading.Request(), HTTPResponse(200, UText(payload)), true);
  std::int64_t now = 0;
  // A stall on a loaded machine (the client not scheduled for a few round trips) is charged at
  // the early bandwidth estimate and can hold the next send for up to the throttle's debt cap
  // of 10 s: the transfer is given several of those.
  while (writers.Count() && clock() < 45000000) Pump(writers, now, 1);
  EXPECT_EQ(writers.Count(), 0u);
  EXPECT_NE(socket->Descriptor(), -1);
  client.join();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, payload);
  EXPECT_EQ(writers.Notices().TakeCompleted(), (std::vector<ResponseNotice>{{"127.0.0.1", "/a"}}));
  EXPECT_TRUE(writers.Notices().TakeFailed().empty());
}

}  // namespace

// Only connections made with the notice flag are reported: a full send as completed; a client
// that goes away, or one that never acknowledges until the write timeout, as failed. Taking a list
// empties it.
TEST(ResponseWriters, NoticeListsRecordFlaggedConnections) {
  enum class Ending { Sent, ClientCloses, TimesOut };
  struct Case {
    const char* name;
    bool notice;
    Ending ending;
    std::vector<ResponseNotice> completed;
    std::vector<ResponseNotice> failed;
  };
  const std::vector<Case> cases = {
      {"unflagged", false, Ending::Sent, {}, {}},
      {"unflagged failure", false, Ending::ClientCloses, {}, {}},
      {"flagged", true, Ending::Sent, {{"127.0.0.1", "/a"}}, {}},
      {"flagged failure", true, Ending::ClientCloses, {}, {{"127.0.0.1", "/a"}}},
      {"flagged timeout", true, Ending::TimesOut, {}, {{"127.0.0.1", "/a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings allow the back channel in all cases, but only a request with the dynamic header
    // uses it. The Sent cases leave the header out and finish once the bytes are written; the
    // others stay open waiting for acknowledgements, so the failure can be brought about.
    Exchange exchange(c.ending == Ending::Sent ? "GET /a V\r\nHost: x\r\n\r\n"
                                               : "GET /a V\r\nx-tvk-dynamic-enabled: 1\r\n\r\n");
    exchange.config.sendBackChannel = true;
    exchange.config.writeTimeout = 60000000;
    std::int64_t now = 0;
    ResponseWriters writers(exchange.config, exchange.logger, [&] { return now; });
    writers.Respond(exchange.reading->Request(), HTTPResponse(200, "payload"), c.notice);
    Pump(writers, now, 20);
    EXPECT_NE(exchange.ClientReads(SIZE_MAX, "payload").find("payload"), std::string::npos);
    if (c.ending != Ending::Sent) {
      ASSERT_EQ(writers.Count(), 1u);
      // shutdown ends both directions but leaves the descriptor to the Exchange destructor, so it
      // is closed once.
      if (c.ending == Ending::ClientCloses) ::shutdown(exchange.client, SHUT_RDWR);
      // The clock stood at 0 during the send, so this puts it at 60000001, one microsecond past
      // the limit.
      if (c.ending == Ending::TimesOut) now = exchange.config.writeTimeout + 1;
      Pump(writers, now, 20);
    }
    EXPECT_EQ(writers.Count(), 0u);
    EXPECT_EQ(writers.Notices().TakeCompleted(), c.completed);
    EXPECT_EQ(writers.Notices().TakeFailed(), c.failed);
    EXPECT_TRUE(writers.Notices().TakeCompleted().empty());
    EXPECT_TRUE(writers.Notices().TakeFailed().empty());
  }
}

// No connection is needed: notices are entered directly and come back in the order given, and the
// second take finds the list empty.
TEST(ResponseWriters, FilesServedListIsTakenOnce) {
  RecordingLogger logger;
  HTTPServerConfig config;
  ResponseWriters writers(config, logger, [] { return std::int64_t{0}; });
  writers.Notices().FileServed({FileLocation("/srv/a.bin"), "/a.bin", "10.0.0.1"});
  writers.Notices().FileServed({FileLocation("/srv/b.bin"), "/b.bin", "::1"});
  const std::vector<FileServedNotice> served = writers.Notices().TakeFilesServed();
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[0].file, FileLocation("/srv/a.bin"));
  EXPECT_EQ(served[1].url, "/b.bin");
  EXPECT_EQ(served[1].peer, "::1");
  EXPECT_TRUE(writers.Notices().TakeFilesServed().empty());
}
