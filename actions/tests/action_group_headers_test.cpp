// Header blocks of action messages from fixture files, read through the MIME makers.
#include "actions/action_group_headers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "platform/files/file_location.h"
#include "platform/files/file_error.h"
#include "text/charset/client_transcode.h"

namespace {

std::string Fixture(const char* name) { return std::string(TVK_TEST_DATA_DIR) + "/action_headers/" + name; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HeaderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tvk_headers_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The fixture's message inside a site file, behind other bytes; the window covers it alone
  // unless `extra` asks for more.
  void Parse(const char* fixture, ActionGroupHeaders& headers, const std::string& after = "",
             std::uint64_t extra = 0) {
    const std::string before = "Content-Type: text/plain\r\n\r\nan earlier message\r\n";
    const std::string message = ReadAll(Fixture(fixture));
    const std::string path = folder_ + "/site.fxf";
    std::ofstream(path, std::ios::binary) << before << message << after;
    ActionGroupHeaderSetMaker maker;
    maker.SetTarget(headers);
    ParseActionGroupHeaders(FileLocation::FromNativePath(path.c_str()),
                            {before.size(), message.size() + after.size() + extra}, maker);
  }

  std::string folder_;
};

TEST_F(HeaderFile, OnlyActionContentTypesAreAccepted) {
  const struct {
    const char* fixture;
    bool accepted;
  } cases[] = {
      {"related_action.txt", true},         {"digest_action.txt", true}, {"no_content_type.txt", false},
      {"related_without_type.txt", false}, {"mixed.txt", false},
  };
  for (const auto& c : cases) {
    ActionGroupHeaders headers;
    if (c.accepted) {
      EXPECT_NO_THROW(Parse(c.fixture, headers)) << c.fixture;
    } else {
      EXPECT_THROW(Parse(c.fixture, headers), ActionGroupHeaderError) << c.fixture;
      // What came before the end of the block stays.
      EXPECT_FALSE(headers.uiName.empty()) << c.fixture;
    }
  }
}

TEST_F(HeaderFile, EachHeaderReachesItsFieldByItsKind) {
  const IANANamedTextEncoding saved = LocalTextEncoding();
  LocalTextEncoding() = IANANamedTextEncoding(UText("ISO-8859-1"));
  ActionGroupHeaders headers;
  Parse("related_action.txt", headers);
  LocalTextEncoding() = saved;

  EXPECT_TRUE(headers.hasRetryLimit);
  EXPECT_EQ(headers.retryLimit, 10u);
  EXPECT_FALSE(headers.hasTryLimit);
  EXPECT_EQ(headers.tryLimit, 0u);
  EXPECT_EQ(headers.distributionPeriod, 0u);  // one past the largest count
  EXPECT_EQ(headers.uiAutorunSeconds, 4294967295u);
  EXPECT_EQ(headers.startTime.Text().ToStdString(), "0123456789abcdefghijklmnopqrstuv");
  EXPECT_EQ(headers.tags, (std::vector<std::string>{"a b", "second", "Third"}));
  EXPECT_EQ(headers.uiName, "Name, with a comma");
  EXPECT_EQ(headers.uiEndUserGroup, "sales,ops");
  EXPECT_EQ(headers.useUtc, 1u);
  EXPECT_EQ(headers.retryDelay.Text().ToStdString(), "2 Hours");
  EXPECT_EQ(headers.RetryDelay(), 7200000000);

  // The labelled value keeps the encoding it was read in until it is first asked for.
  EXPECT_EQ(headers.uiMetadataRaw.bytes, "caf\xE9");
  EXPECT_EQ(headers.uiMetadataRaw.label.Name().ToStdString(), "ISO-8859-1");
  EXPECT_EQ(headers.UIMetadata().ToStdString(), "caf\xC3\xA9");
  EXPECT_TRUE(headers.uiMetadataRaw.bytes.empty());
  EXPECT_EQ(headers.UIMetadata().ToStdString(), "caf\xC3\xA9");
  EXPECT_EQ(headers.TarnelCorrelation().ToStdString(), "corr-1");
}

TEST_F(HeaderFile, ALaterInvalidCountKeepsTheNumberButNotItsFlag) {
  ActionGroupHeaders headers;
  Parse("digest_action.txt", headers);
  EXPECT_EQ(headers.retryLimit, 3u);
  EXPECT_FALSE(headers.hasRetryLimit);
  EXPECT_TRUE(headers.hasTryLimit);
  EXPECT_EQ(headers.tryLimit, 5u);
  EXPECT_TRUE(headers.IsRetryAfterReboot());
  EXPECT_EQ(headers.RetryDelay(), 0);
}

TEST_F(HeaderFile, TheBodyIsNeverRead) {
  // A large malformed body, and a window that runs past the end of the file: reading it
  // would fail.
  std::string body(1 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); i += 7) body[i] = '-';
  ActionGroupHeaders headers;
  EXPECT_NO_THROW(Parse("related_action.txt", headers, body, 1 << 20));
  EXPECT_EQ(headers.uiName, "Name, with a comma");
}

TEST_F(HeaderFile, AWindowPastTheEndOfTheHeadersFailsAsAFileError) {
  ActionGroupHeaders headers;
  const std::string message = ReadAll(Fixture("no_content_type.txt"));
  // Without its empty line the block never ends inside the file.
  const std::string path = folder_ + "/short.fxf";
  std::ofstream(path, std::ios::binary) << message.substr(0, 20);
  ActionGroupHeaderSetMaker maker;
  maker.SetTarget(headers);
  EXPECT_THROW(ParseActionGroupHeaders(FileLocation::FromNativePath(path.c_str()), {0, 4096}, maker), FileIOError);
  EXPECT_THROW(ParseActionGroupHeaders(FileLocation::FromNativePath((folder_ + "/none").c_str()), {0, 10}, maker),
               FileIOError);
}

TEST(ActionGroupHeaderNames, CodesFollowTheTableAndUnknownNamesAreIgnored) {
  const struct {
    const char* name;
    std::int32_t code;
  } cases[] = {
      {"action-activation-constraint", 0}, {"action-retry-limit", 1},       {"action-tag", 2},
      {"post-action-ui-shutdown-allow-cancel", 6}, {"x-vantor-minimum-required-client-version", 23},
      {"x-tarnel-correlation", 29},       {"action-use-utc", 41},          {"action-use-ut", 42},
      {"Action-Tag", 42},                 {"", 42},                        {"zzz", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(ActionGroupHeaderSetMaker::HeaderCode(UText(c.name)), c.code) << c.name;
}

TEST(ActionGroupHeaderValues, RetryDelayIsComputedOnceFromItsText) {
  const struct {
    const char* text;
    std::int64_t delay;
    bool computed;
  } cases[] = {
      {"", 0, false},
      {"after reboot", 0, false},
      {"After Reboot", 0, true},  // handed to the period reader, which knows no such unit
      {"90 minutes", 5400000000, true},
      {"1 WEEK", 604800000000, true},
      {"soon", 0, true},
  };
  for (const auto& c : cases) {
    ActionGroupHeaders headers;
    BufferFiller filler;
    filler.Bind(headers.retryDelay, BufferFiller::PlainCopy());
    filler.Begin();
    filler.Receive(UText(c.text));
    filler.End();
    EXPECT_EQ(headers.RetryDelay(), c.delay) << c.text;
    EXPECT_EQ(headers.retryDelayComputed, c.computed) << c.text;
  }
}

TEST(ActionGroupHeaderValues, AnUnconvertibleLabelledTextFailsAndStays) {
  ActionGroupHeaders headers;
  headers.uiMetadataRaw.bytes = "caf\xE9";
  headers.uiMetadataRaw.label = IANANamedTextEncoding(UText("US-ASCII"));
  EXPECT_THROW(headers.UIMetadata(), CharacterSetResult);
  EXPECT_EQ(headers.uiMetadataRaw.bytes, "caf\xE9");
  EXPECT_TRUE(headers.uiMetadata.empty());
  // A later call tries again.
  headers.uiMetadataRaw.label = IANANamedTextEncoding(UText("ISO-8859-1"));
  EXPECT_EQ(headers.UIMetadata().ToStdString(), "caf\xC3\xA9");

  headers.tarnelCorrelationRaw.bytes = "id";
  headers.tarnelCorrelationRaw.label = IANANamedTextEncoding(UText("x-no-such-set"));
  EXPECT_THROW(headers.TarnelCorrelation(), ICUResult);
  EXPECT_EQ(headers.tarnelCorrelationRaw.bytes, "id");
}

}  // namespace
