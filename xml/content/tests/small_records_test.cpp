// The small records: the compliance type words, hardware address text, history records and
// Base64 attachments.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/numerals/numeral_errors.h"
#include "platform/exceptions/numeral_failures.h"
#include "text/strings/ustring_builder.h"
#include "xml/content/base64_attachment.h"
#include "xml/content/compliance_request_types.h"
#include "xml/content/mac_address_text.h"
#include "xml/content/ui_history_records.h"
#include "xml/xml_document_parser.h"

TEST(ComplianceRequestTypes, WordsAndCodes) {
  for (std::int32_t code = 0; code < 3; ++code) {
    std::int32_t read = 7;
    ReadComplianceRequestType(*ComplianceRequestTypeName(code), read);
    EXPECT_EQ(read, code);
  }
  EXPECT_FALSE(ComplianceRequestTypeName(3).has_value());
  std::int32_t code = 2;
  ReadComplianceRequestType("open", code);
  ReadComplianceRequestType("Opening", code);
  EXPECT_EQ(code, 2);
}

TEST(MacAddressText, SixLowerCaseByteGroups) {
  struct Case {
    std::array<std::uint8_t, 6> bytes;
    const char* text;
  } cases[] = {{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "00-1a-2b-3c-4d-5e"},
               {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "ff-ff-ff-ff-ff-ff"},
               {{0, 0, 0, 0, 0, 1}, "00-00-00-00-00-01"}};
  for (const Case& c : cases) {
    HardwareAddress address;
    address.bytes = c.bytes;
    EXPECT_EQ(FormatMacAddressText(address).ToStdString(), c.text);
  }
}

TEST(UIHistoryRecord, CopiesTextsAndExtra) {
  UIHistoryExtraText extra{CopiedUString<UTF8>(UText("extra")), 5};
  UIHistoryRecord record({1, 2}, "first", std::string(100, 'x'), 3, &extra, 4);
  EXPECT_EQ(record.firstText.AsUText().ToStdString(), "first");
  EXPECT_EQ(record.secondText.AsUText().Length(), 100u);
  ASSERT_TRUE(record.extra);
  EXPECT_EQ(record.extra->number, 5);
  UIHistoryRecord::FreeExtraText(record.extra);
  EXPECT_FALSE(record.extra);
  EXPECT_EQ(extra.text.AsUText().ToStdString(), "extra");
  OptionalTextPair pair({7, 8}, nullptr);
  EXPECT_FALSE(pair.text);
}

namespace {

struct LineLog : LineReceiver {
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override { text += piece.ToStdString(); }
  void EndOfLine(OffsetRange r) override {
    breaks.push_back(r.start);
    text += "|";
  }
  void End(StreamOffset end) override { final = end; }
  std::string text;
  std::vector<StreamOffset> breaks;
  StreamOffset final = 0;
};

std::string Attach(std::size_t size) {
  std::string path = ::testing::TempDir() + "/attach.bin";
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 7 + 3);
  std::ofstream(path, std::ios::binary) << bytes;
  Base64FileAttachment a{FileLocation(path), CopiedUString<UTF8>(UText(path)), CopiedUString<UTF8>()};
  std::string content = a.content.AsUText().ToStdString();
  // Decoding gives the file back byte for byte.
  std::string copy = path + ".out";
  DecodeBase64ToFile(a, FileLocation(copy));
  std::ifstream in(copy, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), bytes) << size;
  // And the lines are what base64 -w 64 writes.
  std::string command = "base64 -w 64 " + path;
  std::string expected;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) expected += buffer;
  if (size % 48 == 0) expected += "\n";
  EXPECT_EQ(content, expected) << size;
  return content;
}

}  // namespace

TEST(Base64FileAttachment, LinesOfSixtyFour) {
  EXPECT_EQ(Attach(0), "\n");
  EXPECT_EQ(Attach(3).size(), 5u);
  std::string full = Attach(48);
  EXPECT_EQ(full.size(), 66u);
  EXPECT_EQ(full.substr(64), "\n\n");
  std::string more = Attach(49);
  EXPECT_EQ(more.size(), 70u);
  Attach(1000);
}

TEST(Base64EncodingLineMaker, OffsetsCountCharactersOnly) {
  LineLog log;
  Base64EncodingLineMaker maker;
  maker.SetTarget(&log);
  std::string bytes(100, 'z');
  maker.Begin();
  maker.Receive(UText(bytes.data(), 30));
  maker.Receive(UText(bytes.data() + 30, 70));
  maker.End();
  EXPECT_EQ(log.breaks, (std::vector<StreamOffset>{64, 128, 136}));
  EXPECT_EQ(log.final, 136u);
  Base64FileAttachment text = Base64TextAttachment("hello", CopiedUString<UTF8>(), CopiedUString<UTF8>());
  EXPECT_EQ(text.content.AsUText().ToStdString(), "aGVsbG8=");
}
