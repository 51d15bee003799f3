/*
 * Feeds literal bytes to the code that splits a response head from what follows it, reads its
 * fields and finds the end of a chunked body. The reader and the drain work alike: Add takes the
 * next piece and reports a state, and TakeRest hands back what came after the end.
 * ParseResponseHead instead takes a finished head in one call. Network reads can break anywhere,
 * so results must not depend on where the input is cut.
 */
#include "http/client/response_head.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fed in pieces of every size, the section ends at the first empty line whatever the line ends.
TEST(ResponseHeadReader, SectionEndsAtTheFirstEmptyLine) {
  // The head keeps the line end of its last line but not the empty line, which appears in neither
  // head nor rest.
  struct Case {
    std::string bytes;
    std::string head;
    std::string rest;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", "HTTP/1.1 200 OK\r\nA: b\r\n", "body"},
      {"HTTP/1.1 200 OK\nA: b\n\nbody\r\n", "HTTP/1.1 200 OK\nA: b\n", "body\r\n"},
      {"HTTP/1.1 200 OK\rA: b\r\rbody", "HTTP/1.1 200 OK\rA: b\r", "body"},
      {"HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\n", ""},
      {"HTTP/1.1 200 OK\r\n\r\n\r\nx", "HTTP/1.1 200 OK\r\n", "\r\nx"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      ResponseHeadReader reader;
      // Feeding goes on after Complete: in one-byte pieces "body" arrives in four later calls, and
      // TakeRest must still return all of it.
      for (std::size_t at = 0; at < c.bytes.size(); at += piece)
        reader.Add(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
      ASSERT_EQ(reader.Current(), ResponseHeadReader::State::Complete) << c.bytes << " piece " << piece;
      EXPECT_EQ(reader.Head(), c.head) << piece;
      EXPECT_EQ(reader.TakeRest(), c.rest) << piece;
    }
  }
}

TEST(ResponseHeadReader, SectionCappedAt64KiB) {
  const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
  // Stops once another 1012-byte line would reach the cap: for 65536 that is 17 + 64 x 1012 =
  // 64785 bytes, leaving room for the empty line.
  std::string head = "HTTP/1.1 200 OK\r\n";
  while (head.size() + line.size() < kMaximumResponseHead) head += line;
  ResponseHeadReader fits;
  EXPECT_EQ(fits.Add(head.data(), head.size()), ResponseHeadReader::State::NeedMore);
  EXPECT_EQ(fits.Add("\r\n", 2), ResponseHeadReader::State::Complete);

  ResponseHeadReader grows;
  EXPECT_EQ(grows.Add(head.data(), head.size()), ResponseHeadReader::State::NeedMore);
  // Refused although no empty line has come, so an endless head cannot grow the buffer.
  EXPECT_EQ(grows.Add(line.data(), line.size()), ResponseHeadReader::State::TooLarge);
}

TEST(ResponseHead, FieldsReadAfterOptionalBlanks) {
  struct Case {
    const char* head;
    std::uint32_t status;
    bool hasLength;
    // Stays 0 without a usable number, so hasLength is what tells "none" from a real length of 0.
    std::uint64_t length;
    bool chunked;
    bool keepAlive;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\ncontent-length:123\r\n", 200, true, 123, false, false},
      {"http/1.0 404 x\r\nContent-Length: \t 77 \r\n", 404, true, 77, false, false},
      {"HTTP/1.1 407 P\r\nTransfer-Encoding:chunked\r\nProxy-Connection:keep-alive\r\n", 407, false, 0, true, true},
      {"HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\nproxy-connection: close\r\n", 200, false, 0, true, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: none\r\nX-Content-Length: 5\r\n", 200, false, 0, false, false},
      {"HTTP/1.1\r\n", 0, false, 0, false, false},
  };
  for (const Case& c : cases) {
    const ResponseHead head = ParseResponseHead(c.head);
    EXPECT_EQ(head.status, c.status) << c.head;
    EXPECT_EQ(head.hasContentLength, c.hasLength) << c.head;
    EXPECT_EQ(head.contentLength, c.length) << c.head;
    EXPECT_EQ(head.chunked, c.chunked) << c.head;
    EXPECT_EQ(head.proxyKeepAlive, c.keepAlive) << c.head;
  }
  const ResponseHead challenges = ParseResponseHead(
      "HTTP/1.1 401 U\r\nWWW-Authenticate:  Digest realm=\"a\" \r\nwww-authenticate: Basic realm=\"b\"\r\n"
      "Location:\t/next \r\nProxy-Authenticate: Basic x\r\n");
  // Repeated challenges are trimmed and joined by CRLF in order of arrival.
  EXPECT_EQ(challenges.wwwAuthenticate, "Digest realm=\"a\"\r\nBasic realm=\"b\"");
  EXPECT_EQ(challenges.proxyAuthenticate, "Basic x");
  EXPECT_EQ(challenges.location, "/next");
}

}  // namespace

// Whole, and in two pieces cut at every point, a chunked body ends in the same place or is
// refused: a size line of the longest length is not refused when its LF comes in the next read.
TEST(ChunkedBodyDrain, SameOutcomeInEveryReadSplit) {
  using State = ChunkedBodyDrain::State;
  // The limit counts what precedes the LF: 1025 bytes pass, whether the last is a CR or a
  // semicolon, and 1026 are refused.
  const std::string longest = "5" + std::string(1023, ';');  // 1024 bytes before the line end
  // Chunk sizes are hexadecimal, so "10" announces 16 bytes.
  struct Case {
    const char* name;
    std::string bytes;
    State state;
    std::string rest;
  } cases[] = {
      {"two chunks", "5\r\nabcde\r\n10\r\n0123456789abcdef\r\n0\r\n\r\nnext", State::Complete, "next"},
      {"extension and trailer", "3;n=v\nabc\n0\nTrailer: x\n\n", State::Complete, ""},
      {"longest size line", longest + "\r\nabcde\r\n0\r\n\r\nX", State::Complete, "X"},
      {"longest size line, bare LF", longest + ";\nabcde\r\n0\r\n\r\n", State::Complete, ""},
      {"size line too long", longest + ";;\nabcde\r\n0\r\n\r\n", State::Malformed, ""},
      {"data runs on", "3\r\nabcd\r\n0\r\n\r\n", State::Malformed, ""},
      {"no size", "\r\nabc\r\n", State::Malformed, ""},
  };
  for (const Case& c : cases) {
    // Cut 0 makes the first read empty and the second the whole body.
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
      ChunkedBodyDrain drain;
      State state = drain.Add(c.bytes.data(), cut);
      std::string unread = c.bytes.substr(cut);
      if (state == State::NeedMore) {
        state = drain.Add(unread.data(), unread.size());
        unread.clear();
      }
      ASSERT_EQ(state, c.state);
      // A cut inside "next" leaves "ne" in the drain and "xt" unread, so both are joined.
      if (state == State::Complete) EXPECT_EQ(drain.TakeRest() + unread, c.rest);
    }
  }
}
