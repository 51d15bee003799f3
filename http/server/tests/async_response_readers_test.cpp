/*
 * Compares the exact bytes that two response readers produce with expected text, and checks the
 * functions that parse the throttle headers and write the prelude and security headers. The reader
 * tests pull each response through a CollectingWriter in small or large steps, then compare the
 * bytes directly or hand them to python3's http.client, which must be installed. The throttle
 * tests are mostly tables of inputs and expected results, and need neither a reader nor a file.
 */
#include "http/server/async_response_readers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "crypto/tests/crypto_test_support.h"
#include "http/server/throttle_headers.h"
#include "platform/files/computer_files.h"
#include "testsupport/peer.h"

namespace {

// Takes at most `limit` bytes per call; 0 takes nothing.
class CollectingWriter : public AsyncDataWriter {
 public:
  // With the default limit a range is taken whole, so only the step passed to ReadInto decides how
  // large the pieces are.
  explicit CollectingWriter(std::size_t limit = SIZE_MAX) : limit_(limit) {}
  std::size_t Write(UText& range) override {
    const std::size_t count = std::min(limit_, range.Length());
    bytes.append(range.begin, count);
    // The range is moved past the bytes taken, so what remains in it is the part not yet sent and
    // agrees with the returned count.
    range.begin += count;
    return count;
  }
  std::string bytes;

 private:
  std::size_t limit_;
};

// The cap of 100000 calls turns a reader that never reaches its end into a failed comparison
// instead of a hanging test.
std::string Drain(AsyncDataReader& reader, std::size_t step) {
  CollectingWriter writer;
  for (int i = 0; i < 100000 && !reader.AtEnd(); ++i) reader.ReadInto(writer, step);
  return writer.bytes;
}

// python3's http.client reads the response: status, reason, headers in order, body.
std::string ReadByPython(const std::string& bytes, const CryptoTest::TempFolder& folder) {
  const std::string file = folder.File("response.bin");
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // python opens the file. Each call overwrites the response of the call before.
  std::ofstream(file, std::ios::binary) << bytes;
  // HTTPResponse only asks its socket for makefile, so a small class returning the open file is
  // enough. Decoding as latin-1 maps each byte to one character and cannot fail, and the brackets
  // make an empty body visible.
  return TestPeer::Run(
      "python3 -c \"import http.client,io,sys\n"
      "class S:\n"
      "  def makefile(self, *a, **k): return open('" + file + "', 'rb')\n"
      "r = http.client.HTTPResponse(S()); r.begin()\n"
      "print(r.status, r.reason)\n"
      "[print(k + '=' + v) for k, v in r.getheaders()]\n"
      "sys.stdout.write('[' + r.read().decode('latin-1') + ']')\"");
}

TEST(AsyncHTTPResponseReader, BuildsTheResponseByteForByte) {
  HTTPResponse plain(200, "hi");
  AsyncHTTPResponseReader reader(plain, UText());
  EXPECT_EQ(Drain(reader, 1000), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");

  // The response's own content-length, in lower case and with the value 99, takes the place of the
  // computed one even though the body has three bytes. Both X-M lines survive in order, and the
  // prelude comes straight after the status line.
  HTTPResponse withLength(404, "abc");
  withLength.AddHeader("content-length", "99").AddHeader("X-M", "1").AddHeader("X-M", "2");
  AsyncHTTPResponseReader second(withLength, "Date: d\r\n");
  const std::string bytes = Drain(second, 3);
  EXPECT_EQ(bytes, "HTTP/1.1 404 Not Found\r\nDate: d\r\ncontent-length: 99\r\nX-M: 1\r\nX-M: 2\r\n\r\nabc");
}

// The reader may advance only by what the writer took. It offers up to ten bytes, but after the
// writer that takes two, the rest must start at "TP/1.1"; counting the offered bytes would lose
// part of the status line.
TEST(AsyncHTTPResponseReader, AWriterTakingNothingLeavesItUnchanged) {
  HTTPResponse response(200, "hello");
  AsyncHTTPResponseReader reader(response, UText());
  CollectingWriter none(0);
  EXPECT_EQ(reader.ReadInto(none, 10), 0u);
  CollectingWriter two(2);
  EXPECT_EQ(reader.ReadInto(two, 10), 2u);
  EXPECT_EQ(two.bytes, "HT");
  EXPECT_EQ(reader.ReadInto(none, 10), 0u);
  EXPECT_EQ(Drain(reader, 7), "TP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
}

// The path object lives on the heap because the reader takes it over as a unique_ptr; each reader
// therefore needs a freshly opened file.
std::unique_ptr<UnixPlatform::FileReadingPath> OpenFile(const std::string& path) {
  auto file = std::make_unique<UnixPlatform::FileReadingPath>();
  ComputerFiles::OpenRegular(FileLocation(UText(path)), *file);
  return file;
}

TEST(AsyncHTTPFileReader, ServesRangesThatPythonReadsBack) {
  CryptoTest::TempFolder folder;
  const std::string path = folder.File("ten");
  std::ofstream(path, std::ios::binary) << "0123456789";
  std::ofstream(folder.File("empty"), std::ios::binary);
  struct Case {
    std::string file;
    std::uint64_t first, last;
    std::string expected;
  };
  // The header shows whole seconds, so the 123 extra microseconds in `when` must leave no trace
  // here.
  const std::string modified = "Last-Modified=Wed, 16 Dec 2026 23:16:00 +0000\n";
  // Both ends of a range are inclusive: 2 to 5 gives four bytes. A last position beyond the file
  // is cut to its end, so 3 to 100 becomes 3-9 with seven bytes. A range covering the whole file,
  // such as 0 to 100, is answered with 200 and no Content-Range, and so is the empty file.
  const Case cases[] = {
      {path, 0, 9, "200 OK\nX-P=1\nContent-Length=10\n" + modified + "X-E=e\n[0123456789]"},
      {path, 2, 5, "206 Partial Content\nX-P=1\nContent-Range=bytes 2-5/10\nContent-Length=4\n" + modified + "X-E=e\n[2345]"},
      {path, 3, 100, "206 Partial Content\nX-P=1\nContent-Range=bytes 3-9/10\nContent-Length=7\n" + modified + "X-E=e\n[3456789]"},
      {path, 0, 100, "200 OK\nX-P=1\nContent-Length=10\n" + modified + "X-E=e\n[0123456789]"},
      {folder.File("empty"), 0, 0, "200 OK\nX-P=1\nContent-Length=0\n" + modified + "X-E=e\n[]"},
  };
  // 2026-12-16 23:16:00 UTC in microseconds.
  const std::int64_t when = 1797462960LL * 1000000 + 123;
  for (const Case& c : cases) {
    // Steps of 1 and 3 break the header lines and the body at many places, while 5000 is more than
    // a whole response here; the result must not depend on the step.
    for (std::size_t step : {1, 3, 5000}) {
      SCOPED_TRACE(c.file + " " + std::to_string(c.first) + "-" + std::to_string(c.last) + " step " + std::to_string(step));
      HTTPHeaderTable extra;
      extra.Add("X-E", "e");
      AsyncHTTPFileReader reader(OpenFile(c.file), c.first, c.last, when, extra, "X-P: 1\r\n");
      EXPECT_EQ(ReadByPython(Drain(reader, step), folder), c.expected);
    }
  }
}

// The reader is built while the file has six bytes, and six more are appended after the first
// read. The announced length must still match the body, whatever the file has grown to.
TEST(AsyncHTTPFileReader, AGrowingFileYieldsTheAnnouncedCountAndALongHeadStaysWhole) {
  CryptoTest::TempFolder folder;
  const std::string path = folder.File("growing");
  std::ofstream(path, std::ios::binary) << "abcdef";
  HTTPHeaderTable extra;
  extra.Add("X-Long", std::string(5000, 'v'));
  AsyncHTTPFileReader reader(OpenFile(path), 0, 5, 0, extra, UText());
  CollectingWriter writer;
  reader.ReadInto(writer, 5100);
  std::ofstream(path, std::ios::binary | std::ios::app) << "GHIJKL";
  while (!reader.AtEnd()) reader.ReadInto(writer, 2);
  const std::string text = ReadByPython(writer.bytes, folder);
  EXPECT_NE(text.find("Content-Length=6\n"), std::string::npos) << text;
  EXPECT_NE(text.find("X-Long=" + std::string(5000, 'v') + "\n"), std::string::npos);
  // The blank line's four bytes and the body's six make ten. The raw bytes are checked because
  // http.client stops at Content-Length and would not show any that followed.
  EXPECT_EQ(writer.bytes.substr(writer.bytes.size() - 10), "\r\n\r\nabcdef");
}

TEST(ThrottleHeaders, ReadsTheClientsRequest) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::uint64_t rate;
    std::string group;
    bool enabled;
    std::uint64_t maximum, minimum;
    unsigned percentage;
  };
  const Case cases[] = {
      {{}, 0, "", false, 0, 0, 0},
      {{{"X-TVK-Download-BytesPerSecond", "12abc"}}, 0, "", false, 0, 0, 0},
      {{{"x-tvk-download-bytespersecond", "18446744073709551615"}}, 18446744073709551615ull, "", false, 0, 0, 0},
      {{{"x-tvk-download-bytespersecond", "18446744073709551616"}}, 0, "", false, 0, 0, 0},
      {{{"x-tvk-download-bytespersecond", "+5"}, {"x-tvk-dynamic-percentage", "250"}}, 0, "", false, 0, 0, 100},
      {{{"x-tvk-dynamic-percentage", "99"}, {"x-tvk-dynamic-enabled", "2"}}, 0, "", true, 0, 0, 99},
      {{{"x-tvk-download-throttlegroup", "IPAddress"}, {"x-tvk-dynamic-maxbytespersecond", "7"},
        {"x-tvk-dynamic-minbytespersecond", "3"}, {"x-tvk-dynamic-enabled", "0"}},
       0, "10.1.2.3", false, 7, 3, 0},
      {{{"x-tvk-download-throttlegroup", "g1"}, {"x-tvk-download-bytespersecond", "1000"}}, 1000, "g1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    HTTPHeaderTable table;
    for (const auto& [name, value] : c.headers) table.Add(name, value);
    const ThrottleRequest got = ParseThrottleHeaders(table, IPAddress::V4(10, 1, 2, 3));
    SCOPED_TRACE(c.headers.empty() ? std::string("none") : c.headers[0].first + "=" + c.headers[0].second);
    EXPECT_EQ(got.downloadBytesPerSecond, c.rate);
    EXPECT_EQ(got.group, c.group);
    EXPECT_EQ(got.dynamic.enabled, c.enabled);
    EXPECT_EQ(got.dynamic.maximumBytesPerSecond, c.maximum);
    EXPECT_EQ(got.dynamic.minimumBytesPerSecond, c.minimum);
    EXPECT_EQ(got.dynamic.percentage, c.percentage);
  }
}

TEST(ThrottleHeaders, PreludeLines) {
  struct Case {
    bool keepAlive, backChannel, dynamic;
    std::string expected;
  };
  const std::string date = "Date: Wed, 16 Dec 2026 23:16:00 +0000\r\n";
  // The close line depends only on keep-alive being off. The back-channel line needs both the
  // server's setting and a client that enabled the dynamic mode; either alone gives nothing.
  const Case cases[] = {
      {false, false, false, date + "Connection: close\r\n"},
      {true, false, true, date},
      {true, true, false, date},
      {true, true, true, date + "x-tvk-sendbackchannel: 1\r\n"},
      {false, true, true, date + "Connection: close\r\nx-tvk-sendbackchannel: 1\r\n"},
  };
  for (const Case& c : cases) {
    HTTPServerConfig config;
    config.useKeepAlive = c.keepAlive;
    config.sendBackChannel = c.backChannel;
    ThrottleRequest throttle;
    throttle.dynamic.enabled = c.dynamic;
    std::string prelude;
    WritePrelude(prelude, config, throttle, 1797462960);
    EXPECT_EQ(prelude, c.expected);
  }
  HTTPServerConfig config;
  // WritePrelude appends to the text it is given. With 250 characters already there, only the six
  // of "Date: " follow, so the result ends at 256 in total, in the middle of a line.
  std::string full(250, 'x');
  WritePrelude(full, config, ThrottleRequest(), 0);
  EXPECT_EQ(full, std::string(250, 'x') + "Date: ");
}

TEST(ThrottleHeaders, SecurityHeaders) {
  // Strict transport security is sent with either setting; the other two headers appear only when
  // configured, and an absent header reads as empty text.
  for (bool configured : {false, true}) {
    HTTPServerConfig config;
    config.securityHeaders = configured;
    HTTPHeaderTable table;
    AddSecurityHeaders(table, config);
    EXPECT_EQ(table.FirstValue("strict-transport-security").ToStdString(), "max-age=31536000; includeSubDomains");
    EXPECT_EQ(table.FirstValue("X-XSS-Protection").ToStdString(), configured ? "1; mode=block" : "");
    EXPECT_EQ(table.FirstValue("X-Content-Type-Options").ToStdString(), configured ? "nosniff" : "");
  }
}

}  // namespace
