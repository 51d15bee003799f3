// The query child's request bytes and response lines, as the agent writes and reads them.
#include "query/child_query_format.h"

#include <gtest/gtest.h>

#include "data/streams/const_data_reader.h"

namespace {

TEST(ChildQueryRequest, RoundTripsInLittleEndianFields) {
  ChildQueryRequest request;
  request.query = "1 + 1";
  request.workTimeMs = 10;
  request.sleepTimeMs = 0x01020304;
  request.interruptionIntervalSeconds = 60;
  request.timeLimitSeconds = 5;
  request.blacklist = "x of y";
  const std::string bytes = request.Write();
  const std::string expected = std::string("\x05\0\0\0" "1 + 1" "\x0a\0\0\0" "\x04\x03\x02\x01" "\x3c\0\0\0"
                                           "\x05\0\0\0" "\x06\0\0\0" "x of y", 35);
  EXPECT_EQ(bytes, expected);
  const ChildQueryRequest read = ChildQueryRequest::Read(UText(bytes));
  EXPECT_EQ(read.query, request.query);
  EXPECT_EQ(read.workTimeMs, 10u);
  EXPECT_EQ(read.sleepTimeMs, 0x01020304u);
  EXPECT_EQ(read.interruptionIntervalSeconds, 60u);
  EXPECT_EQ(read.timeLimitSeconds, 5u);
  EXPECT_EQ(read.blacklist, "x of y");
}

TEST(ChildQueryRequest, EveryCutShortRequestFails) {
  ChildQueryRequest request;
  request.query = "names of processes";
  request.blacklist = "b";
  const std::string bytes = request.Write();
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_THROW(ChildQueryRequest::Read(UText(bytes.data(), bytes.data() + length)), NoMoreData) << length;
  }
  // A length that promises more than the request holds.
  const std::string huge("\xff\xff\xff\xfe" "abc", 7);
  EXPECT_THROW(ChildQueryRequest::Read(UText(huge)), NoMoreData);
}

TEST(ChildQueryResponse, LineBreaksAndPercentsInTextsCannotForgeLines) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"2", "A: 2\r\n"},
      {"a\r\nE: forged", "A: a%0d%0aE: forged\r\n"},
      {"100%", "A: 100%25\r\n"},
      {"tab\there\x7f", "A: tab%09here\x7f\r\n"},
      {"caf\xc3\xa9", "A: caf\xc3\xa9\r\n"},
      {"", "A: \r\n"},
  };
  for (const auto& c : cases) {
    std::string response;
    ChildQueryResponse::AppendLine(response, "A: ", c.text);
    EXPECT_EQ(response, c.line) << c.text;
    const UText line(response.data() + 3, response.data() + response.size() - 2);
    EXPECT_EQ(ChildQueryResponse::DecodeText(line), c.text);
  }
}

}  // namespace
