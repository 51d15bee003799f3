// The site record: its values copied in, and the decoded URL worked out at construction and
// after each new URL.
#include "data/system/site_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::unique_ptr<SiteData> Record(const std::string& url, UText manyVersion = UText()) {
  SiteDescriptor descriptor;
  descriptor.Parse(UText(">Custom Site:Lab"));
  const std::int64_t start = 111, last = 222;
  return std::make_unique<SiteData>(FileLocation("/var/sites/lab"), UText("lab"), UText(url), descriptor, 3, start,
                                    last, 4, 5, manyVersion, 6, 7);
}

}  // namespace

TEST(SiteData, DecodesTheURLOnce) {
  struct Case {
    const char* url;
    const char* decoded;
  } cases[] = {
      {"a%20b", "a b"},   {"a%4", "a"},         {"a%zz", "a%zz"}, {"a%", "a"},
      {"x%41", "xA"},     {"%7e%7E", "~~"},     {"plain", "plain"}, {"", ""},
      {"%25%32%30", "%20"}, {"http://h/p%2Fq?r=%26", "http://h/p/q?r=&"},
  };
  for (const Case& c : cases) EXPECT_EQ(Record(c.url)->DecodedURL().ToStdString(), c.decoded) << c.url;

  auto record = Record("a%20b");
  const UText first = record->DecodedURL();
  EXPECT_EQ(record->DecodedURL().begin, first.begin);
}

TEST(SiteData, SetURLReplacesTheDecodedText) {
  auto record = Record("a%20b");
  record->SetURL(UText("x%41"));
  EXPECT_EQ(record->url.AsUText().ToStdString(), "x%41");
  EXPECT_EQ(record->DecodedURL().ToStdString(), "xA");
  // Long decoded URLs leave the inline storage.
  std::string longURL = "http://example.invalid/" + std::string(100, 'p') + "%20end";
  record->SetURL(UText(longURL));
  EXPECT_EQ(record->DecodedURL().ToStdString(), "http://example.invalid/" + std::string(100, 'p') + " end");
}

TEST(SiteData, CopiesItsValues) {
  const std::string version = "\x01\x02\x03";
  auto record = Record("u", UText(version));
  EXPECT_EQ(record->next, nullptr);
  EXPECT_EQ(record->folder.Text(), "/var/sites/lab");
  EXPECT_EQ(record->name.AsUText().ToStdString(), "lab");
  EXPECT_TRUE(record->descriptor.IsCustomSite());
  EXPECT_EQ(record->descriptor.GetCustomSiteName().ToStdString(), "Lab");
  EXPECT_EQ(record->position, 3u);
  EXPECT_EQ(record->startDate, 111);
  EXPECT_EQ(record->lastDate, 222);
  EXPECT_EQ(record->scheduleOption, 4u);
  EXPECT_EQ(record->currentVersion, 5u);
  EXPECT_EQ(record->publisherRepeat, 6u);
  EXPECT_EQ(record->userRepeat, 7u);
  EXPECT_EQ(record->reserved, 0u);
  EXPECT_EQ(record->manyVersion[0], 1);
  EXPECT_EQ(record->manyVersion[2], 3);
  for (std::size_t i = 3; i < SiteData::kManyVersionBytes; ++i) ASSERT_EQ(record->manyVersion[i], 0) << i;
  std::string full(SiteData::kManyVersionBytes, '\x7f');
  EXPECT_EQ(Record("u", UText(full))->manyVersion[SiteData::kManyVersionBytes - 1], 0x7f);
}
