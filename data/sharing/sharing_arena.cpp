// Chunk handling of the sharing arena.
#include "data/sharing/sharing_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::size_t kFirstChunk = 4096;
// Chunks double up to this size; a tree of hundreds of megabytes then takes a few hundred
// chunks, and a chunk is never much larger than what it holds.
constexpr std::size_t kLargestChunk = std::size_t{8} << 20;
// The header rounded up so that the memory behind it keeps the arena's alignment.
constexpr std::size_t kHeaderRoom = 32;
// Chunks of this size or more are mapped whole, aligned to it and offered to the kernel for
// large pages: a tree of tens of megabytes then costs a few dozen page faults instead of
// thousands, and its release a few large pages instead of thousands of small ones.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// `size` bytes, a multiple of kLargePage, at an address that is a multiple of it.
char* MapLargeChunk(std::size_t size) {
  void* mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* base = static_cast<char*>(mapped);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kLargePage - 1) & ~(kLargePage - 1));
  // The slack before and after the aligned run goes back at once.
  if (aligned > base) munmap(base, static_cast<std::size_t>(aligned - base));
  if (base + kLargePage > aligned) munmap(aligned + size, static_cast<std::size_t>(base + kLargePage - aligned));
#ifdef MADV_HUGEPAGE
  madvise(aligned, size, MADV_HUGEPAGE);
#endif
  return aligned;
}

}  // namespace

SharingArena::SharingArena(std::size_t nextChunk) : OwnerCount(&SharingArena::Free), nextChunk_(nextChunk) {}

SharingArena* SharingArena::Create(std::size_t sizeHint) {
  const std::size_t first = std::clamp(sizeHint, kFirstChunk, kLargestChunk);
  return new SharingArena(first);
}

void SharingArena::Free(OwnerCount* owner) noexcept {
  SharingArena* arena = static_cast<SharingArena*>(owner);
  for (Chunk* chunk = arena->chunks_; chunk;) {
    Chunk* previous = chunk->previous;
    if (chunk->mapped) {
      munmap(chunk, chunk->size);
    } else {
      ::operator delete(static_cast<void*>(chunk));
    }
    chunk = previous;
  }
  delete arena;
}

void SharingArena::NextChunk(std::size_t size) {
  std::size_t room = std::max(nextChunk_, size);
  static_assert(sizeof(Chunk) <= kHeaderRoom && kHeaderRoom % kAlignment == 0);
  static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kAlignment);
  std::size_t total = kHeaderRoom + room;
  const bool mapped = total >= kLargePage;
  char* memory;
  if (mapped) {
    // Rounded up to whole large pages, the rest of the last one becomes room too.
    total = (total + kLargePage - 1) & ~(kLargePage - 1);
    room = total - kHeaderRoom;
    memory = MapLargeChunk(total);
  } else {
    memory = static_cast<char*>(::operator new(total));
  }
  chunks_ = new (memory) Chunk{chunks_, total, mapped};
  chunkBytes_ += total;
  top_ = memory + kHeaderRoom;
  end_ = top_ + room;
  nextChunk_ = std::min(room * 2, kLargestChunk);
}
