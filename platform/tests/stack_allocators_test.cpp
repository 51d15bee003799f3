#include "platform/memory/stack_allocators.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(StackAllocator, FullRaisesAndReleaseMakesRoom) {
  alignas(8) char block[4 * 8];
  StackAllocator stack(block, 4, 8);
  void* slots[4];
  for (void*& slot : slots) slot = stack.Allocate(8);
  EXPECT_EQ(slots[0], block + 24);
  EXPECT_EQ(slots[3], block);
  EXPECT_THROW(stack.Allocate(8), StackFull);
  EXPECT_EQ(stack.Count(), 4);
  stack.Release(2);
  EXPECT_EQ(stack.Allocate(8), slots[2]);
  EXPECT_EQ(stack.Allocate(8), slots[3]);
  EXPECT_EQ(stack.Slot(1), slots[2]);
  stack.ReleaseIfLast(slots[2]);  // not the newest: nothing happens
  EXPECT_EQ(stack.Count(), 4);
  stack.ReleaseIfLast(slots[3]);
  EXPECT_EQ(stack.Count(), 3);
}

TEST(ChunkBuffer, GrowsIntoDoublingChunkAndKeepsOneSpare) {
  std::uint64_t block[4];
  ChunkBuffer buffer(MutableUText(reinterpret_cast<char*>(block), sizeof block), 8);
  for (int i = 0; i < 4; ++i) *static_cast<std::uint64_t*>(buffer.Push()) = i;
  EXPECT_EQ(buffer.HeapChunks(), 0u);
  void* fifth = buffer.Push();
  EXPECT_EQ(buffer.HeapChunks(), 1u);
  buffer.Pop();  // back in the full first chunk; the heap chunk stays as the spare
  EXPECT_EQ(buffer.HeapChunks(), 1u);
  EXPECT_EQ(*static_cast<std::uint64_t*>(buffer.Top()), 3u);
  EXPECT_EQ(buffer.Push(), fifth);  // the spare, no new allocation
  EXPECT_EQ(buffer.HeapChunks(), 1u);
  for (int i = 0; i < 8; ++i) buffer.Push();  // fills the 8-element chunk, then a 16-element one
  EXPECT_EQ(buffer.HeapChunks(), 2u);
  EXPECT_EQ(buffer.Count(), 13);
  buffer.PopMany(5);  // empties the third chunk: it becomes the spare
  EXPECT_EQ(buffer.Count(), 8);
  EXPECT_EQ(buffer.HeapChunks(), 2u);
  buffer.PopMany(3);
  EXPECT_EQ(buffer.Count(), 5);
  EXPECT_EQ(*static_cast<std::uint64_t*>(buffer.Top()), *static_cast<std::uint64_t*>(fifth));
  while (buffer.Count() > 0) buffer.Pop();
  EXPECT_EQ(buffer.HeapChunks(), 0u);
}

TEST(ChunkBuffer, PopManyOfEverythingIsClear) {
  char block[16];
  ChunkBuffer buffer(MutableUText(block, sizeof block), 4);
  for (int i = 0; i < 30; ++i) buffer.Push();
  EXPECT_GT(buffer.HeapChunks(), 1u);
  buffer.PopMany(30);
  EXPECT_EQ(buffer.Count(), 0);
  EXPECT_EQ(buffer.HeapChunks(), 0u);
  EXPECT_EQ(buffer.Top(), block + sizeof block);
  EXPECT_EQ(buffer.Push(), block + 12);
}

// Clear frees chunks in use and a spare left by a pop alike, and starts over in the block.
TEST(ChunkBuffer, ClearFreesChunksInUseAndTheSpare) {
  char block[16];
  ChunkBuffer buffer(MutableUText(block, sizeof block), 4);
  for (int pushes : {0, 3, 30, 5}) {
    for (int i = 0; i < pushes; ++i) buffer.Push();
    if (pushes == 5) buffer.Pop();  // back in the first chunk: the heap chunk is the spare
    buffer.Clear();
    EXPECT_EQ(buffer.Count(), 0) << pushes;
    EXPECT_EQ(buffer.HeapChunks(), 0u) << pushes;
    EXPECT_EQ(buffer.Top(), block + sizeof block) << pushes;
  }
}

TEST(Arena, RoundsSizesAndReleasesByMarks) {
  alignas(8) char block[64];
  Arena arena(MutableUText(block, sizeof block));
  char* a = static_cast<char*>(arena.Allocate(0));
  char* b = static_cast<char*>(arena.Allocate(13));
  char* c = static_cast<char*>(arena.Allocate(1));
  EXPECT_EQ(a, block);
  EXPECT_EQ(b, block + 8);
  EXPECT_EQ(c, block + 24);
  void* mark = arena.Top();
  for (int i = 0; i < 20; ++i) arena.Allocate(100);
  EXPECT_GT(arena.HeapChunks(), 2u);
  arena.ReleaseTo(mark);
  EXPECT_LE(arena.HeapChunks(), 1u);
  EXPECT_EQ(arena.Allocate(8), mark);
  arena.ReleaseLast(mark);
  EXPECT_EQ(arena.Top(), mark);
  arena.ReleaseAll();
  EXPECT_EQ(arena.HeapChunks(), 0u);
  EXPECT_EQ(arena.Allocate(8), block);
}

TEST(Arena, ReleaseLastAtChunkStartLeavesTheChunk) {
  alignas(8) char block[16];
  Arena arena(MutableUText(block, sizeof block));
  arena.Allocate(16);
  void* big = arena.Allocate(40);  // a heap chunk of max(2 x 16, 40) bytes
  EXPECT_EQ(arena.HeapChunks(), 1u);
  arena.ReleaseLast(big);
  EXPECT_EQ(arena.Top(), block + 16);  // the end of the first chunk
  EXPECT_EQ(arena.Allocate(24), big);  // the spare is reused when it is large enough
  arena.ReleaseLast(big);
  arena.ReleaseAll();  // with only the spare held
  EXPECT_EQ(arena.HeapChunks(), 0u);
  EXPECT_EQ(arena.Allocate(8), block);
}

}  // namespace
