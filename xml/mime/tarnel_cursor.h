// The content-item host functions through which the relevance inspectors enumerate a
// site's content items and read their header blocks. The content list itself belongs to the
// content layer above; it comes in through ContentItemSource.
#pragma once

#include <cstdint>

class ContentItemSource {
 public:
  struct Item {
    std::uint32_t flags = 0;
    const void* site = nullptr;
    std::uint64_t id = 0;
    std::uint32_t siteReference[2] = {};
  };

  virtual ~ContentItemSource() = default;
  virtual std::int32_t Count() = 0;
  virtual Item ItemAt(std::int32_t index) = 0;
  virtual bool IsItemEnabled(std::int32_t index) = 0;
  // The length of the item's header block, from its cached Message (body - start).
  virtual std::uint32_t HeaderBlockLength(std::int32_t index) = 0;
  // `count` bytes from the start of the item's message in its site's content file.
  virtual void ReadItem(std::int32_t index, char* destination, std::uint32_t count) = 0;
};

struct TarnelCursor {
  const void* site = nullptr;
  std::uint32_t siteReference[2] = {};
  bool relevant = false;
  std::uint64_t id = 0;
  std::int32_t index = 0;  // the enumeration resumes at index + 1
  std::int32_t size = 0;   // the header block's length, from TarnelMessageSize
  char* buffer = nullptr;  // at least size bytes, the caller's
  bool done = false;
};

// Item flag bits the enumeration tests.
inline constexpr std::uint32_t kItemRelevant = 0x8;
inline constexpr std::uint32_t kItemListed = 0x20;
inline constexpr std::uint32_t kItemOffer = 0x2000;

// The first item from cursor->index on that belongs to `site`, is listed and enabled (and
// relevant, or an offer, when asked); false, cursor unchanged, when there is none.
bool NextSiteTarnel(ContentItemSource* items, const void* site, TarnelCursor* cursor, bool relevantOnly, bool offersOnly);
// The cursor's item's header block length into cursor->size. Never throws.
bool TarnelMessageSize(ContentItemSource* items, TarnelCursor* cursor);
// The item's header block into cursor->buffer. Never throws.
bool ReadTarnelMessage(ContentItemSource* items, TarnelCursor* cursor);
