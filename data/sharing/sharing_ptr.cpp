// The count block behind SharingPtr and the copy-on-write strings: a 32-bit count and the
// lock under which it is read and changed.
#include "data/sharing/sharing_ptr.h"

#include <mutex>

class SharingPtrBase::CountBlock {
 public:
  std::int32_t count = 1;
  std::mutex lock;
};

SharingPtrBase::CountBlock* SharingPtrBase::CreateCount() { return new CountBlock; }

void SharingPtrBase::Share(CountBlock*& out, CountBlock* source) {
  out = source;
  std::lock_guard<std::mutex> guard(source->lock);
  ++source->count;
}

bool SharingPtrBase::Release(CountBlock* block) {
  bool last;
  {
    std::lock_guard<std::mutex> guard(block->lock);
    last = --block->count == 0;
  }
  if (last) delete block;
  return last;
}

bool SharingPtrBase::IsUnique(CountBlock* block) { return Count(block) == 1; }

std::int32_t SharingPtrBase::Count(CountBlock* block) {
  std::lock_guard<std::mutex> guard(block->lock);
  return block->count;
}

void SharingPtrBase::Assign(CountBlock*& target, CountBlock* source) {
  CountBlock* temporary;
  Share(temporary, source);
  SwapPointers(target, temporary);
  Release(temporary);
}
