// Download items: the hash and size specifications, the three names an item derives, the
// file name taken from the URL, and the list that numbers its items.
#include "actions/downloads/download_item.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/file_location.h"

namespace {

std::string Text(const AutoUString<UTF8>& text) { return text.AsUText().ToStdString(); }

TEST(DownloadItem, HashSpecifications) {
  struct Case {
    const char* spec;
    bool usable;
    const char* algorithm;
    const char* value;
  } cases[] = {
      {"SHA1:ABCDEF", true, "sha1", "abcdef"},
      {"sha256:ab01", true, "sha256", "ab01"},
      {"sha1:null", false, "sha1", ""},
      {"sha1:", false, "", ""},
      {"sha1", false, "", ""},
      {"sha1:ab:cd", false, "", ""},
      {":abcd", false, "", "abcd"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    AutoUString<UTF8> algorithm(UText("stale")), value(UText("stale"));
    EXPECT_EQ(SplitHashSpec(UText(c.spec), algorithm, value), c.usable) << c.spec;
    EXPECT_EQ(Text(algorithm), c.algorithm) << c.spec;
    EXPECT_EQ(Text(value), c.value) << c.spec;
  }
}

TEST(DownloadItem, SizeSpecifications) {
  struct Case {
    const char* spec;
    bool sized;
    const char* normalized;
    std::uint64_t value;
  } cases[] = {
      {"  Size:1024 ", true, "1024", 1024},
      {"1024", true, "1024", 1024},
      {"size:null", false, "", 0},
      {"size:   ", false, "", 0},
      {"size:12x", false, "12x", 0},
      {"null", false, "null", 0},
      {"18446744073709551615", true, "18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", false, "18446744073709551616", 0},
      {"", false, "", 0},
      {"-5", false, "-5", 0},
  };
  for (const Case& c : cases) {
    AutoUString<UTF8> normalized;
    std::uint64_t value = 7;
    EXPECT_EQ(NormalizeSizeText(UText(c.spec), normalized, value), c.sized) << c.spec;
    EXPECT_EQ(Text(normalized), c.normalized) << c.spec;
    EXPECT_EQ(value, c.value) << c.spec;
    // The item keeps the normalised text and reads its size from it.
    const DownloadItem item(UText("http://h/f"), UText(c.spec), UText(""), UText("f"), true, false, 0, false);
    EXPECT_EQ(Text(item.sizeText), c.normalized) << c.spec;
    std::uint64_t parsed = 7;
    EXPECT_EQ(item.ParseSize(parsed), c.sized) << c.spec;
  }
}

TEST(DownloadItem, NamesFromTheOrdinalAndTheDigest) {
  struct Case {
    bool numbered;
    const char* content;
    const char* redirection;
    const char* pattern;
  } cases[] = {
      {true, "12", "sha256_12_ab01", "sha256_12_*"},
      {false, "__dsha256_ab01", "sha256_ab01", "sha256_d_ab01"},
  };
  for (const Case& c : cases) {
    const DownloadItem item(UText(" http://h/f "), UText(""), UText("SHA256:AB01"), UText("f"), true, c.numbered,
                            c.numbered ? 12 : 0, false);
    EXPECT_EQ(Text(item.url), "http://h/f");
    EXPECT_EQ(Text(item.ContentFileName()), c.content);
    EXPECT_EQ(Text(item.RedirectionFileName()), c.redirection);
    EXPECT_EQ(Text(item.SearchPattern()), c.pattern);
  }
  // Without a digest the names keep an empty part.
  const DownloadItem bare(UText("http://h/f"), UText(""), UText(""), UText("f"), true, false, 0, false);
  EXPECT_EQ(Text(bare.ContentFileName()), "__d_");
}

// Every name that becomes a path is one plain component: the script's name, the URL's last
// component and the names made from the digest alike.
TEST(DownloadItem, FileNamesAreOnePlainComponent) {
  struct Case {
    const char* url;
    const char* name;
    const char* fileName;  // nullptr: IllegalFileName
  } cases[] = {
      {"http://h/pub/tools/setup.bin", "", "setup.bin"},
      {"http://h/pub/tools/", "", "tools"},
      {"setup.bin", "", "setup.bin"},
      {"http://h/pub/tools/setup.bin", "given.txt", "given.txt"},
      {"http://h/pub/..", "", nullptr},
      {"http://h/pub/.", "", nullptr},
      {"http://h/pub/x", "..", nullptr},
      {"http://h/pub/x", "a/b", nullptr},
      {"/", "", nullptr},
  };
  for (const Case& c : cases) {
    const DownloadItem item(UText(c.url), UText(""), UText("sha1:ab"), UText(c.name), true, true, 1, false);
    if (c.fileName)
      EXPECT_EQ(Text(item.FileName()), c.fileName) << c.url << " " << c.name;
    else
      EXPECT_THROW(item.FileName(), IllegalFileName) << c.url << " " << c.name;
  }
  const DownloadItem climbing(UText("http://h/f"), UText(""), UText("sha1:../../etc"), UText("f"), true, false, 0,
                              false);
  EXPECT_THROW(climbing.RedirectionFileName(), IllegalFileName);
  EXPECT_THROW(climbing.ContentFileName(), IllegalFileName);
}

TEST(DownloadList, NumbersOnlyItsNumberedItems) {
  DownloadList list;
  list.AddNumbered(UText("http://h/a"), UText(""), UText(""), UText(""), true, false);
  list.AddUnnumbered(UText("http://h/u"), UText(""), UText(""), UText(""), false, false);
  list.AddNumbered(UText("http://h/b"), UText(""), UText(""), UText(""), false, false);
  list.AddNumbered(UText("http://h/c"), UText(""), UText(""), UText(""), true, true);
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list.counter, 3);
  EXPECT_EQ(list.At(0).ordinal, 1);
  EXPECT_EQ(list.At(1).ordinal, 0);
  EXPECT_FALSE(list.At(1).numbered);
  EXPECT_EQ(list.At(2).ordinal, 2);
  EXPECT_EQ(list.At(3).ordinal, 3);
  EXPECT_TRUE(list.At(3).alreadyPlaced);
  EXPECT_TRUE(list.HasUnnumberedItems());
  EXPECT_TRUE(list.ActiveOfOrdinal(1));
  EXPECT_FALSE(list.ActiveOfOrdinal(2));
  EXPECT_FALSE(list.ActiveOfOrdinal(9));
  EXPECT_TRUE(list.FirstActiveFrom(1));
  EXPECT_FALSE(list.FirstActiveFrom(4));
  EXPECT_FALSE(list.FirstActiveFrom(40));

  list.complete = true;
  const DownloadList copy(list);
  EXPECT_EQ(copy.Count(), 4u);
  EXPECT_EQ(copy.counter, 3);
  EXPECT_TRUE(copy.complete);
  EXPECT_EQ(Text(copy.At(2).url), "http://h/b");
  list.At(2).url = UText("changed");
  EXPECT_EQ(Text(copy.At(2).url), "http://h/b");

  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_FALSE(list.complete);
  list.AddNumbered(UText("http://h/again"), UText(""), UText(""), UText(""), true, false);
  EXPECT_EQ(list.At(0).ordinal, 1);
  EXPECT_FALSE(list.HasUnnumberedItems());
}

// Many items: the list grows past its first item's storage and the items stay where they are.
TEST(DownloadList, ItemsStayInPlaceAsTheListGrows) {
  DownloadList list;
  const DownloadItem* first = &list.AddNumbered(UText("http://h/0"), UText(""), UText(""), UText(""), true, false);
  for (int i = 1; i < 300; ++i)
    list.AddNumbered(UText("http://h/" + std::to_string(i)), UText(""), UText(""), UText(""), true, false);
  EXPECT_EQ(&list.At(0), first);
  EXPECT_EQ(list.At(299).ordinal, 300);
  EXPECT_EQ(Text(list.At(299).url), "http://h/299");
}

TEST(DownloadList, SingleActiveSmallerThan) {
  struct Case {
    std::vector<std::pair<bool, const char*>> items;  // active, size
    bool expected;
  } cases[] = {
      {{{true, "100"}}, true},
      {{{true, "100"}, {false, "5"}}, true},
      {{{true, "10"}, {true, "10"}}, false},
      {{{true, ""}}, false},
      {{{true, "1000"}}, false},
      {{{false, "10"}}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    DownloadList list;
    for (const auto& [active, size] : c.items)
      list.AddNumbered(UText("http://h/f"), UText(size), UText(""), UText(""), active, false);
    EXPECT_EQ(list.HasSingleActiveSmallerThan(1000), c.expected) << c.items.size();
  }
}

}  // namespace
