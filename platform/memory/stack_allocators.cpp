/*
 * Two growing stacks share one chunk scheme: a chain that starts in the caller's block, which is
 * never freed here, and goes on in heap chunks linked backwards. ChunkBuffer fills each chunk from
 * its end down, Arena from its beginning up. When a heap chunk empties, it is kept as the single
 * spare and an older spare is freed, so pushing and popping across a chunk border does not
 * allocate each time. Releases must come in reverse order of allocation, since only `top_` records
 * what is in use.
 */
#include "platform/memory/stack_allocators.h"

#include <algorithm>
#include <functional>
#include <new>

namespace {
// The header is padded so that a chunk's area is aligned like any allocation.
constexpr std::size_t kHeaderSize = (sizeof(AllocatorChunk) + alignof(std::max_align_t) - 1) /
                                    alignof(std::max_align_t) * alignof(std::max_align_t);

std::size_t CountChunks(const AllocatorChunk* current, const AllocatorChunk* first, const AllocatorChunk* spare) {
  std::size_t n = spare ? 1 : 0;
  for (const AllocatorChunk* c = current; c && c != first; c = c->previous) ++n;
  return n;
}
}  // namespace

// Header and area come from one operator new, so Free gives both back with a single delete.
AllocatorChunk* AllocatorChunk::Allocate(std::size_t area, AllocatorChunk* previous) {
  char* memory = static_cast<char*>(::operator new(kHeaderSize + area));
  auto* chunk = new (memory) AllocatorChunk;
  chunk->begin = memory + kHeaderSize;
  chunk->end = chunk->begin + area;
  chunk->previous = previous;
  return chunk;
}

void AllocatorChunk::Free(AllocatorChunk*& chunk) {
  if (!chunk) return;
  chunk->~AllocatorChunk();
  ::operator delete(static_cast<void*>(chunk));
  chunk = nullptr;
}

ChunkBuffer::ChunkBuffer(MutableUText block, std::uint32_t elementSize)
    : elementSize_(elementSize), current_(&first_), top_(block.end) {
  first_.begin = block.begin;
  first_.end = block.end;
}

void ChunkBuffer::NextChunk() {
  if (spare_) {
    spare_->previous = current_;
    current_ = spare_;
    spare_ = nullptr;
  } else {
    current_ = AllocatorChunk::Allocate(std::max<std::size_t>(2 * current_->Area(), elementSize_), current_);
  }
  top_ = current_->end;
}

// The chunk below was full when this one was opened, so its top is its begin. In the caller's
// block there is nothing to leave.
void ChunkBuffer::LeaveChunk() {
  AllocatorChunk::Free(spare_);
  if (current_->previous) {
    spare_ = current_;
    current_ = current_->previous;
    top_ = current_->begin;
  }
}

// With 8-byte elements, a full 16-byte block and one element in the next chunk, PopMany(2) takes 8
// bytes by leaving that chunk and 8 in the block, so one element stays.
void ChunkBuffer::PopMany(std::int32_t n) {
  if (n >= count_) return Clear();
  count_ -= n;
  std::size_t bytes = std::size_t(n) * elementSize_;
  while (current_->previous && bytes >= static_cast<std::size_t>(current_->end - top_)) {
    bytes -= static_cast<std::size_t>(current_->end - top_);
    AllocatorChunk::Free(spare_);
    spare_ = current_;
    current_ = current_->previous;
    top_ = current_->begin;
  }
  top_ += bytes;
}

void ChunkBuffer::FreeChunks() {
  count_ = 0;
  for (;;) {
    top_ = current_->end;
    AllocatorChunk::Free(spare_);
    if (!current_->previous) break;
    spare_ = current_;
    current_ = current_->previous;
  }
}

std::size_t ChunkBuffer::HeapChunks() const { return CountChunks(current_, &first_, spare_); }

void Arena::Reset(MutableUText block) {
  ReleaseAll();
  first_.begin = block.begin;
  first_.end = block.end;
  first_.previous = nullptr;
  current_ = &first_;
  top_ = block.begin;
}

// The tail of the current chunk stays unused. From a 64-byte chunk, a request for 200 bytes gets
// max(128, 200) = 200.
void Arena::NextChunk(std::size_t size) {
  if (spare_ && spare_->Area() >= size) {
    spare_->previous = current_;
    current_ = spare_;
    spare_ = nullptr;
  } else {
    AllocatorChunk::Free(spare_);
    current_ = AllocatorChunk::Allocate(std::max(2 * current_->Area(), size), current_);
  }
  top_ = current_->begin;
}

void Arena::PopChunk() {
  top_ = current_->begin;
  AllocatorChunk::Free(spare_);
  if (current_->previous) {
    spare_ = current_;
    current_ = current_->previous;
    top_ = current_->end;
  }
}

void Arena::ReleaseLast(void* block) {
  top_ = static_cast<char*>(block);
  if (top_ == current_->begin) PopChunk();
}

// A mark may equal the end of a full chunk, so both bounds are inclusive. std::less_equal orders
// pointers into unrelated chunks, which a plain <= does not guarantee.
void Arena::ReleaseTo(void* mark) {
  char* target = static_cast<char*>(mark);
  const std::less_equal<const char*> atOrBelow;
  while (current_->previous && !(atOrBelow(current_->begin, target) && atOrBelow(target, current_->end))) PopChunk();
  top_ = target;
  if (top_ == current_->begin) PopChunk();
}

void Arena::FreeChunks() {
  while (current_ != &first_) PopChunk();
  PopChunk();
}

std::size_t Arena::HeapChunks() const { return CountChunks(current_, &first_, spare_); }
