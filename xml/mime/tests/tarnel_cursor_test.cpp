/*
 * Runs the cursor functions over an in-memory item list and checks which items they stop at and
 * what they read. The functions reach the items through the ContentItemSource interface, so the
 * fake can count reads and fail on demand. A cursor is first placed by NextSiteTarnel, then its
 * message size is fetched, and only then can the message be read into the caller's buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "xml/mime/tarnel_cursor.h"

namespace {

// A content list held in memory: each item's message text.
class Items : public ContentItemSource {
 public:
  struct Entry {
    Item item;
    std::string message;
    bool enabled = true;
  };
  std::vector<Entry> entries;
  int reads = 0;

  std::int32_t Count() override { return static_cast<std::int32_t>(entries.size()); }
  Item ItemAt(std::int32_t i) override { return entries[static_cast<std::size_t>(i)].item; }
  bool IsItemEnabled(std::int32_t i) override { return entries[static_cast<std::size_t>(i)].enabled; }
  // The length includes the blank line that ends the headers: "Subject: a" is 10 bytes, plus 4
  // gives 14. A message without that blank line throws, which the test uses as its failing item.
  std::uint32_t HeaderBlockLength(std::int32_t i) override {
    const std::string& m = entries[static_cast<std::size_t>(i)].message;
    const auto end = m.find("\r\n\r\n");
    if (end == std::string::npos) throw std::runtime_error("unreadable");
    return static_cast<std::uint32_t>(end + 4);
  }
  // Copies without checking, so count must not exceed the message length or the room at
  // destination.
  void ReadItem(std::int32_t i, char* destination, std::uint32_t count) override {
    ++reads;
    std::memcpy(destination, entries[static_cast<std::size_t>(i)].message.data(), count);
  }
};

int siteA = 0, siteB = 0;  // two sites, told apart by address

TEST(TarnelCursor, EnumeratesTheItemsOfASite) {
  Items items;
  items.entries = {
      {{0x20 | 0x8, &siteA, 1, {1, 2}}, "Subject: a\r\n\r\nbody"},
      {{0x20, &siteB, 2, {}}, "Subject: b\r\n\r\n"},
      {{0x20, &siteA, 3, {}}, "Subject: c\r\n\r\n"},
      {{0x8, &siteA, 4, {}}, "not listed"},
      {{0x20 | 0x8 | 0x2000, &siteA, 5, {}}, "Subject: e\r\n\r\n", false},
      {{0x20 | 0x8 | 0x2000, &siteA, 6, {}}, "broken"},
  };
  std::vector<std::uint64_t> all, relevant, offers;
  // Each pass changes one filter argument. Items 2, 4 and 5 drop out of all three, for another
  // site, a missing 0x20 and being disabled. The first filter keeps those with 0x8, the second
  // those with 0x2000.
  for (auto [list, r, f] : {std::tuple{&all, false, false}, std::tuple{&relevant, true, false}, std::tuple{&offers, false, true}}) {
    TarnelCursor cursor;
    while (NextSiteTarnel(&items, &siteA, &cursor, r, f)) {
      list->push_back(cursor.id);
      // The cursor stays on the item it found, so the caller has to step past it before searching
      // again.
      ++cursor.index;
    }
  }
  EXPECT_EQ(all, (std::vector<std::uint64_t>{1, 3, 6}));
  EXPECT_EQ(relevant, (std::vector<std::uint64_t>{1, 6}));
  EXPECT_EQ(offers, (std::vector<std::uint64_t>{6}));

  TarnelCursor cursor;
  ASSERT_TRUE(NextSiteTarnel(&items, &siteA, &cursor, false, false));
  EXPECT_TRUE(cursor.relevant);
  EXPECT_EQ(cursor.siteReference[1], 2u);
  // ReadTarnelMessage with size 0 fails without reading.
  char buffer[64];
  cursor.buffer = buffer;
  EXPECT_FALSE(ReadTarnelMessage(&items, &cursor));
  EXPECT_EQ(items.reads, 0);
  ASSERT_TRUE(TarnelMessageSize(&items, &cursor));
  EXPECT_EQ(cursor.size, 14);
  ASSERT_TRUE(ReadTarnelMessage(&items, &cursor));
  EXPECT_EQ(std::string(buffer, 14), "Subject: a\r\n\r\n");
  // A failure inside reads as false.
  cursor.index = 5;
  // Index 5 is the "broken" item, whose HeaderBlockLength throws; the caller sees false, not the
  // exception.
  EXPECT_FALSE(TarnelMessageSize(&items, &cursor));
  cursor.done = true;
  EXPECT_FALSE(TarnelMessageSize(&items, &cursor));
  EXPECT_FALSE(NextSiteTarnel(nullptr, &siteA, &cursor, false, false));
  TarnelCursor unchanged;
  // Index 6 is one past the last item, so the search finds nothing and leaves the index alone.
  unchanged.index = 6;
  EXPECT_FALSE(NextSiteTarnel(&items, &siteA, &unchanged, false, false));
  EXPECT_EQ(unchanged.index, 6);
}

}  // namespace
