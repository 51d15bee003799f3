// SharingArena: memory for a tree of many small objects that live and die together. The
// objects are carved from large chunks and never destroyed one by one; handles to any of
// them share the arena's one count (SharingPtr's owner count), and the last handle to go
// frees every chunk at once. Only what is trivially destructible, or whose destructor frees
// nothing of its own, belongs in it.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "data/sharing/sharing_ptr.h"

class SharingArena : public SharingPtrBase::OwnerCount {
 public:
  static constexpr std::size_t kAlignment = 16;

  // A new arena whose count of 1 belongs to the caller, who gives it up with ReleaseOwner.
  // `sizeHint` is the room the first chunk should have; later chunks grow from it.
  static SharingArena* Create(std::size_t sizeHint = 0);
  SharingArena(const SharingArena&) = delete;
  SharingArena& operator=(const SharingArena&) = delete;

  // `size` bytes aligned to kAlignment, valid until the arena is freed.
  void* Allocate(std::size_t size) {
    size = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (static_cast<std::size_t>(end_ - top_) < size) NextChunk(size);
    void* block = top_;
    top_ += size;
    return block;
  }
  template <typename T, typename... Args>
  T* New(Args&&... args) {
    static_assert(alignof(T) <= kAlignment);
    return new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
  }
  // Room for `count` objects of T, left unconstructed.
  template <typename T>
  T* AllocateArray(std::size_t count) {
    static_assert(alignof(T) <= kAlignment);
    return static_cast<T*>(Allocate(count * sizeof(T)));
  }

  // Bytes taken from the heap so far, chunk headers included.
  std::size_t ChunkBytes() const { return chunkBytes_; }

 private:
  struct Chunk {
    Chunk* previous;
    std::size_t size;
  };

  explicit SharingArena(std::size_t nextChunk);
  static void Free(OwnerCount* owner) noexcept;
  void NextChunk(std::size_t size);

  char* top_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunks_ = nullptr;
  std::size_t nextChunk_;
  std::size_t chunkBytes_ = 0;
};
