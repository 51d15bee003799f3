#include "http/client/response_head.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fed in pieces of every size, the section ends at the first empty line whatever the line ends.
TEST(ResponseHeadReader, SectionEndsAtTheFirstEmptyLine) {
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
  std::string head = "HTTP/1.1 200 OK\r\n";
  while (head.size() + line.size() < kMaximumResponseHead) head += line;
  ResponseHeadReader fits;
  EXPECT_EQ(fits.Add(head.data(), head.size()), ResponseHeadReader::State::NeedMore);
  EXPECT_EQ(fits.Add("\r\n", 2), ResponseHeadReader::State::Complete);

  ResponseHeadReader grows;
  EXPECT_EQ(grows.Add(head.data(), head.size()), ResponseHeadReader::State::NeedMore);
  EXPECT_EQ(grows.Add(line.data(), line.size()), ResponseHeadReader::State::TooLarge);
}

TEST(ResponseHead, FieldsReadAfterOptionalBlanks) {
  struct Case {
    const char* head;
    std::uint32_t status;
    bool hasLength;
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
  EXPECT_EQ(challenges.wwwAuthenticate, "Digest realm=\"a\"\r\nBasic realm=\"b\"");
  EXPECT_EQ(challenges.proxyAuthenticate, "Basic x");
  EXPECT_EQ(challenges.location, "/next");
}

}  // namespace
