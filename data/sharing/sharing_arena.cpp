// Chunk handling of the sharing arena.
#include "data/sharing/sharing_arena.h"

#include <algorithm>

namespace {

constexpr std::size_t kFirstChunk = 4096;
// Chunks double up to this size; a tree of hundreds of megabytes then takes a few hundred
// chunks, and a chunk is never much larger than what it holds.
constexpr std::size_t kLargestChunk = std::size_t{8} << 20;
// The header rounded up so that the memory behind it keeps the arena's alignment.
constexpr std::size_t kHeaderRoom = 32;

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
    ::operator delete(static_cast<void*>(chunk));
    chunk = previous;
  }
  delete arena;
}

void SharingArena::NextChunk(std::size_t size) {
  const std::size_t room = std::max(nextChunk_, size);
  static_assert(sizeof(Chunk) <= kHeaderRoom && kHeaderRoom % kAlignment == 0);
  static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kAlignment);
  char* memory = static_cast<char*>(::operator new(kHeaderRoom + room));
  chunks_ = new (memory) Chunk{chunks_, room};
  chunkBytes_ += kHeaderRoom + room;
  top_ = memory + kHeaderRoom;
  end_ = top_ + room;
  nextChunk_ = std::min(room * 2, kLargestChunk);
}
