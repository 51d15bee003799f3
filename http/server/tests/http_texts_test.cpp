/*
 * Checks the date strings, status texts and response header block that a server sends. Dates are
 * compared with Python's output for the same instants, and with fixed strings for hand-built
 * broken-down times. The header block tests pass a RecordingClient to WriteResponseHeaderBlock,
 * which hands it the header as one write, then a non-empty body as a second, and finally reports
 * the outcome through Completed. The tests then read the recorded writes and outcome, so each case
 * needs a fresh client.
 */
#include "http/server/http_texts.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "testsupport/peer.h"

namespace {

std::string Str(const AutoUString<UTF8>& s) { return s.AsUText().ToStdString(); }

TEST(HttpDate, MatchesPythonAtFixedInstants) {
  ASSERT_TRUE(TestPeer::Available("python3"));
  // 6 Nov 1994 08:49:37, the epoch, a leap day, the last 32-bit second, a date past 2038.
  const std::vector<std::time_t> instants = {784111777, 0, 951782400, 2147483647, 4102444799, 1703980800};
  std::string list;
  for (std::time_t t : instants) list += std::to_string(t) + ",";
  // Prints two lines per instant, the GMT form and then the +0000 form. The loop that builds
  // `ours` must keep the same order, because the two outputs are compared as one string. The
  // trailing comma in `list` is valid in a Python list.
  const std::string script =
      "import email.utils, time\n"
      "for t in [" + list + "]:\n"
      "    print(email.utils.formatdate(t, usegmt=True))\n"
      "    print(time.strftime('%d %b %Y %H:%M:%S +0000', time.gmtime(t)))\n";
  const std::string theirs = TestPeer::RunWithInputFile("LC_ALL=C python3 \"$IN\"", script);
  std::string ours;
  for (std::time_t t : instants) ours += Str(HttpDateAt(t, true)) + "\n" + Str(HttpDateAt(t, false)) + "\n";
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(Str(HttpDateAt(784111777, true)), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(Str(HttpDateAt(784111777, false)), "06 Nov 1994 08:49:37 +0000");
}

TEST(HttpDate, NowIsTheCurrentSecond) {
  // The clock may tick between these calls, so the date may match either the reading before or the
  // one after.
  const std::time_t before = std::time(nullptr);
  const std::string now = Str(HttpDate(true));
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(now == Str(HttpDateAt(before, true)) || now == Str(HttpDateAt(after, true))) << now;
}

TEST(HttpDate, OutOfRangeBrokenDownTimeIsEmpty) {
  // The zeroed fields give midnight. tm_year counts from 1900 and tm_mon from 0, so 94 and 10 mean
  // November 1994.
  std::tm valid{};
  valid.tm_year = 94;
  valid.tm_mon = 10;
  valid.tm_mday = 6;
  valid.tm_wday = 0;
  ASSERT_EQ(Str(HttpDateOf(valid, true)), "Sun, 06 Nov 1994 00:00:00 GMT");
  // Runs parallel to tooLarge: entry i of one belongs to entry i of the other. Each round spoils
  // one field of a fresh copy, so an empty result can be put down to that field alone.
  int std::tm::*fields[] = {&std::tm::tm_wday, &std::tm::tm_mday, &std::tm::tm_mon,
                            &std::tm::tm_hour, &std::tm::tm_min, &std::tm::tm_sec};
  const int tooLarge[] = {7, 32, 12, 25, 61, 61};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    std::tm bad = valid;
    bad.*fields[i] = tooLarge[i];
    EXPECT_EQ(Str(HttpDateOf(bad, true)), "") << i;
    EXPECT_EQ(Str(HttpDateOf(bad, false)), "") << i;
  }
  // The leap second and the hour 24 pass.
  std::tm edge = valid;
  edge.tm_hour = 24;
  edge.tm_sec = 60;
  EXPECT_EQ(Str(HttpDateOf(edge, false)), "06 Nov 1994 24:00:60 +0000");
}

TEST(ResponseTexts, ReasonPhrasesAndStatusTexts) {
  // The two texts differ on purpose: a code can have its own reason phrase and still get the
  // fallback status text. For example, 206 gives "Partial Content" but "206 Internal Error", while
  // 404 gives "Not Found" in both. An unknown code such as 418 has an empty reason.
  struct Case {
    int code;
    const char* reason;
    const char* status;
  } cases[] = {
      {200, "OK", "200 OK"},
      {206, "Partial Content", "206 Internal Error"},
      {301, "Moved Permanently", "301 Internal Error"},
      {302, "Object Moved", "302 Object Moved"},
      {404, "Not Found", "404 Not Found"},
      {414, "Request-URI Too Long", "414 Internal Error"},
      {418, "", "418 Internal Error"},
      {500, "Internal Server Error", "500 Internal Error"},
      {503, "Service Unavailable", "503 Service Unavailable"},
      {507, "InsufficientStorage", "507 Internal Error"},
      {0, "", "0 Internal Error"},
      {-1, "", "-1 Internal Error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReasonPhrase(c.code).ToStdString(), c.reason) << c.code;
    EXPECT_EQ(Str(StatusText(c.code)), c.status) << c.code;
  }
}

// Records what the header block writer hands over; fails the n-th write when asked.
struct RecordingClient : ResponseClient {
  std::vector<std::string> writes;
  int failWrite = 0;  // 1: the header, 2: the body
  // Starts at -1 to tell "Completed was never called" from the status 0 reported after a failed
  // write.
  int completedStatus = -1;
  std::string completedText;

  bool WriteClient(UText text) override {
    // Recorded before the result is decided, so a failed write counts too. The size is then at
    // least 1, which is why a failWrite of 0 never fails.
    writes.push_back(text.ToStdString());
    return static_cast<int>(writes.size()) != failWrite;
  }
  void Completed(std::int32_t status, UText text) override {
    completedStatus = status;
    completedText = text.ToStdString();
  }
};

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first: with a shorter text the unsigned subtraction would wrap and
  // compare would throw.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(WriteResponseHeaderBlock, WritesTheWholeBlockThenTheBody) {
  RecordingClient client;
  ASSERT_TRUE(WriteResponseHeaderBlock(client, UText("hello"), UText("X-A: 1\r\n"), 200, false,
                                       kPlainTextContentTypeHeader, false));
  ASSERT_EQ(client.writes.size(), 2u);
  const std::string& header = client.writes[0];
  ASSERT_EQ(header.rfind("HTTP/1.1 200 OK\r\nDate: ", 0), 0u) << header;
  // "HTTP/1.1 200 OK\r\n" is 17 characters, so the search starts at the date line; from 0 it would
  // stop at the end of the status line.
  const std::size_t dateEnd = header.find("\r\n", 17);
  const std::string dateLine = header.substr(17, dateEnd - 17);
  // The date changes from run to run but has a fixed width, so only its length is checked.
  EXPECT_EQ(dateLine.size(), std::string("Date: Sun, 06 Nov 1994 08:49:37 GMT").size()) << dateLine;
  // Skips the CRLF after the date. The rest is compared exactly, which also pins the order: the
  // caller's X-A line sits between Content-Type and the cache headers.
  EXPECT_EQ(header.substr(dateEnd + 2),
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "X-A: 1\r\n"
            "Cache-Control: no-cache\r\nCache-Control: private\r\nExpires: 0\r\nPragma: no-cache\r\n"
            "Strict-Transport-Security: max-age=31536000; includeSubDomains\r\n"
            "Content-Length: 5\r\n"
            "x-vantor-zozureva-status: 1\r\n\r\n");
  EXPECT_EQ(client.writes[1], "hello");
  EXPECT_EQ(client.completedStatus, 200);
  EXPECT_EQ(client.completedText, "hello");
}

TEST(WriteResponseHeaderBlock, EndingsFollowStatusAndFailureFlag) {
  // The failure flag gives a status header of 0 whatever the code. Without it, 200 gets a 1 and
  // 404 gets no such header.
  struct Case {
    int status;
    bool failure;
    const char* ending;
  } cases[] = {
      {200, false, "Content-Length: 0\r\nx-vantor-zozureva-status: 1\r\n\r\n"},
      {404, false, "Content-Length: 0\r\n\r\n"},
      {200, true, "Content-Length: 0\r\nx-vantor-zozureva-status: 0\r\n\r\n"},
      {500, true, "Content-Length: 0\r\nx-vantor-zozureva-status: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RecordingClient client;
    ASSERT_TRUE(WriteResponseHeaderBlock(client, UText(), UText(), c.status, false, kHTMLContentTypeHeader, c.failure));
    // An empty body is not written.
    ASSERT_EQ(client.writes.size(), 1u);
    EXPECT_TRUE(EndsWith(client.writes[0], c.ending)) << c.status << " " << c.failure << "\n" << client.writes[0];
    EXPECT_EQ(client.completedStatus, c.status);
  }
}

TEST(WriteResponseHeaderBlock, GivenDateSuppressesItsOwn) {
  RecordingClient client;
  // The lower-case name shows that the match ignores case. MIME-Version directly after the status
  // line proves that no second date was put in.
  WriteResponseHeaderBlock(client, UText(), UText("date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), 404, false,
                           kPlainTextContentTypeHeader, false);
  const std::string& header = client.writes.at(0);
  EXPECT_EQ(header.rfind("HTTP/1.1 404 Not Found\r\nMIME-Version: 1.0\r\n", 0), 0u) << header;
  EXPECT_NE(header.find("\r\ndate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos);

  // A header merely holding the word is no date.
  RecordingClient other;
  // Neither line starts with the name: one has it after "X-", the other inside a value. The
  // generated date must therefore still appear.
  WriteResponseHeaderBlock(other, UText(), UText("X-Date: 1\r\nX-B: Date: 2\r\n"), 404, false,
                           kPlainTextContentTypeHeader, false);
  EXPECT_EQ(other.writes.at(0).rfind("HTTP/1.1 404 Not Found\r\nDate: ", 0), 0u);
}

TEST(WriteResponseHeaderBlock, WithoutStatusLineStartsWithMimeVersion) {
  RecordingClient client;
  // The `true` leaves out the status line and the date that would follow it. With no extra headers
  // given, Cache-Control comes straight after Content-Type.
  WriteResponseHeaderBlock(client, UText("ab"), UText(), 200, true, kPlainTextContentTypeHeader, false);
  EXPECT_EQ(client.writes.at(0).rfind("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control", 0), 0u);
}

TEST(WriteResponseHeaderBlock, FailedWritesAreReported) {
  // A failed header write ends the attempt, so the body is never offered and one write is
  // recorded. A failed body write leaves two. Completed is still called, with status 0 instead of
  // 200 and a text naming the write that failed.
  struct Case {
    int failWrite;
    const char* text;
    std::size_t writes;
  } cases[] = {{1, "Unable to WriteClient header", 1}, {2, "Unable to WriteClient body", 2}};
  for (const Case& c : cases) {
    RecordingClient client;
    client.failWrite = c.failWrite;
    EXPECT_FALSE(WriteResponseHeaderBlock(client, UText("body"), UText(), 200, false, kPlainTextContentTypeHeader, false));
    EXPECT_EQ(client.writes.size(), c.writes);
    EXPECT_EQ(client.completedStatus, 0);
    EXPECT_EQ(client.completedText, c.text);
  }
  // The default client writes nothing and succeeds.
  ResponseClient quiet;
  EXPECT_TRUE(WriteResponseHeaderBlock(quiet, UText("x"), UText(), 200, false, kPlainTextContentTypeHeader, false));
}

}  // namespace
