// Last-in-first-out allocators over a block the caller provides (a buffer in the owning
// object or on the stack): StackAllocator (fixed equal slots; full is StackFull),
// ChunkBuffer (equal elements, growing into doubling heap chunks) and Arena (variable
// blocks released by marks). None runs destructors; each belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

class StackAllocator {
 public:
  StackAllocator(void* block, std::uint32_t capacity, std::uint32_t slotSize)
      : base_(static_cast<char*>(block)),
        end_(base_ + std::size_t{capacity} * slotSize),
        slotSize_(slotSize),
        top_(end_) {}

  // A new slot below the previous one; StackFull when none is left. Callers pass the slot size.
  void* Allocate(std::size_t size) {
    if (!(top_ > base_)) throw StackFull();
    top_ -= size;
    ++count_;
    return top_;
  }
  // Drops the n newest slots.
  void Release(std::int32_t n) {
    count_ -= n;
    top_ += std::size_t(n) * slotSize_;
  }
  void ReleaseIfLast(const void* slot) {
    if (slot == top_) Release(1);
  }
  std::int32_t Count() const { return count_; }
  // Slot k below the top; 0 is the newest.
  void* Slot(std::int32_t k) const { return top_ + std::size_t(k) * slotSize_; }

 private:
  char* base_;
  char* end_;
  std::uint32_t slotSize_;
  std::int32_t count_ = 0;
  char* top_;
};

// One stretch of memory of a ChunkBuffer or Arena: the caller's block, or a heap chunk.
struct AllocatorChunk {
  char* begin = nullptr;
  char* end = nullptr;
  AllocatorChunk* previous = nullptr;

  std::size_t Area() const { return static_cast<std::size_t>(end - begin); }
  // A heap chunk with `area` bytes after its header.
  static AllocatorChunk* Allocate(std::size_t area, AllocatorChunk* previous);
  static void Free(AllocatorChunk*& chunk);
};

class ChunkBuffer {
 public:
  ChunkBuffer(MutableUText block, std::uint32_t elementSize);
  ~ChunkBuffer() { Clear(); }
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  // Room for one new element; grows into a heap chunk twice the current one's size.
  void* Push() {
    if (top_ == current_->begin) NextChunk();
    top_ -= elementSize_;
    ++count_;
    return top_;
  }
  void Pop() {
    top_ += elementSize_;
    --count_;
    if (top_ == current_->end) LeaveChunk();
  }
  void PopMany(std::int32_t n);
  // Drops everything and frees every heap chunk; inline while there is none, as nearly always.
  void Clear() {
    if (current_ != &first_ || spare_) {
      FreeChunks();
      return;
    }
    count_ = 0;
    top_ = first_.end;
  }

  std::int32_t Count() const { return count_; }
  // The newest element; elements below it follow at multiples of the element size.
  void* Top() const { return top_; }
  // Heap chunks held, the spare included.
  std::size_t HeapChunks() const;

 private:
  // The rare paths of Push, Pop and Clear, out of line so that the common ones inline small.
  void NextChunk();
  void LeaveChunk();
  void FreeChunks();

  AllocatorChunk first_;
  std::uint32_t elementSize_;
  AllocatorChunk* current_;
  AllocatorChunk* spare_ = nullptr;
  std::int32_t count_ = 0;
  char* top_;
};

class Arena {
 public:
  Arena() { Reset(MutableUText()); }
  explicit Arena(MutableUText block) { Reset(block); }
  ~Arena() { ReleaseAll(); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Starts over in `block`, freeing any heap chunks of the previous use.
  void Reset(MutableUText block);
  // Sizes are rounded up to a multiple of 8; 0 takes 8.
  void* Allocate(std::size_t size) {
    size = size == 0 ? 8 : (size + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(current_->end - top_) < size) NextChunk(size);
    void* block = top_;
    top_ += size;
    return block;
  }
  // The same while the current chunk has room, null when it has none: a caller's fast path
  // then calls nothing and needs no registers saved.
  void* TryAllocate(std::size_t size) {
    size = size == 0 ? 8 : (size + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(current_->end - top_) < size) return nullptr;
    void* block = top_;
    top_ += size;
    return block;
  }
  // Gives back the most recent allocation.
  void ReleaseLast(void* block);
  // Gives back everything allocated since `mark` (a pointer once returned by Allocate or Top).
  void ReleaseTo(void* mark);
  // Inline while no heap chunk is held, as nearly always.
  void ReleaseAll() {
    if (current_ != &first_ || spare_) {
      FreeChunks();
      return;
    }
    top_ = first_.begin;
  }

  void* Top() const { return top_; }
  std::size_t HeapChunks() const;

 private:
  void NextChunk(std::size_t size);
  void PopChunk();
  void FreeChunks();

  AllocatorChunk first_;
  AllocatorChunk* current_ = &first_;
  AllocatorChunk* spare_ = nullptr;
  char* top_ = nullptr;
};
