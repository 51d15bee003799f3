#include "http/server/http_request_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "http/server/tests/server_test_support.h"

namespace {

using ServerTest::RecordingLogger;

struct Outcome {
  int status = 0;  // 0: finished without error, -1: not finished
  HTTPMethod method = HTTPMethod::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Feeds `input` in the pieces that `cuts` marks, as reads from the socket would bring them.
Outcome ReadRequest(const std::string& input, const std::vector<std::size_t>& cuts, std::int32_t limit) {
  HTTPServerConfig config;
  config.maxRequestLineLength = limit;
  RecordingLogger logger;
  ReadingHTTPConnection reading(ConnectionSocket(), config, logger, 0, UText());
  Outcome outcome;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(input.size());
  try {
    for (std::size_t end : ends) {
      if (end <= from || reading.IsFinished()) continue;
      std::memcpy(reading.Request()->buffer, input.data() + from, end - from);
      reading.Feed(0, end - from);
      from = end;
    }
  } catch (const HTTPRequestError& error) {
    EXPECT_TRUE(reading.IsFinished());
    outcome.status = error.status;
    return outcome;
  }
  if (!reading.IsFinished()) {
    outcome.status = -1;
    return outcome;
  }
  const HTTPRequestParameters& request = *reading.Request();
  outcome.method = request.method;
  outcome.url = request.url;
  request.headers.ForEachValue([&](UText name, UText value) {
    outcome.headers.emplace_back(name.ToStdString(), value.ToStdString());
  });
  outcome.body = request.BufferedBody().ToStdString();
  return outcome;
}

struct RequestCase {
  const char* name;
  std::string input;
  std::int32_t limit;
  int status;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

TEST(ReadingHTTPConnection, ParsesEveryRequestTheSameInEverySplit) {
  const std::string line100 = "GET /" + std::string(100 - 14, 'a') + " HTTP/1.1";
  const std::string line101 = "GET /" + std::string(101 - 14, 'a') + " HTTP/1.1";
  ASSERT_EQ(line100.size(), 100u);
  const std::vector<RequestCase> cases = {
      {"get", "GET /a HTTP/1.1\r\nHost: h\r\n\r\n", 1000, 0, "/a", {{"Host", "h"}}, ""},
      {"bare LF and CR", "POST /p x\nA: 1\rB:2\n\r\n", 1000, 0, "/p", {{"A", "1"}, {"B", "2"}}, ""},
      // A head that ends in line feeds is whole when its last one comes.
      {"bare LF", "GET /a HTTP/1.0\nHost: h\n\n", 1000, 0, "/a", {{"Host", "h"}}, ""},
      {"bare LF, body kept", "PUT /u V\nContent-Length: 2\n\nhi", 1000, 0, "/u", {{"Content-Length", "2"}}, "hi"},
      {"bare LF, no header", "GET /x HTTP/1.0\n\n", 1000, 400, "", {}, ""},
      // A CR at the end may yet be followed by its LF.
      {"CR last", "GET /a V\r\nH: v\r\n\r", 1000, -1, "", {}, ""},
      {"lower-case method", "get /a HTTP/1.1\r\nHost: h\r\n\r\n", 1000, 501, "", {}, ""},
      {"HEAD", "HEAD /a HTTP/1.1\r\nHost: h\r\n\r\n", 1000, 501, "", {}, ""},
      {"no second space", "GET /a\r\nHost: h\r\n\r\n", 1000, 400, "", {}, ""},
      {"no space", "GET\r\n\r\n", 1000, 400, "", {}, ""},
      {"request line then blank", "GET /a HTTP/1.1\r\n\r\n", 1000, 400, "", {}, ""},
      {"blank first", "\r\n", 1000, 400, "", {}, ""},
      {"continuation", "GET /a V\r\nX-A: 1\r\n 2\r\n\r\n", 1000, 0, "/a", {{"X-A", "1 2"}}, ""},
      {"blank before colon", "GET /a V\r\nX-B : v \r\n\r\n", 1000, 0, "/a", {{"X-B ", "v"}}, ""},
      {"no colon", "GET /a V\r\nnothing\r\n\r\n", 1000, 400, "", {}, ""},
      {"colon first", "GET /a V\r\n: v\r\n\r\n", 1000, 400, "", {}, ""},
      {"100 bytes at 100", line100 + "\r\nH: v\r\n\r\n", 100, 0, "/" + std::string(86, 'a'), {{"H", "v"}}, ""},
      {"101 bytes at 100", line101 + "\r\nH: v\r\n\r\n", 100, 414, "", {}, ""},
      {"body kept", "PUT /u V\r\nContent-Length: 5\r\n\r\nhello", 1000, 0, "/u", {{"Content-Length", "5"}}, "hello"},
      {"unfinished", "GET /a HTTP/1.1\r\nHost: h\r\n", 1000, -1, "", {}, ""},
  };
  for (const RequestCase& c : cases) {
    std::vector<std::vector<std::size_t>> splits = {{}};
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < c.input.size(); ++i) {
      splits.push_back({i});
      bytes.push_back(i);
    }
    splits.push_back(bytes);
    for (const auto& cuts : splits) {
      SCOPED_TRACE(std::string(c.name) + " cuts " + std::to_string(cuts.size()) +
                   (cuts.empty() ? "" : " first " + std::to_string(cuts[0])));
      const Outcome outcome = ReadRequest(c.input, cuts, c.limit);
      ASSERT_EQ(outcome.status, c.status);
      if (c.status != 0) continue;
      EXPECT_EQ(outcome.url, c.url);
      EXPECT_EQ(outcome.headers, c.headers);
      // The body is what came in the same read as the blank line.
      const std::size_t bodyAt = c.input.size() - c.body.size();
      std::size_t chunkEnd = c.input.size();
      for (std::size_t cut : cuts)
        if (cut >= bodyAt) {
          chunkEnd = cut;
          break;
        }
      EXPECT_EQ(outcome.body, c.input.substr(bodyAt, chunkEnd - bodyAt));
    }
  }
}

// The status of a head that repeats `line` until it holds `headBytes` bytes, fed as 1024-byte
// reads (0: read whole; 431: refused at the head limit).
int HeadOutcome(std::size_t headBytes, std::int32_t lineLimit, const std::string& line) {
  HTTPServerConfig config;
  config.maxRequestLineLength = lineLimit;
  RecordingLogger logger;
  ReadingHTTPConnection reading(ConnectionSocket(), config, logger, 0, UText());
  std::string head = "GET /a HTTP/1.1\r\nX-First: 1\r\n";
  while (head.size() + line.size() + 4 <= headBytes) head += line + "\r\n";
  head += "\r\n";
  try {
    for (std::size_t at = 0; at < head.size() && !reading.IsFinished(); at += HTTPRequestParameters::kBufferSize) {
      const std::size_t length = std::min(HTTPRequestParameters::kBufferSize, head.size() - at);
      std::memcpy(reading.Request()->buffer, head.data() + at, length);
      reading.Feed(0, length);
    }
  } catch (const HTTPRequestError& error) {
    return error.status;
  }
  return reading.IsFinished() ? 0 : -1;
}

// However the header lines come (long, short, continued), the whole head is bounded.
TEST(ReadingHTTPConnection, TheWholeHeadIsBounded) {
  EXPECT_EQ(ReadingHTTPConnection::HeadLimit(HTTPServerConfig{}), 65536);
  const std::string longLine = "X-Filler: " + std::string(990, 'v');
  struct Case {
    const char* name;
    std::size_t bytes;
    std::int32_t lineLimit;
    std::string line;
    int status;
  };
  const Case cases[] = {
      {"long lines, inside", 65536, 8192, longLine, 0},
      {"long lines, past 64 KiB", 67000, 8192, longLine, 431},
      {"a flood of long lines", 4 << 20, 8192, longLine, 431},
      {"short lines, inside", 65536, 8192, "a:b", 0},
      {"short lines, past 64 KiB", 66000, 8192, "a:b", 431},
      {"continuation lines", 70000, 8192, " more", 431},
      {"the line limit's double when larger", 200000, 100000, longLine, 0},
      {"past the line limit's double", 201000, 100000, longLine, 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeadOutcome(c.bytes, c.lineLimit, c.line), c.status);
  }
}

TEST(ReadingHTTPConnection, AHeadStillIncompleteAtTheReadTimeoutIsClosed) {
  HTTPServerConfig config;
  config.maxRequestLineLength = 100;
  config.readTimeout = 1000;
  RecordingLogger logger;
  ReadingHTTPConnection reading(ConnectionSocket(), config, logger, 5000, UText());
  // A byte now and then, each within the read timeout of the one before.
  for (std::int64_t now = 5500; now <= 6000; now += 500) {
    reading.Request()->buffer[0] = 'G';
    reading.Feed(0, 1);
    reading.CheckIdle(now);
    EXPECT_FALSE(reading.IsFinished()) << now;
  }
  reading.CheckIdle(6001);
  EXPECT_TRUE(reading.IsFinished());
  EXPECT_EQ(logger.Lines(), std::vector<std::string>{"M: Closing HTTP connection on 0.0.0.0"});
}

// A new connection must have its head within the first-request time-out; one kept alive
// after a request keeps the read timeout, and so does a new one when the read timeout is the
// shorter.
TEST(ReadingHTTPConnection, ANewConnectionsHeadIsDueWithinTheFirstRequestTimeOut) {
  HTTPServerConfig config;
  config.maxRequestLineLength = 100;
  config.readTimeout = 1000;
  config.firstRequestTimeout = 300;
  struct Case {
    ConnectionStart start;
    std::int64_t readTimeout;
    std::int64_t openUntil;
  } cases[] = {{ConnectionStart::New, 1000, 300}, {ConnectionStart::KeptAlive, 1000, 1000}, {ConnectionStart::New, 200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openUntil);
    config.readTimeout = c.readTimeout;
    RecordingLogger logger;
    ReadingHTTPConnection reading(ConnectionSocket(), config, logger, 0, UText(), c.start);
    reading.CheckIdle(c.openUntil);
    EXPECT_FALSE(reading.IsFinished());
    reading.CheckIdle(c.openUntil + 1);
    EXPECT_TRUE(reading.IsFinished());
  }
}

TEST(ReadingHTTPConnection, MethodCodes) {
  const std::pair<const char*, HTTPMethod> cases[] = {{"GET", HTTPMethod::Get},       {"POST", HTTPMethod::Post},
                                                      {"PUT", HTTPMethod::Put},       {"DELETE", HTTPMethod::Delete},
                                                      {"CONNECT", HTTPMethod::Connect}};
  for (const auto& [word, code] : cases) {
    const Outcome outcome = ReadRequest(std::string(word) + " /x V\r\nH: 1\r\n\r\n", {}, 100);
    EXPECT_EQ(outcome.status, 0) << word;
    EXPECT_EQ(outcome.method, code) << word;
  }
  for (const char* word : {"TRACE", "OPTIONS", "Get", "PATCH"})
    EXPECT_EQ(ReadRequest(std::string(word) + " /x V\r\nH: 1\r\n\r\n", {}, 100).status, 501) << word;
}

TEST(ReadingHTTPConnection, IdleConnectionIsClosedOnceWithItsAddress) {
  HTTPServerConfig config;
  config.maxRequestLineLength = 100;
  config.readTimeout = 1000;
  HTTPServerConfig listening;
  ServerTest::LoopbackListener loopback(listening);
  const int client = ServerTest::ConnectLoopback(loopback.port);
  WaitUntilReadable(loopback.listener.descriptor, 5000000);
  RecordingLogger logger;
  ReadingHTTPConnection reading(AcceptConnection(loopback.listener, SharedSSLContext()), config, logger, 5000,
                                UText());
  reading.CheckIdle(6000);
  EXPECT_FALSE(reading.IsFinished());
  reading.CheckIdle(6001);
  EXPECT_TRUE(reading.IsFinished());
  reading.CheckIdle(9000);
  EXPECT_EQ(logger.Lines(), std::vector<std::string>{"M: Closing HTTP connection on 127.0.0.1"});
  ::close(client);
}

// A real client over loopback: plain HTTP detected, the request read, the socket never read into
// an empty queue. The initial bytes seen before the reading connection are fed first.
TEST(ReadingHTTPConnection, ReadsARequestFromCurlAndPython) {
  struct Client {
    const char* command;
    std::string initial;
    std::string url;
    std::string header;
  };
  const Client clients[] = {
      {"curl -s -m 5 -H 'X-T: a b' http://127.0.0.1:PORT/some/path?q=1 -o /dev/null", "", "/some/path?q=1", "a b"},
      {"python3 -c \"import http.client as h; c=h.HTTPConnection('127.0.0.1', PORT, timeout=5); "
       "c.request('POST', '/py', body='BODY', headers={'X-T': 'z'})\"",
       "", "/py", "z"},
  };
  for (const Client& client : clients) {
    HTTPServerConfig config;
    config.acceptPlainHTTP = true;
    config.maxRequestLineLength = 1000;
    ServerTest::LoopbackListener loopback(config);
    std::string command = client.command;
    command.replace(command.find("PORT"), 4, std::to_string(loopback.port));
    // Joined on every way out, so that a failure is reported rather than ending the program.
    std::jthread peer([command] { TestPeer::Run("timeout 10 " + command); });
    ASSERT_TRUE(WaitUntilReadable(loopback.listener.descriptor, 5000000));
    RecordingLogger logger;
    ReadingHTTPConnection reading(AcceptConnection(loopback.listener, SharedSSLContext()), config, logger, 0,
                                  UText());
    // Read only once the socket is readable, as the server's loop does: a read into an empty
    // queue raises, and on a loaded machine the client's next bytes may come a while later.
    for (int i = 0; i < 1000 && !reading.IsFinished(); ++i) {
      if (WaitUntilReadable(reading.Request()->socket.Descriptor(), 10000)) reading.ReadAvailable(i);
    }
    ASSERT_TRUE(reading.IsFinished()) << command;
    EXPECT_EQ(reading.Request()->url, client.url);
    EXPECT_EQ(reading.Request()->headers.FirstValue("x-t").ToStdString(), client.header);
    reading.Request()->socket.Close();
    peer.join();
  }
}

}  // namespace
