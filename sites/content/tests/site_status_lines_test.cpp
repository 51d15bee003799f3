/*
 * Checks the status lines logged about a site's items and downloads, and the helpers that choose
 * their wording. Two plain tests walk tables for the URL scheme and the line prefix. The last one
 * lays items over ranges of content files, calls the logging methods, then closes the log and
 * compares its entries in order.
 */
#include "sites/content/site_status_lines.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/core/client_log.h"
#include "sites/content/content_item_cache.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/site.h"

namespace {

using namespace CoreTests;

class SiteStatusLinesTest : public ContentTests::ContentTest {
 protected:
  // The cache is reached through a single instance that outlasts the test, so it is emptied before
  // the base class tears down the rest of the fixture.
  void TearDown() override {
    ContentItemCache::Instance().DropAll();
    ContentTests::ContentTest::TearDown();
  }
};

}  // namespace

TEST(SetURLSchemeSecure, MatchesTheSchemeToTheFlag) {
  // The scheme is recognized in either letter case and written in lower case, and the rest of the
  // URL stays as it is. It needs its colon: "http:" becomes "https:", but "http" is left alone, as
  // is ftp.
  struct Case {
    const char* url;
    bool secure;
    const char* expected;
  } cases[] = {
      {"HTTP://relay.example:52311/cgi-bin/x", true, "https://relay.example:52311/cgi-bin/x"},
      {"Https://relay.example/x", false, "http://relay.example/x"},
      {"https://relay.example/x", true, "https://relay.example/x"},
      {"http://relay.example/x", false, "http://relay.example/x"},
      {"ftp://relay.example/x", true, "ftp://relay.example/x"},
      {"http:", true, "https:"},
      {"http", true, "http"},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SetURLSchemeSecure(UText(c.url), c.secure), c.expected) << c.url;
}

TEST(SiteStatusLines, MonitoringPrefixesByRelevanceAndKind) {
  // Relevance wins over fixed, as {true, true, 1} shows. Kind 3 has start and end wording of its
  // own, and kinds 4 and 5 give no line.
  struct Case {
    bool relevant, fixed;
    std::uint32_t kind;
    const char* prefix;  // null: no line
  } cases[] = {
      {true, false, 0, "Relevant - "},           {true, true, 1, "Relevant - "},
      {true, false, 2, "Relevant - "},           {true, false, 3, "Start monitoring action - "},
      {false, true, 0, "Fixed - "},              {false, false, 0, "Not Relevant - "},
      {false, true, 1, "Deleted - "},            {false, false, 2, "Restricted - "},
      {false, false, 3, "End monitoring action - "}, {true, false, 5, nullptr},
      {false, false, 4, nullptr},
  };
  for (const Case& c : cases) {
    const char* prefix = SiteStatusLines::MonitoringChangePrefix(c.relevant, c.fixed, c.kind);
    EXPECT_EQ(prefix ? std::string(prefix) : "<none>", c.prefix ? std::string(c.prefix) : "<none>")
        << c.relevant << c.fixed << c.kind;
  }
}

TEST_F(SiteStatusLinesTest, LinesGoUnderTheSitesHeading) {
  // The item is named by the subject of its own header, read from its range of the file.
  const std::string first = "Subject: Patch the kernel\r\nX-A: 1\r\n\r\nbody\r\n";
  const std::string second = "Subject: Status Of Action 3\r\n\r\nbody\r\n";
  MessageFile& file = AddFile("Fixlet 1.fxf", first + second);
  const std::uint32_t stamp[4] = {0, 1, 1, 1};
  // The first message takes 43 bytes and the second 37, so the items cover 0 to 43 and 43 to 80 of
  // one file.
  const auto size = static_cast<std::uint32_t>(first.size());
  AdviceItem item(file, 0, 0, size, 0, 1207, stamp);
  AdviceItem status(file, 1, size, size + static_cast<std::uint32_t>(second.size()), 0, 1208, stamp);
  // The content file of an item that cannot be read writes nothing and throws nothing.
  MessageFile& gone = AddFile("gone.fxf", first);
  AdviceItem unreadable(gone, 0, 0, size, 0, 1209, stamp);
  std::filesystem::remove(SiteFolder() + "/gone.fxf");
  // Nine calls follow but six lines are expected: the unreadable item, the item named Status Of
  // Action 3 and the kind 5 change write nothing.
  SiteStatusLines::LogReadStatus(unreadable, true);
  SiteStatusLines::LogReadStatus(status, true);
  SiteStatusLines::LogMonitoringChange(item, true, false, 3);
  SiteStatusLines::LogMonitoringChange(item, true, false, 5);
  SiteStatusLines::LogReadStatus(item, false);
  SiteStatusLines::LogDeletedStatus(item, true);
  SiteStatusLines::ReportDownloadSuccess(*site, UText("HTTP://relay.example/a.fxf"), true,
                                         FileLocation(Root() + "/a.fxf"));
  SiteStatusLines::ReportDownloadFailure(*site, UText("https://relay.example/b.fxf"), false,
                                         FileLocation(Root() + "/b.fxf"));
  SiteStatusLines::LogUnsubscribed(*site);
  Log::Instance().Close();
  EXPECT_EQ(LogEntries(TodaysLogPath()),
            (std::vector<std::string>{
                "Start monitoring action - Patch the kernel (tarnel:1207)",
                "UnRead - Patch the kernel (tarnel:1207)",
                "Deleted - Patch the kernel (tarnel:1207)",
                "Downloaded 'https://relay.example/a.fxf' as '" + Root() + "/a.fxf'",
                "Failed downloading 'http://relay.example/b.fxf' as '" + Root() + "/b.fxf'",
                "Unsubscribed from TarnelSite and delete tarnels.",
            }));
  // The heading is not among the entries compared above, so it is looked for in the raw text.
  EXPECT_NE(ReadFile(TodaysLogPath()).find(" - lab (http://sites.example/lab)\n"), std::string::npos);
}
