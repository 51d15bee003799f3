#include "crypto/work_buffer.h"

#include <algorithm>
#include <cstring>

WorkBuffer::WorkBuffer(MutableUText storage)
    : position_(storage.begin),
      end_(storage.end),
      start_(storage.begin),
      storageBegin_(storage.begin),
      storageEnd_(storage.end) {}

WorkBuffer::WorkBuffer(MutableUText storage, std::size_t wantedCapacity) : WorkBuffer(storage) {
  if (wantedCapacity > storage.Length()) {
    owned_ = std::make_unique<char[]>(wantedCapacity);
    position_ = start_ = storageBegin_ = owned_.get();
    end_ = storageEnd_ = owned_.get() + wantedCapacity;
  }
}

void WorkBuffer::Reserve(std::size_t capacity) {
  if (Capacity() >= capacity) return;
  const std::size_t size = std::max(2 * Capacity(), capacity);
  auto grown = std::make_unique<char[]>(size);
  const std::size_t kept = std::min(Written().Length(), size);
  if (kept) std::memcpy(grown.get(), start_, kept);
  owned_ = std::move(grown);
  start_ = storageBegin_ = owned_.get();
  position_ = start_ + kept;
  end_ = storageEnd_ = owned_.get() + size;
}
