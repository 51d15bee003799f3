// Request heads written through the message writer into a CR LF flattener, and read back by
// python3's http.server request parser.
#include <gtest/gtest.h>

#include <string>

#include "data/streams/message_receiver.h"
#include "platform/streams/data_receiver.h"
#include "testsupport/peer.h"
#include "xml/mime/message_writer.h"
#include "xml/mime/transfer_decodings.h"

namespace {

struct Collected : DataReceiver {
  void Receive(UText bytes) override { text.append(bytes.begin, bytes.Length()); }
  std::string text;
};

// Writes the named values through a MessageWriter; `body` after the head.
std::string Written(std::initializer_list<std::pair<const char*, const char*>> headers, const char* body = "") {
  // The writer hands lines to the flattener, which ends them with CR LF and passes the bytes on to
  // out.
  Collected out;
  LineFlattener flattener;
  flattener.Reset(LineSeparators::CRLF, out);
  MessageWriter writer(flattener);
  writer.Begin(0);
  for (const auto& [name, value] : headers) MessageReceiver::ReceiveNamedText(writer, name, UText(value));
  // BodyReceiver is called without a body too, so the order is the same either way: Begin,
  // headers, BodyReceiver, End.
  LineReceiver& lines = writer.BodyReceiver(0);
  if (*body) {
    lines.ReceiveText(UText(body));
    lines.EndOfLine({0, 0});
  }
  writer.End(0);
  return out.text;
}

// The handler is built without a socket: __init__ puts the bytes where parse_request looks for
// them, the request line first and the headers in rfile. Headers are printed with repr, so a line
// break inside a value shows as an escape. The shell sees the script in double quotes, which is
// why its own strings use single quotes.
std::string ParsedByPython(const std::string& head) {
  return TestPeer::RunWithStdin(
      "python3 -c \"import sys, io, http.server\n"
      "class H(http.server.BaseHTTPRequestHandler):\n"
      "  def __init__(self, data):\n"
      "    self.rfile = io.BytesIO(data); self.wfile = io.BytesIO(); self.client_address = ('127.0.0.1', 0)\n"
      "    self.raw_requestline = self.rfile.readline()\n"
      "  def log_message(self, *a): pass\n"
      "h = H(sys.stdin.buffer.read())\n"
      "print(h.parse_request(), h.command, h.path, h.request_version)\n"
      "for k, v in h.headers.items(): print(repr(k), repr(v))\"",
      head);
}

}  // namespace

TEST(MessageWriter, HeadersBecomeLinesThatPythonParses) {
  const std::string head = Written({{"Range", "bytes=0-"}, {"User-Agent", "TVKClient/1.0"}, {"X-Empty", ""}});
  // An empty value still gives a line with the space after the colon; Python strips that space and
  // reports an empty string.
  EXPECT_EQ(head, "Range: bytes=0-\r\nUser-Agent: TVKClient/1.0\r\nX-Empty: \r\n\r\n");
  EXPECT_EQ(ParsedByPython("GET /cgi-bin/x HTTP/1.0\r\n" + head),
            "True GET /cgi-bin/x HTTP/1.0\n'Range' 'bytes=0-'\n'User-Agent' 'TVKClient/1.0'\n'X-Empty' ''\n");
}

TEST(MessageWriter, ValueWithABreakIsFolded) {
  const std::string head = Written({{"X-Folded", "a\nb"}});
  // Without the tab, b would start a line of its own and no longer belong to X-Folded. The tab
  // makes it a continuation line, and Python keeps the break and the tab in the value.
  EXPECT_EQ(head, "X-Folded: a\r\n\tb\r\n\r\n");
  const std::string parsed = ParsedByPython("POST / HTTP/1.0\r\n" + head);
  EXPECT_EQ(parsed, "True POST / HTTP/1.0\n'X-Folded' 'a\\r\\n\\tb'\n");
}

TEST(MessageWriter, NoHeadersGiveOneEmptyLineAndTheBodyPassesThrough) {
  // The empty line ends the head, so it is written even when no header comes before it.
  EXPECT_EQ(Written({}), "\r\n");
  EXPECT_EQ(Written({{"A", "1"}}, "body\tline"), "A: 1\r\n\r\nbody\tline\r\n");
}
