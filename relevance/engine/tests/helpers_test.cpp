/*
 * Exercises the engine's small helpers: an array that grows by buckets, searches that respect
 * parentheses, functions that join pieces of text, and the validator of property names. The array
 * test is one long sequence whose later steps depend on the count left by the earlier ones.
 */
#include <gtest/gtest.h>

#include "data/streams/data_feeding.h"

#include <string>

#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/property_name_validator.h"
#include "relevance/engine/segmented_array.h"
#include "relevance/engine/text_helpers.h"

namespace {

TEST(SegmentedArray, BucketsDoubleAndElementsStay) {
  // Holds four elements of 4 bytes as bucket 0. The next buckets hold 8 and 16, so 4 + 8 + 16 = 28
  // appends fill three exactly.
  alignas(8) char first[16];
  SegmentedArray array(4, MutableUText(first, sizeof first));
  std::vector<void*> slots;
  for (int i = 0; i < 28; ++i) {
    slots.push_back(array.Append());
    *static_cast<std::uint32_t*>(slots.back()) = static_cast<std::uint32_t>(i);
    // A bucket is allocated with its first element: the fourth append still fits the caller's
    // storage, the fifth needs bucket 1.
    if (i == 3) {
      EXPECT_FALSE(array.BucketAllocated(1));
    }
    if (i == 4) {
      EXPECT_TRUE(array.BucketAllocated(1));
    }
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slots[i], first + 4 * i);
  for (int i = 0; i < 28; ++i) {
    // Growth adds buckets and moves nothing, so a pointer from Append stays good until its bucket
    // is released.
    EXPECT_EQ(array.At(static_cast<std::uint32_t>(i)), slots[i]);
    EXPECT_EQ(*static_cast<std::uint32_t*>(slots[i]), static_cast<std::uint32_t>(i));
  }
  EXPECT_TRUE(array.BucketAllocated(2));
  // Shrink takes the number of elements to drop, not the number to keep.
  array.Shrink(16);  // 12 left: twice their 48 bytes lies in bucket 2
  EXPECT_TRUE(array.BucketAllocated(2));
  array.Shrink(9);  // 3 left: 24 bytes, in bucket 1
  EXPECT_TRUE(array.BucketAllocated(1));
  EXPECT_FALSE(array.BucketAllocated(2));
  // Element 0 is not the last one, so nothing happens; slots[2] is the last of three and goes.
  array.RemoveLastIf(slots[0]);
  EXPECT_EQ(array.Count(), 3u);
  array.RemoveLastIf(slots[2]);
  EXPECT_EQ(array.Count(), 2u);
  array.Clear();
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_FALSE(array.BucketAllocated(1));
}

TEST(TextHelpers, ParenthesisAwareSearch) {
  const UText text("(a,b),c");
  EXPECT_EQ(FindOutsideParentheses(text, ','), text.begin + 5);
  // The search from the end returns the position behind the comma it finds, while the forward
  // search returns the comma itself.
  EXPECT_EQ(FindOutsideParenthesesFromEnd(text, ','), text.begin + 6);
  EXPECT_EQ(FindOutsideParentheses(UText("abc"), ','), UText("abc").end);
  // The forward search fails on a parenthesis closed before it was opened and on one still open at
  // the end; the backward search fails on an opening one whose partner it has not met.
  EXPECT_THROW(FindOutsideParentheses(UText("a)b"), ','), MismatchedParentheses);
  EXPECT_THROW(FindOutsideParentheses(UText("(a"), ','), MismatchedParentheses);
  EXPECT_THROW(FindOutsideParenthesesFromEnd(UText("a(b"), ','), MismatchedParentheses);
}

TEST(TextHelpers, PiecesAndNames) {
  char out[3];
  // Copying stops when the target is full, so "cd" loses its d, and the returned rest is empty. No
  // terminator is written, hence the explicit length below.
  const MutableUText rest = TextPieces::CopyInto(MutableUText(out, sizeof out), {"ab", "cd"});
  EXPECT_EQ(std::string(out, 3), "abc");
  EXPECT_TRUE(rest.IsEmpty());
  EXPECT_EQ(JoinTextPieces({"x", "", "yz"}), "xyz");
  EXPECT_EQ(MakeTupleTypeName("version", "version"), "( version, version )");
  EXPECT_EQ(MakeTupleTypeName("a", "b", "c"), "( a, b, c )");
  EXPECT_EQ(MakeTupleTypeName("a", "b", "c", "d"), "( a, b, c, d )");
  EXPECT_TRUE(TypeNameCharacters().Contains('_'));
  EXPECT_FALSE(TypeNameCharacters().Contains('A'));
  std::string target = "old";
  StringReceiver receiver(target);
  DataReceiver::ReceiveWhole(receiver, "new");
  // Receiving a whole text replaces the old content of the target.
  EXPECT_EQ(target, "new");
}

TEST(PropertyNameValidator, AcceptsOnlyPlainNames) {
  PropertyNameValidator validator;
  for (const char* good : {"name", "character", "last modification time", "sha1"}) EXPECT_TRUE(validator.Check(good)) << good;
  for (const char* bad : {"Name", "name of", "line 2", "x+y", "it", "a \"b\"", "x/*"}) EXPECT_FALSE(validator.Check(bad)) << bad;
}

}  // namespace
