// TaggedTextQueue: message texts with the tag of the channel they come from or go to, behind
// their own lock. Readers of several channels append to one queue; a consumer takes it whole.
#pragma once

#include <cstdint>
#include <list>

#include "platform/threads/reentrant_mutex.h"
#include "uichannel/messages/ui_data.h"

struct TaggedText {
  std::uint32_t tag = 0;
  UIText text;
};
using TaggedTextList = std::list<TaggedText>;

class TaggedTextQueue {
 public:
  TaggedTextQueue() = default;
  TaggedTextQueue(const TaggedTextQueue&) = delete;
  TaggedTextQueue& operator=(const TaggedTextQueue&) = delete;

  void Append(const TaggedText& message);
  // Swaps the caller's (empty) list with the queue's.
  void TakeAll(TaggedTextList& list);
  bool IsEmpty();

 private:
  ReentrantMutex lock_;
  TaggedTextList list_;
};
