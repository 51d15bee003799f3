/*
 * Hands out counted handles to parsed item messages. GetHandle reuses the node attached to an item
 * or parses a new one; when the last handle goes, Release puts the node on the free list. The
 * methods here pick nodes to delete only from that list, so a held node stays.
 */
#include "sites/content/content_item_cache.h"

#include <memory>

#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"

void ContentItemHandle::Release() {
  if (!node_) return;
  ItemCacheNode* node = node_;
  // Cleared first, so a second Release or the destructor does nothing.
  node_ = nullptr;
  node->cache->Release(*node);
}

ContentItemCache& ContentItemCache::Instance() {
  static ContentItemCache cache;
  return cache;
}

ContentItemHandle ContentItemCache::GetHandle(AdviceItem& item) {
  if (ItemCacheNode* node = item.cacheNode) {
    if (node->references == 0) free_.Unlink(*node);
    ++node->references;
    return ContentItemHandle(*node);
  }
  // With every node held nothing can be dropped and the count grows past the capacity; Release
  // shrinks it again.
  if (count_ >= kCapacity && free_.Oldest()) Drop(*free_.Oldest());
  auto node = std::make_unique<ItemCacheNode>();
  try {
    node->message = Message(*item.file, item.rangeStart, item.rangeEnd - item.rangeStart);
  } catch (const ContentFileError&) {
    throw;
  } catch (const MessageFileError&) {
    throw ContentFileError(*item.file);
  }
  node->cache = this;
  node->item = &item;
  node->references = 1;
  item.cacheNode = node.get();
  ++count_;
  return ContentItemHandle(*node.release());
}

void ContentItemCache::Release(ItemCacheNode& node) {
  if (--node.references == 0) free_.PushNewest(node);
  if (count_ > kCapacity && free_.Oldest()) Drop(*free_.Oldest());
}

void ContentItemCache::Drop(ItemCacheNode& node) {
  free_.Unlink(node);
  // Without this the item's next GetHandle would use a deleted node.
  if (node.item) node.item->cacheNode = nullptr;
  delete &node;
  --count_;
}

void ContentItemCache::DropForMessageFile(const MessageFile& file) {
  free_.DropMatching([&](const ItemCacheNode& node) { return node.item && node.item->file == &file; },
                     [this](ItemCacheNode& node) { Drop(node); });
}

void ContentItemCache::DropAll() {
  free_.DropMatching([](const ItemCacheNode&) { return true; }, [this](ItemCacheNode& node) { Drop(node); });
}
