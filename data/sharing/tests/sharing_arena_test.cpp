// The arena's count: handles into it keep every object alive, the last one frees it whole,
// and large or many allocations stay aligned and apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "data/sharing/sharing_arena.h"

namespace {

struct Node {
  std::int64_t value;
  Node* next;
};

}  // namespace

TEST(SharingArena, LastHandleFreesTheArena) {
  SharingArena* arena = SharingArena::Create();
  Node* first = arena->New<Node>(Node{1, nullptr});
  Node* second = arena->New<Node>(Node{2, first});
  SharingPtr<Node> root(second, arena);
  SharingPtr<Node> link = SharingPtr<Node>::OwnerLink(first, arena);
  SharingPtr<Node> child(link);  // a copy of a link is counted
  SharingArena::ReleaseOwner(arena);
  EXPECT_EQ(SharingPtrBase::Count(arena), 2);
  root = SharingPtr<Node>();
  EXPECT_EQ(child->value, 1);
  EXPECT_EQ(SharingPtrBase::Count(arena), 1);
  EXPECT_TRUE(child.IsUnique());
  // `link` is dropped without destruction, as links inside an arena are; `child` frees all
  // (the sanitizer build reports a leak or a double free otherwise).
  new (&link) SharingPtr<Node>();
}

TEST(SharingArena, AllocationsAreAlignedAndDisjoint) {
  SharingArena* arena = SharingArena::Create(1);
  std::vector<char*> blocks;
  for (std::size_t size : {1u, 17u, 4096u, 100000u, 3u, 20000000u, 0u, 48u}) {
    char* block = static_cast<char*>(arena->Allocate(size, SharingArena::kAlignment));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % SharingArena::kAlignment, 0u) << size;
    std::memset(block, static_cast<int>(size & 0xFF), size);
    blocks.push_back(block);
  }
  char* odd = static_cast<char*>(arena->Allocate(3, 1));
  char* next = static_cast<char*>(arena->Allocate(5, 1));
  EXPECT_EQ(next, odd + 3);  // texts lie packed
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arena->Allocate(8, 8)) % 8, 0u);
  EXPECT_EQ(blocks[0][0], 1);
  EXPECT_EQ(blocks[1][16], 17);
  EXPECT_GE(arena->ChunkBytes(), 20000000u);
  SharingArena::ReleaseOwner(arena);
}

// Chunks around the size from which they are mapped whole: each one's room is there to its
// last byte, and a second chunk follows when it is full.
TEST(SharingArena, ChunksAroundTheMappedSizeHoldTheirWholeRoom) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  constexpr std::size_t kHeader = 32;
  for (std::size_t hint : {kLargePage - kHeader - 1, kLargePage - kHeader, kLargePage - kHeader + 1, 2 * kLargePage}) {
    SharingArena* arena = SharingArena::Create(hint);
    for (int round = 0; round < 2; ++round) {
      char* block = static_cast<char*>(arena->Allocate(hint, SharingArena::kAlignment));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % SharingArena::kAlignment, 0u) << hint;
      std::memset(block, 0x5A, hint);
      EXPECT_EQ(block[hint - 1], 0x5A) << hint;
      char* after = static_cast<char*>(arena->Allocate(1, 1));
      *after = 1;
    }
    EXPECT_GE(arena->ChunkBytes(), 2 * hint);
    SharingArena::ReleaseOwner(arena);
  }
}

TEST(SharingArena, HandlesDropOnManyThreads) {
  SharingArena* arena = SharingArena::Create();
  Node* node = arena->New<Node>(Node{7, nullptr});
  std::vector<SharingPtr<Node>> handles(8, SharingPtr<Node>(node, arena));
  SharingArena::ReleaseOwner(arena);
  std::vector<std::thread> threads;
  for (auto& handle : handles) {
    threads.emplace_back([held = std::move(handle)]() mutable {
      for (int i = 0; i < 1000; ++i) {
        SharingPtr<Node> copy(held);
        ASSERT_EQ(copy->value, 7);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}
