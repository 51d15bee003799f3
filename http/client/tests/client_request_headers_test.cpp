// The agent's relay request handlers: captures and the date over header sections as the
// engine hands them, the post headers byte for byte and through a real python3 http.server
// round trip, the command-poll gather lines.
#include "http/client/client_request_headers.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "data/tests/scratch_folder.h"
#include "http/client/command_poll_header_handler.h"
#include "http/client/request_heads.h"
#include "testsupport/peer.h"

namespace {

std::string Text(UText text) { return std::string(text.begin, text.Length()); }
std::string Text(const AutoUString<UTF8>& text) { return Text(text.AsUText()); }

std::string RequestLines(HeaderHandler& handler) {
  AutoUString<UTF8> request;
  handler.WriteRequestHeaders(request);
  return Text(request);
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// Sections in turn through one handler, slot 0 "x-vantor-zozureva-status:" and slot 2 the
// colon-less "x-tvk-command-register".
TEST(ZOZurevaHeaderHandler, CapturesNamedHeadersAndTheDateAtLineStarts) {
  const struct {
    const char* label;
    std::string section;
    const char* status;
    const char* registerValue;
    const char* date;
  } steps[] = {
      {"all three, CR LF",
       "http/1.1 200 ok\r\nx-vantor-zozureva-status: 1\r\nx-tvk-command-register: 7\r\n"
       "date:    sun, 27 dec 2026 19:00:00 gmt  \r\n\r\n",
       "1", "7", "sun, 27 dec 2026 19:00:00 gmt"},
      {"\"Date:\" is not the name", "http/1.1 200 ok\r\nDate: mon, 28 dec 2026 10:00:00 gmt\r\n\r\n", "", "", ""},
      {"LF ends, no blank after the colon", "date:tue\nx-vantor-zozureva-status:0\n", "0", "", "tue"},
      {"without a line break at the end keeps the rest", "x-tvk-command-register: 8", "0", "8", "tue"},
      // A name inside another header's name or value is no header of its own.
      {"x-tvk-update: x leaves the date empty", "http/1.1 200 ok\r\nx-tvk-update: x\r\n\r\n", "", "", ""},
      {"a value faking another header",
       "http/1.1 200 ok\r\nx-note: x-vantor-zozureva-status: 1 date: now\r\nx-tvk-command-registered: 3\r\n\r\n", "",
       "", ""},
      {"first of two lines wins", "date: a\r\ndate: b\r\nx-tvk-command-register:  9 \r\n", "", "9", "a"},
      {"NUL ends a value", std::string("x-vantor-zozureva-status: 5\0 6\r\n", 31), "5", "", ""},
  };
  ZOZurevaHeaderHandler handler{UText("x-vantor-zozureva-status:"), UText(), UText("x-tvk-command-register")};
  for (const auto& step : steps) {
    handler.ParseResponseHeaderLine(UText(step.section));
    EXPECT_EQ(Text(handler.CapturedValue(0)), step.status) << step.label;
    EXPECT_EQ(Text(handler.CapturedValue(1)), "") << step.label;
    EXPECT_EQ(Text(handler.CapturedValue(2)), step.registerValue) << step.label;
    EXPECT_EQ(Text(handler.DateValue()), step.date) << step.label;
  }
}

TEST(ZOZurevaHeaderHandler, TenSlotsTheBaseOperationAndTheAgentName) {
  ZOZurevaHeaderHandler handler;
  handler.SetCaptureName(9, UText("x-vantor-server:"));
  EXPECT_THROW(handler.SetCaptureName(10, UText("x:")), CaptureSlotOutOfRange);
  EXPECT_THROW(handler.CapturedValue(10), CaptureSlotOutOfRange);
  handler.ParseResponseHeaderLine(UText(
      "http/1.0 404 not found\r\ncontent-length: 12\r\nx-tvk-sendbackchannel: 1\r\nx-vantor-server: 9.5\r\n\r\n"));
  EXPECT_EQ(Text(handler.CaptureName(9)), "x-vantor-server:");
  EXPECT_EQ(Text(handler.CapturedValue(9)), "9.5");
  EXPECT_EQ(handler.httpStatus, 404u);
  EXPECT_EQ(handler.contentLength, 12u);
  EXPECT_TRUE(handler.sendBackChannel);
  EXPECT_EQ(RequestLines(handler), "User-Agent: (Vantor TVKClient 11.0.5.203)\r\n");
}

TEST(PostHeaderHandler, RequestLinesWithAndWithoutAContentType) {
  const struct {
    const char* contentType;
    const char* expected;
  } cases[] = {
      {"application/x-vantor-zozureva-report",
       "User-Agent: (Vantor TVKClient 11.0.5.203)\r\nx-vantor-zozureva: 1\r\nPragma: no-cache\r\n"
       "Cache-Control: no-cache\r\ncontent-type:application/x-vantor-zozureva-report\r\n"},
      {"", "User-Agent: (Vantor TVKClient 11.0.5.203)\r\nx-vantor-zozureva: 1\r\nPragma: no-cache\r\n"
           "Cache-Control: no-cache\r\n"},
  };
  for (const auto& c : cases) {
    PostHeaderHandler handler{UText("Vantor TVKClient"), UText("x-vantor-zozureva-status:"), UText(c.contentType)};
    EXPECT_EQ(RequestLines(handler), c.expected) << c.contentType;
  }
  PostHeaderHandler throttled{UText("other"), UText("x-vantor-zozureva-status:"), UText("application/octet-stream")};
  throttled.downloadBytesPerSecond = 10;
  EXPECT_EQ(RequestLines(throttled),
            "x-tvk-download-bytespersecond:10\r\nUser-Agent: (other 11.0.5.203)\r\nx-vantor-zozureva: 1\r\n"
            "Pragma: no-cache\r\nCache-Control: no-cache\r\ncontent-type:application/octet-stream\r\n");
}

// The request goes to a python3 http.server on 127.0.0.1, which answers with the headers it
// read; the answer's header section, lower-cased, comes back into the handler.
TEST(PostHeaderHandler, RoundTripThroughARealServer) {
  ScratchFolder folder;
  const std::string script = folder.Write("peer.py", R"(import socket, sys, threading, http.server
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers["Content-Length"]))
        body = "".join(k + "\t" + v + "\n" for k, v in self.headers.items()).encode()
        self.send_response(200)
        self.send_header("X-Vantor-ZOZureva-Status", "1")
        self.send_header("X-TVK-SendBackChannel", "1")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
with socket.create_connection(server.server_address) as s:
    s.sendall(open(sys.argv[1], "rb").read())
    answer = b""
    while chunk := s.recv(65536):
        answer += chunk
sys.stdout.buffer.write(answer)
)");
  PostHeaderHandler handler{UText("Vantor TVKClient"), UText("x-vantor-zozureva-status:"),
                            UText("application/x-vantor-zozureva-report")};
  RequestHeadInput head;
  head.method = HttpMethod::Post;
  head.host = UText("127.0.0.1");
  head.path = UText("/cgi-bin/qxmastrel/PostResults.exe");
  head.bodyLength = 4;
  AutoUString<UTF8> request = BuildRequestText(head);
  handler.WriteRequestHeaders(request);
  request << UText("\r\nbody");
  const std::string requestFile = folder.Write("request", Text(request));

  const std::string answer = TestPeer::Run("python3 '" + script + "' '" + requestFile + "'");
  const std::size_t split = answer.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos) << answer;
  const std::string section = Lower(answer.substr(0, split + 4));
  const std::string body = answer.substr(split + 4);
  handler.ParseResponseHeaderLine(UText(section));

  EXPECT_EQ(handler.httpStatus, 200u);
  EXPECT_EQ(handler.contentLength, body.size());
  EXPECT_TRUE(handler.sendBackChannel);
  EXPECT_EQ(Text(handler.CapturedValue(0)), "1");
  EXPECT_TRUE(std::regex_match(Text(handler.DateValue()),
                               std::regex(R"([a-z]{3}, \d\d [a-z]{3} \d{4} \d\d:\d\d:\d\d gmt)")))
      << Text(handler.DateValue());
  EXPECT_NE(section.find("\r\ndate: " + Text(handler.DateValue()) + "\r\n"), std::string::npos);
  for (const char* line : {"User-Agent\t(Vantor TVKClient 11.0.5.203)\n", "x-vantor-zozureva\t1\n",
                           "Pragma\tno-cache\n", "Cache-Control\tno-cache\n",
                           "content-type\tapplication/x-vantor-zozureva-report\n"})
    EXPECT_NE(body.find(line), std::string::npos) << line << " in\n" << body;
}

TEST(CommandPollHeaderHandler, GatherLinesBecomeSiteVersionEntries) {
  struct Entry {
    std::string site;
    std::uint32_t version;
    bool flag;
    bool operator==(const Entry&) const = default;
  };
  const struct {
    const char* label;
    const char* section;
    std::vector<Entry> added;
    bool sawHasSiteVersion;
  } cases[] = {
      {"site and version", "x-tvk-command-siteversion: sitename 42\r\n", {{"sitename", 42, false}}, false},
      {"version past 32 bits", "x-tvk-command-siteversion: sitename 99999999999\r\n", {}, false},
      {"version 0", "x-tvk-command-siteversion: sitename 0\r\n", {}, false},
      {"no trailing digit", "x-tvk-command-siteversion: sitename\r\n", {}, false},
      {"digits only", "x-tvk-command-siteversion: 42\n", {{"", 42, false}}, false},
      {"trailing blanks, a URL site", "x-tvk-command-siteversion:\thttp://relay:52311/cgi-bin/x?y=1 7  \r\n",
       {{"http://relay:52311/cgi-bin/x?y=1", 7, false}}, false},
      {"flag 1", "x-tvk-command-hasiteversion: sitename 1 7\r\n", {{"sitename", 7, true}}, true},
      {"flag 0", "x-tvk-command-hasiteversion: sitename 0   7\r\n", {{"sitename", 7, false}}, true},
      {"flag 2", "x-tvk-command-hasiteversion: sitename 2 7\r\n", {}, false},
      {"no flag", "x-tvk-command-hasiteversion: 7\r\n", {}, false},
      {"every line, siteversion ones first",
       "x-tvk-command-hasiteversion: c 1 3\r\nx-tvk-command-siteversion: a 1\r\nx-tvk-command-siteversion: b 2\r\n",
       {{"a", 1, false}, {"b", 2, false}, {"c", 3, true}}, true},
      {"inside another line", "x-note: x-tvk-command-siteversion: a 1\r\nx-tvk-command-siteversions: b 2\r\n", {},
       false},
  };
  for (const auto& c : cases) {
    CommandPollHeaderHandler handler;
    handler.ParseResponseHeaderLine(UText(c.section));
    std::vector<Entry> added;
    for (const SiteVersionEntry& entry : handler.siteVersions)
      added.push_back({Text(entry.site), entry.version, entry.hasFlag});
    EXPECT_EQ(added, c.added) << c.label;
    EXPECT_EQ(handler.sawHasSiteVersion, c.sawHasSiteVersion) << c.label;
  }
}

// The poll hands over the whole answer body; the captures of the client request headers run too,
// and the list grows over calls.
TEST(CommandPollHeaderHandler, WholeBodyWithCommandsAndAGrowingList) {
  CommandPollHeaderHandler handler{UText("x-tvk-command-resendreport"), UText("x-tvk-command-forcerefresh"),
                                   UText("x-tvk-command-register")};
  handler.ParseResponseHeaderLine(
      UText("x-tvk-command-register: 12\nx-tvk-command-forcerefresh: 5 1\nx-tvk-command-siteversion: s 3\n"));
  handler.ParseResponseHeaderLine(UText("x-tvk-command-resendreport: 1 2 3\nx-tvk-command-siteversion: s 4\n"));
  EXPECT_EQ(Text(handler.CapturedValue(0)), "1 2 3");
  EXPECT_EQ(Text(handler.CapturedValue(1)), "") << "the second body had no force refresh";
  EXPECT_EQ(Text(handler.CapturedValue(2)), "");
  ASSERT_EQ(handler.siteVersions.size(), 2u);
  EXPECT_EQ(handler.siteVersions[0].version, 3u);
  EXPECT_EQ(handler.siteVersions[1].version, 4u);
  EXPECT_EQ(RequestLines(handler), "User-Agent: (Vantor TVKClient 11.0.5.203)\r\n");
}
