// SharingArena: memory for a tree of many small objects that live and die together. The
// objects are carved from large chunks and never destroyed one by one; handles to any of
// them share the arena's one count (SharingPtr's owner count), and the last handle to go
// frees every chunk at once. Only what is trivially destructible, or whose destructor frees
// nothing of its own, belongs in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "data/sharing/sharing_ptr.h"

class SharingArena : public SharingPtrBase::OwnerCount {
 public:
  // The largest alignment an allocation may ask for; every chunk starts so aligned.
  static constexpr std::size_t kAlignment = 16;

  // A new arena whose count of 1 belongs to the caller, who gives it up with ReleaseOwner.
  // `sizeHint` is the room the first chunk should have; later chunks grow from it.
  static SharingArena* Create(std::size_t sizeHint = 0);
  SharingArena(const SharingArena&) = delete;
  SharingArena& operator=(const SharingArena&) = delete;

  // `size` bytes at a multiple of `alignment` (a power of two up to kAlignment), valid until
  // the arena is freed. Texts ask for 1 and lie packed.
  void* Allocate(std::size_t size, std::size_t alignment) {
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(top_);
    const std::uintptr_t at = (top + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    if (at + size > reinterpret_cast<std::uintptr_t>(end_)) {
      NextChunk(size);
      top_ += size;
      return top_ - size;
    }
    top_ = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<char*>(at);
  }
  template <typename T, typename... Args>
  T* New(Args&&... args) {
    static_assert(alignof(T) <= kAlignment);
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }
  // Room for `count` objects of T, left unconstructed.
  template <typename T>
  T* AllocateArray(std::size_t count) {
    static_assert(alignof(T) <= kAlignment);
    return static_cast<T*>(Allocate(count * sizeof(T), alignof(T)));
  }

  // Bytes taken from the heap so far, chunk headers included.
  std::size_t ChunkBytes() const { return chunkBytes_; }

 private:
  struct Chunk {
    Chunk* previous;
    std::size_t size;  // header included
    bool mapped;       // mapped whole rather than taken from the heap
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
