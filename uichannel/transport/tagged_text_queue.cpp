#include "uichannel/transport/tagged_text_queue.h"

void TaggedTextQueue::Append(const TaggedText& message) {
  ReentrantMutexGuard guard(lock_);
  list_.push_back(message);
}

void TaggedTextQueue::TakeAll(TaggedTextList& list) {
  ReentrantMutexGuard guard(lock_);
  list_.swap(list);
}

bool TaggedTextQueue::IsEmpty() {
  ReentrantMutexGuard guard(lock_);
  return list_.empty();
}
