// The parsed header fields of up to 1250 content items, so that repeated questions about an
// item do not read its text from the content file again. Works like the notation cache: a
// node nobody holds stays attached to its item on a free list and the oldest free one makes
// room. Main thread only.
#pragma once

#include <cstdint>

#include "sites/content/free_list.h"
#include "xml/mime/content_messages.h"

class AdviceItem;
class MessageFile;
class ContentItemCache;

struct ItemCacheNode {
  Message message;
  ContentItemCache* cache = nullptr;
  AdviceItem* item = nullptr;
  std::int32_t references = 0;
  ItemCacheNode* newer = nullptr;
  ItemCacheNode* older = nullptr;
};

class ContentItemHandle {
 public:
  explicit ContentItemHandle(ItemCacheNode& node) : node_(&node) {}
  ~ContentItemHandle() { Release(); }
  ContentItemHandle(const ContentItemHandle&) = delete;
  ContentItemHandle& operator=(const ContentItemHandle&) = delete;
  ContentItemHandle(ContentItemHandle&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }

  const ItemCacheNode& Get() const { return *node_; }
  void Release();

 private:
  ItemCacheNode* node_;
};

class ContentItemCache {
 public:
  static constexpr std::uint32_t kCapacity = 1250;

  static ContentItemCache& Instance();
  ~ContentItemCache() { DropAll(); }

  // The item's node, read from its range of the content file when it has none;
  // MessageFileError (the content file's) when the file cannot be read.
  ContentItemHandle GetHandle(AdviceItem& item);
  void Release(ItemCacheNode& node);
  void Drop(ItemCacheNode& node);
  void DropForMessageFile(const MessageFile& file);
  void DropAll();

  std::uint32_t Count() const { return count_; }
  std::uint32_t FreeCount() const { return free_.Size(); }

 private:
  std::uint32_t count_ = 0;
  FreeList<ItemCacheNode> free_;
};
