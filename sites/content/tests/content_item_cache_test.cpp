#include "sites/content/content_item_cache.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "sites/content/advice_list_item_source.h"

#include "sites/content/tests/content_test_support.h"

namespace {

using namespace ContentTests;

class ContentItemCacheTest : public ContentTest {
 protected:
  void TearDown() override {
    ContentItemCache::Instance().DropAll();
    ContentTest::TearDown();
  }
  static constexpr char kFirst[] = "Subject: First item\r\nX-A: 1\r\n\r\nbody\r\n";
  static constexpr char kSecond[] = "Subject: Second item\r\n\r\nmore\r\n";

  // Items over the two messages of one content file, alternating.
  std::vector<std::unique_ptr<AdviceItem>> Items(MessageFile& file, std::uint32_t count) {
    std::vector<std::unique_ptr<AdviceItem>> items;
    const std::uint32_t stamp[4] = {0, 1, 1, 1};
    const std::uint32_t first = sizeof kFirst - 1;
    const std::uint32_t second = sizeof kSecond - 1;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i % 2 == 0)
        items.push_back(std::make_unique<AdviceItem>(file, i, 0, first, 0, i, stamp));
      else
        items.push_back(std::make_unique<AdviceItem>(file, i, first, first + second, 0, i, stamp));
    }
    return items;
  }
  ContentItemCache& cache = ContentItemCache::Instance();
};

}  // namespace

TEST_F(ContentItemCacheTest, NodesHoldTheParsedHeadersAndAreReusedOldestFirst) {
  MessageFile& file = AddFile("content.fxf", std::string(kFirst) + kSecond);
  auto items = Items(file, ContentItemCache::kCapacity + 1);
  {
    ContentItemHandle first = cache.GetHandle(*items[0]);
    ContentItemHandle again = cache.GetHandle(*items[0]);
    EXPECT_EQ(&first.Get(), &again.Get());
    EXPECT_STREQ(first.Get().message.subject.get(), "First item");
    EXPECT_EQ(first.Get().message.body, 31u);
    EXPECT_EQ(first.Get().references, 2);
    ContentItemHandle second = cache.GetHandle(*items[1]);
    EXPECT_STREQ(second.Get().message.subject.get(), "Second item");
    first.Release();
    again.Release();
  }
  EXPECT_EQ(cache.FreeCount(), 2u);
  for (std::uint32_t i = 2; i < ContentItemCache::kCapacity; ++i) cache.GetHandle(*items[i]);
  EXPECT_EQ(cache.Count(), ContentItemCache::kCapacity);
  ASSERT_NE(items[0]->cacheNode, nullptr);
  {
    // The file is gone: a node still cached answers without reading it.
    std::remove(file.location.NativePath().c_str());
    ContentItemHandle cached = cache.GetHandle(*items[5]);
    EXPECT_STREQ(cached.Get().message.subject.get(), "Second item");
  }
  CoreTests::WriteFile(file.location.NativePath(), std::string(kFirst) + kSecond);
  ContentItemHandle last = cache.GetHandle(*items[ContentItemCache::kCapacity]);
  EXPECT_EQ(items[0]->cacheNode, nullptr) << "the node released longest ago made room";
  EXPECT_NE(items[1]->cacheNode, nullptr);
  EXPECT_EQ(cache.Count(), ContentItemCache::kCapacity);
}

TEST_F(ContentItemCacheTest, AnUnreadableItemNamesItsContentFile) {
  MessageFile& file = AddFile("content.fxf", kFirst);
  auto items = Items(file, 1);
  std::remove(file.location.NativePath().c_str());
  try {
    cache.GetHandle(*items[0]);
    FAIL() << "no exception";
  } catch (const ContentFileError& e) {
    EXPECT_EQ(&e.File(), &file);
  }
  EXPECT_EQ(items[0]->cacheNode, nullptr);
  EXPECT_EQ(cache.Count(), 0u);
}

// The open-file cache holds the content file open while another file takes its name (a writer
// that replaces it): the item's header block is read from the open file, as its bytes are, so
// that the length the inspectors take and the bytes they then read agree.
TEST_F(ContentItemCacheTest, TheHeaderBlockComesFromTheFileTheSiteHoldsOpen) {
  MessageFile& file = AddFile("content.fxf", kFirst);
  auto items = Items(file, 1);
  file.Open();
  file.ReleaseUse();
  const std::string path = file.location.NativePath();
  CoreTests::WriteFile(path + ".next", "Subject: Another first item, longer\r\nX-B: 22\r\n\r\nbody\r\n");
  ASSERT_EQ(std::rename((path + ".next").c_str(), path.c_str()), 0);
  const std::uint32_t openBefore = MessageFiles::OpenCount();

  ContentItemHandle handle = cache.GetHandle(*items[0]);
  EXPECT_STREQ(handle.Get().message.subject.get(), "First item");
  const std::uint32_t length = handle.Get().message.body - handle.Get().message.start;
  EXPECT_EQ(length, 31u);
  handle.Release();
  EXPECT_EQ(MessageFiles::OpenCount(), openBefore) << "the reading used the open file";

  // The inspectors' two steps over the content list: the length, then that many bytes.
  AdviceList::NewItem listed;
  listed.end = sizeof kFirst - 1;
  listed.leaf = true;
  listed.id = 7;
  AdviceList::Instance().AppendItem(file, 0, listed);
  AdviceListItemSource source;
  const std::int32_t index = static_cast<std::int32_t>(AdviceList::Instance().Count()) - 1;
  ASSERT_EQ(source.HeaderBlockLength(index), length);
  std::string bytes(length, '\0');
  source.ReadItem(index, bytes.data(), length);
  EXPECT_EQ(bytes, std::string(kFirst, length));
  AdviceList::DestroyInstance();
}
