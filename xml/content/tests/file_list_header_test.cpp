// The values derived from a file list's header set: the full-site and difference URLs.
#include <gtest/gtest.h>

#include "data/url/url_errors.h"
#include "xml/content/file_list_records.h"

namespace {

// Checks when a header set yields a difference or full-site URL and when it yields an empty text
// or throws. Position i of the difference list, counted from 0, stands for version 10 - 1 - i: the
// "1" in "0100" is at position 1, so only version 8 has a URL.
TEST(FileListHeader, DifferenceURLsFollowTheDifferenceList) {
  FileListHeader header;
  header.version = 10;
  header.diffList = "0100";
  header.diffBaseUrl = "http://relay.example:52311/diffs/site_";
  const struct {
    std::uint32_t from;
    const char* url;
  } cases[] = {{8, "http://relay.example:52311/diffs/site_8"}, {9, ""}, {7, ""}, {6, ""}, {10, ""},
               {0, ""},  {5, ""},  {11, ""}};
  for (const auto& c : cases) EXPECT_EQ(header.DiffUrlFrom(c.from).AsUText().View(), c.url) << c.from;

  header.diffList = "1111";
  // Position 3 is the last of four, so 6 is the oldest version this list can reach.
  EXPECT_EQ(header.DiffUrlFrom(6).AsUText().View(), "http://relay.example:52311/diffs/site_6");
  header.diffBaseUrl = std::string(FileListHeader::kUrlRoom, 'u');  // cut: no base
  EXPECT_EQ(header.DiffUrlFrom(9).AsUText().View(), "");
  header.diffBaseUrl = "http://relay.example/\xC3\xA9/";
  EXPECT_THROW(header.DiffUrlFrom(9), URLNonAscii);
}

TEST(FileListHeader, AFullSiteURLThatFilledItsRoomIsNotUsed) {
  FileListHeader header;
  const std::string prefix = "http://relay.example/full/";
  header.fullSiteUrl = prefix + std::string(255 - prefix.size(), 'a');
  EXPECT_EQ(header.FullSiteUrlText(), header.fullSiteUrl);
  EXPECT_EQ(header.FullSiteUrl().AsUText().View(), header.fullSiteUrl);
  // 255 characters are still used; the 256th makes the text count as cut, and the result is empty.
  header.fullSiteUrl += "a";
  EXPECT_EQ(header.FullSiteUrlText(), "");
  header.fullSiteUrl = "http://relay.example/\xFF";
  EXPECT_THROW(header.FullSiteUrl(), URLNonAscii);
}

}  // namespace
