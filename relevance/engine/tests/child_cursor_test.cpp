/*
 * Drives ChildCursor and ScopedChildEvaluation over a small list node, and checks that a ValueCell
 * destroys its value once. The cursor calls the node's First, Next and Stop and applies the
 * singular rule to the outcome; the node itself merely reports whether it stands on a value. In
 * the variants with a key, the node also records a decision for a value it takes, which the cursor
 * compares with an earlier path.
 */
#include <gtest/gtest.h>

#include <vector>

#include "relevance/engine/child_cursor.h"
#include "relevance/engine/evaluation_errors.h"

namespace {

// A node that yields its list of values one by one, recording a path bit per value taken,
// and allocates a scratch block from the arena at each step.
class ListNode {
 public:
  ListNode(std::vector<int> values, Arena* arena = nullptr) : values_(std::move(values)), arena_(arena) {}

  // Starting over from index 0 lets several cursors run over the same node one after the other.
  int First() {
    at_ = 0;
    return Step();
  }
  int Next() {
    ++at_;
    return Step();
  }
  int Stop() {
    at_ = values_.size();
    ++stops;
    return StatusOk;
  }
  int FirstWithKey(CacheKey& key, PathWriter& writer) {
    const int s = First();
    Record(key, writer);
    return s;
  }
  int NextWithKey(CacheKey& key, PathWriter& writer) {
    const int s = Next();
    Record(key, writer);
    return s;
  }
  // Stopping takes no value, so it leaves neither a number in the key nor a decision in the path.
  int StopWithKey(CacheKey&, PathWriter&) { return Stop(); }
  bool HasValue() const { return at_ < values_.size(); }

  int stops = 0;

 private:
  // Running out of values is still StatusOk here; StatusNoValue and StatusSecondValue are the
  // cursor's verdict.
  int Step() {
    if (arena_) arena_->Allocate(64);
    return StatusOk;
  }
  // Must run after the move, as it records the value now current; past the end it adds nothing.
  // The value 3 makes an empty key's sum 0 * 17 + 3 = 3 and appends a 1.
  void Record(CacheKey& key, PathWriter& writer) {
    if (!HasValue()) return;
    key.MixInteger(static_cast<std::uint32_t>(values_[at_]));
    writer.Append(values_[at_] % 2 != 0);
  }

  std::vector<int> values_;
  Arena* arena_;
  // Index of the current value; at values_.size() or beyond there is none.
  std::size_t at_ = 0;
};

TEST(ChildCursor, SingularRule) {
  ListNode none({});
  ListNode one({7});
  ListNode two({7, 8});
  EXPECT_EQ((ChildCursor<ListNode>{&none, true}.First()), StatusNoValue);
  EXPECT_EQ((ChildCursor<ListNode>{&none, false}.First()), StatusOk);
  ChildCursor<ListNode> single{&one, true};
  EXPECT_EQ(single.First(), StatusOk);
  EXPECT_EQ(single.Finish(), StatusOk);  // no second value
  ChildCursor<ListNode> doubled{&two, true};
  EXPECT_EQ(doubled.First(), StatusOk);
  EXPECT_EQ(doubled.Finish(), StatusSecondValue);
  ChildCursor<ListNode> plural{&two, false};
  plural.First();
  EXPECT_EQ(plural.Finish(), StatusOk);
  // The counter belongs to the node, so it covers both cursors that ran over `two`: two finishes,
  // one Stop.
  EXPECT_EQ(two.stops, 1);
}

TEST(ChildCursor, CheckingPathFollowsTheRecordedDecisions) {
  ListNode odd({3});
  ChildCursor<ListNode> cursor{&odd, false};
  CacheKey key;
  std::uint32_t recorded = 0b11;  // leading 1, then "odd"
  PathReader reader(&recorded);
  reader.Take();
  EXPECT_EQ(cursor.FirstCheckingPath(key, reader), StatusOk);
  EXPECT_EQ(key.sum, 3u);
  // After the leading 1 this path expects an even value, but the node yields 3.
  std::uint32_t other = 0b10;
  PathReader otherReader(&other);
  otherReader.Take();
  EXPECT_THROW(cursor.FirstCheckingPath(key, otherReader), EvaluationPathsDontMatch);
}

TEST(ScopedChildEvaluation, GivesBackTheArena) {
  alignas(8) char storage[1024];
  Arena arena(MutableUText(storage, sizeof storage));
  // With something already in the arena, `before` is not its start, so the checks below tell a
  // return to the mark from a complete clearing.
  arena.Allocate(8);
  void* const before = arena.Top();
  ListNode values({1, 2}, &arena);
  {
    ScopedChildEvaluation<ListNode> evaluation(&values, true, arena);
    // The constructor has already fetched the first value, so its status is there and the node has
    // taken 64 bytes.
    EXPECT_EQ(evaluation.Status(), StatusOk);
    EXPECT_NE(arena.Top(), before);
    EXPECT_EQ(evaluation.Next(), StatusSecondValue);
  }
  EXPECT_EQ(arena.Top(), before);
  ListNode empty({}, &arena);
  {
    ScopedChildEvaluation<ListNode> evaluation(&empty, true, arena);
    // An evaluation without a value has allocated too, and must give that back just the same.
    EXPECT_EQ(evaluation.Status(), StatusNoValue);
  }
  EXPECT_EQ(arena.Top(), before);
}

int destroyed = 0;
void Destroy(void*) { ++destroyed; }

TEST(ValueCell, ReleaseDestroysOnce) {
  destroyed = 0;
  int value = 0;
  ValueCell cell{Destroy, &value, &value};
  cell.Release();
  // The first Release nulls the value, and the second finds nothing left to destroy.
  cell.Release();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(cell.value, nullptr);
}

}  // namespace
