// Copy-on-write sharing: heap texts shared by copies and freed once, short texts copied,
// changes that never reach the other copies, and copies dropped on several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "text/strings/copied_ustring.h"

namespace {

const std::string kLong(100, 'L');

TEST(CopiedUString, HeapTextsAreSharedUntilOneCopyChanges) {
  CopiedUString<UTF8> a{UText(kLong)};
  EXPECT_EQ(a.ShareCount(), 1);
  CopiedUString<UTF8> b(a);
  CopiedUString<UTF8> c;
  c = b;
  EXPECT_EQ(a.ShareCount(), 3);
  EXPECT_EQ(b.begin(), a.begin());
  EXPECT_EQ(c.begin(), a.begin());

  b.Append('!');
  EXPECT_EQ(a, UText(kLong));
  EXPECT_EQ(c, UText(kLong));
  EXPECT_EQ(b, UText(kLong + "!"));
  EXPECT_NE(b.begin(), a.begin());
  EXPECT_EQ(b.ShareCount(), 1);
  EXPECT_EQ(a.ShareCount(), 2);
  EXPECT_EQ(b.Text().Capacity(), 200u);  // max(64, twice the old length, the new length)

  c = UText("short");
  EXPECT_EQ(c, UText("short"));
  EXPECT_EQ(a, UText(kLong));
  EXPECT_EQ(a.ShareCount(), 1);
}

TEST(CopiedUString, ShortTextsAreCopiedNotShared) {
  CopiedUString<UTF16> a{AsUText16(u"sixty-four or fewer")};
  CopiedUString<UTF16> b(a);
  EXPECT_NE(b.begin(), a.begin());
  EXPECT_TRUE(b.Text().IsInline());
  EXPECT_EQ(b, a);
  EXPECT_EQ(a.ShareCount(), 2);  // they still form one group
  b.Append(u'!');
  EXPECT_EQ(a, AsUText16(u"sixty-four or fewer"));
}

// ASan reports a leak or a double free if any order of destruction frees the block other than once.
TEST(CopiedUString, DestroyingCopiesInAnyOrderFreesOnce) {
  for (int order = 0; order < 6; ++order) {
    auto* a = new CopiedUString<UTF8>(UText(kLong));
    auto* b = new CopiedUString<UTF8>(*a);
    auto* c = new CopiedUString<UTF8>(*b);
    CopiedUString<UTF8>* all[3] = {a, b, c};
    const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int i : permutations[order]) {
      for (CopiedUString<UTF8>* other : all) {
        if (other) {
          EXPECT_EQ(*other, UText(kLong));
        }
      }
      delete all[i];
      all[i] = nullptr;
    }
  }
}

TEST(CopiedUString, SelfAssignmentAndAssignmentFromItsOwnText) {
  CopiedUString<UTF8> a{UText(kLong + "end")};
  CopiedUString<UTF8> b(a);
  CopiedUString<UTF8>& alias = a;
  a = alias;
  EXPECT_EQ(a, UText(kLong + "end"));
  EXPECT_EQ(a.ShareCount(), 2);
  a = UText(a.begin() + 97, a.end());  // a range inside the shared block
  EXPECT_EQ(a, UText("LLLend"));
  EXPECT_EQ(b, UText(kLong + "end"));
  b = UText(b.begin() + 90, b.end());  // a range inside a private block
  EXPECT_EQ(b, UText(std::string(10, 'L') + "end"));
}

TEST(CopiedUString, AssignMovedAndClear) {
  CopiedUString<UTF8> a{UText(kLong)};
  CopiedUString<UTF8> b(a);
  AutoUString<UTF8> source{UText(kLong + "x")};
  const char* block = source.begin();
  b.AssignMoved(source);
  EXPECT_TRUE(source.IsEmpty());
  EXPECT_EQ(b.begin(), block);
  EXPECT_EQ(a, UText(kLong));
  a.Clear();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(b.Size(), 101u);
}

TEST(CopiedUString, CopiesChangedAndDroppedOnSeveralThreads) {
  const CopiedUString<UTF8> original{UText(kLong)};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&original, t] {
      for (int i = 0; i < 200; ++i) {
        CopiedUString<UTF8> copy(original);
        CopiedUString<UTF8> second(copy);
        if ((i + t) % 2) second.Append('x');
        copy = second;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(original, UText(kLong));
  EXPECT_EQ(original.ShareCount(), 1);
}

}  // namespace
