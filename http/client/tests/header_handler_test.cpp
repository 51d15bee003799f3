// The base header handler and the replacing handler of the plain entry points, over header
// sections as the engine hands them (lower-cased, CR LF or LF line ends); the request lines
// byte for byte and as python3's header parser reads them.
#include "http/client/header_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/peer.h"

namespace {

std::string Text(UText text) { return std::string(text.begin, text.Length()); }
std::string Text(const AutoUString<UTF8>& text) { return Text(text.AsUText()); }

std::vector<std::uint64_t>& Calls() {
  static std::vector<std::uint64_t> calls;
  return calls;
}
void RecordLength(std::uint64_t length) { Calls().push_back(length); }

std::string RequestLines(HeaderHandler& handler) {
  AutoUString<UTF8> request;
  handler.WriteRequestHeaders(request);
  return Text(request);
}

// "name\tvalue" for each header python3's http.client reads from `lines`.
std::string ParsedByPython(const std::string& lines) {
  return TestPeer::RunWithStdin(
      "python3 -c 'import sys, io, http.client\n"
      "m = http.client.parse_headers(io.BytesIO(sys.stdin.buffer.read() + b\"\\r\\n\"))\n"
      "assert not m.defects, m.defects\n"
      "print(\"\".join(k + \"\\t\" + v + \"\\n\" for k, v in m.items()), end=\"\")'",
      lines);
}

}  // namespace

// One handler through a run of sections: each field describes the last response that
// carried it, and the back-channel flag is rewritten by every section.
TEST(HeaderHandler, ResponseSectionsUpdateStatusLengthAndBackChannel) {
  const struct {
    const char* label;
    const char* section;
    std::uint32_t status;
    std::uint64_t length;
    bool complete;
    bool backChannel;
    std::vector<std::uint64_t> calls;
  } steps[] = {
      {"status line", "http/1.0 404 not found\r\nserver: x\r\n\r\n", 404, 0, false, false, {}},
      {"code not a number", "http/1.0 2x0 ok\r\n\r\n", 404, 0, false, false, {}},
      {"length behind blanks, LF ends", "http/1.1 200 ok\ncontent-length:   1024\n\n", 200, 1024, false, false,
       {1024}},
      {"blanks after the length", "content-length: 77 \r\n", 200, 77, false, false, {77}},
      {"back channel", "http/1.1 206 partial\r\nx-tvk-sendbackchannel: 1\r\n\r\n", 206, 77, false, true, {}},
      {"next section clears it", "http/1.1 200 ok\r\n\r\n", 200, 77, false, false, {}},
      {"length 0", "http/1.1 200 ok\r\ncontent-length: 0\r\n\r\n", 200, 0, true, false, {}},
      {"length abc", "content-length: abc\r\n", 200, 0, true, false, {}},
      {"a later length leaves the complete flag", "content-length: 5\r\n", 200, 5, true, false, {5}},
      // Names inside another line are not headers.
      {"names inside values", "x-note: content-length: 9 http/1.0 500 x-tvk-sendbackchannel: 1\r\n", 200, 5, true,
       false, {}},
      {"status after a tab", "http/1.1\t302 found\r\n\r\n", 302, 5, true, false, {}},
      {"status line without a line end", "http/1.1 301", 301, 5, true, false, {}},
      {"no code on the status line", "http/1.1\r\nx-a: 500\r\n", 301, 5, true, false, {}},
  };
  HeaderHandler handler{UText("app")};
  handler.contentLengthCallback = &RecordLength;
  for (const auto& step : steps) {
    Calls().clear();
    handler.ParseResponseHeaderLine(UText(step.section));
    EXPECT_EQ(handler.httpStatus, step.status) << step.label;
    EXPECT_EQ(handler.contentLength, step.length) << step.label;
    EXPECT_EQ(handler.bodyComplete, step.complete) << step.label;
    EXPECT_EQ(handler.sendBackChannel, step.backChannel) << step.label;
    EXPECT_EQ(Calls(), step.calls) << step.label;
  }
}

TEST(HeaderHandler, ValuesStopAtNulAndLineEnds) {
  const std::string section("content-length: 12\0 34\r\nhttp/1.0 203 x\r\n", 38);
  HeaderHandler handler{UText("app")};
  handler.ParseResponseHeaderLine(UText(section));
  EXPECT_EQ(handler.contentLength, 12u);
  EXPECT_FALSE(handler.bodyComplete);
  EXPECT_EQ(handler.httpStatus, 203u);
}

TEST(HeaderHandler, RequestLinesByteForByte) {
  const struct {
    const char* label;
    std::uint32_t bytesPerSecond;
    const char* group;
    bool dynamic;
    const char* expected;
  } cases[] = {
      {"rate and group", 5000, "g1", false,
       "x-tvk-download-bytespersecond:5000\r\nx-tvk-download-throttlegroup:g1\r\nUser-Agent: (app 11.0.5.203)\r\n"},
      {"group without a rate", 0, "g1", false, "User-Agent: (app 11.0.5.203)\r\n"},
      {"dynamic block", 0, "", true,
       "x-tvk-dynamic-enabled: 1\r\nx-tvk-dynamic-maxbytespersecond:90000\r\nx-tvk-dynamic-minbytespersecond:1000\r\n"
       "x-tvk-dynamic-percentage:25\r\nUser-Agent: (app 11.0.5.203)\r\n"},
      {"rate, no group, dynamic", 7, "", true,
       "x-tvk-download-bytespersecond:7\r\nx-tvk-dynamic-enabled: 1\r\nx-tvk-dynamic-maxbytespersecond:90000\r\n"
       "x-tvk-dynamic-minbytespersecond:1000\r\nx-tvk-dynamic-percentage:25\r\nUser-Agent: (app 11.0.5.203)\r\n"},
  };
  for (const auto& c : cases) {
    HeaderHandler handler{UText("app")};
    handler.downloadBytesPerSecond = c.bytesPerSecond;
    handler.throttleGroup = UText(c.group);
    handler.dynamicThrottle = c.dynamic;
    handler.dynamicMaxBytesPerSecond = 90000;
    handler.dynamicMinBytesPerSecond = 1000;
    handler.dynamicPercentage = 25;
    AutoUString<UTF8> request(UText("GET / HTTP/1.0\r\n"));
    handler.WriteRequestHeaders(request);
    EXPECT_EQ(Text(request), std::string("GET / HTTP/1.0\r\n") + c.expected) << c.label;
  }
}

TEST(HeaderHandler, PythonReadsTheRequestLinesAsHeaders) {
  HeaderHandler handler{UText("app")};
  handler.downloadBytesPerSecond = 5000;
  handler.throttleGroup = UText("g1");
  handler.dynamicThrottle = true;
  handler.dynamicMaxBytesPerSecond = 3;
  handler.dynamicMinBytesPerSecond = 2;
  handler.dynamicPercentage = 1;
  EXPECT_EQ(ParsedByPython(RequestLines(handler)),
            "x-tvk-download-bytespersecond\t5000\nx-tvk-download-throttlegroup\tg1\nx-tvk-dynamic-enabled\t1\n"
            "x-tvk-dynamic-maxbytespersecond\t3\nx-tvk-dynamic-minbytespersecond\t2\nx-tvk-dynamic-percentage\t1\n"
            "User-Agent\t(app 11.0.5.203)\n");
}

TEST(ReplaceRequestHeaderHandler, WritesOnlyTheCallersHeadersOrItsOwnAgentLine) {
  ReplaceRequestHeaderHandler plain{UText(), UText("x-tvk-upload-result:")};
  plain.downloadBytesPerSecond = 5000;  // the base's headers are never written here
  plain.dynamicThrottle = true;
  EXPECT_EQ(RequestLines(plain), "User-Agent: Vantor GetPostHTTP\r\n");

  ReplaceRequestHeaderHandler replaced{UText("Authorization: Bearer t\r\nAccept: x/y\r\n"), UText()};
  EXPECT_EQ(RequestLines(replaced), "Authorization: Bearer t\r\nAccept: x/y\r\n");
  EXPECT_EQ(Text(replaced.appName), "Vantor GetPostHTTP");
}

// Sections in turn through one handler: each value keeps the last one seen.
TEST(ReplaceRequestHeaderHandler, CapturesTheNamedHeaderAndTheTransientResult) {
  const struct {
    const char* label;
    const char* section;
    const char* captured;
    const char* transient;
  } steps[] = {
      {"neither", "http/1.1 200 ok\r\nserver: x\r\n\r\n", "", ""},
      {"transient result", "http/1.1 200 ok\r\ntransient-result: busy\r\n\r\n", "", "busy"},
      {"inside a name", "http/1.1 200 ok\r\nx-transient-result: 1\r\nx-x-tvk-upload-result: 9\r\n\r\n", "", "busy"},
      {"captured behind a tab, LF ends", "http/1.1 200 ok\nx-tvk-upload-result:\t 4096 of 8192\n\n", "4096 of 8192",
       "busy"},
      {"absent again keeps both", "http/1.1 200 ok\r\n\r\n", "4096 of 8192", "busy"},
      {"first line of the section", "transient-result: retry\r\n", "4096 of 8192", "retry"},
      {"empty value", "x-tvk-upload-result:\r\n", "", "retry"},
  };
  ReplaceRequestHeaderHandler handler{UText(), UText("x-tvk-upload-result:")};
  for (const auto& step : steps) {
    handler.ParseResponseHeaderLine(UText(step.section));
    EXPECT_EQ(Text(handler.capturedValue), step.captured) << step.label;
    EXPECT_EQ(Text(handler.transientResult), step.transient) << step.label;
  }
  EXPECT_EQ(handler.httpStatus, 200u) << "the base's operation runs first";
}

TEST(ReplaceRequestHeaderHandler, EmptyCaptureNameTakesNothing) {
  ReplaceRequestHeaderHandler handler{UText(), UText()};
  handler.ParseResponseHeaderLine(UText("http/1.1 200 ok\r\n: odd\r\nx: y\r\n\r\n"));
  EXPECT_EQ(Text(handler.capturedValue), "");
}
