// AutoUString storage rule (64 units inline, exact heap blocks), moves, self-assignment, the
// growth rule of the editing operations, and their range errors with their texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "text/strings/auto_ustring.h"

namespace {

// The result points into s, so s must outlive every use of it. T can't be deduced from the
// string's type, which is why callers spell out Units<TypeParam>.
template <typename T>
UTextFor<T> Units(const std::basic_string<typename T::Unit>& s) {
  return UTextFor<T>(s.data(), s.size());
}

// Passes only when the operation throws std::out_of_range with exactly this text. FAIL() records
// the failure and returns without throwing, so the handler below never sees it; an exception of
// another type leaves the helper and fails the calling test.
void ExpectRangeError(const char* message, auto&& operation) {
  try {
    operation();
    FAIL() << "expected " << message;
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), message);
  }
}

template <typename T>
class AutoUStringOfEveryWidth : public ::testing::Test {};
using Encodings = ::testing::Types<UTF8, UTF16, UTF32, Local8Bit, Binary8Bit>;
TYPED_TEST_SUITE(AutoUStringOfEveryWidth, Encodings);

// The limit counts units, not bytes: 64 units stay inline whether a unit is one byte or four. The
// 65th unit moves the text to a block of exactly 65, with no spare room.
TYPED_TEST(AutoUStringOfEveryWidth, SixtyFourUnitsStayInlineAndSixtyFiveGoToAnExactBlock) {
  using Unit = typename TypeParam::Unit;
  const std::basic_string<Unit> u64(64, Unit('x')), u65(65, Unit('y'));
  AutoUString<TypeParam> inlineText(Units<TypeParam>(u64));
  EXPECT_TRUE(inlineText.IsInline());
  EXPECT_EQ(inlineText.Capacity(), 64u);
  EXPECT_EQ(inlineText.Size(), 64u);
  AutoUString<TypeParam> heapText(Units<TypeParam>(u65));
  EXPECT_FALSE(heapText.IsInline());
  EXPECT_EQ(heapText.Capacity(), 65u);
  EXPECT_EQ(heapText.AsUText().View(), u65);
}

// A growing append takes the largest of 64, twice the old length and the new length. 64 + 1 units
// give max(64, 128, 65) = 128, while 10 + 200 give max(64, 20, 210) = 210.
TYPED_TEST(AutoUStringOfEveryWidth, GrowthDoublesTheLengthInUnits) {
  using Unit = typename TypeParam::Unit;
  const std::basic_string<Unit> u64(64, Unit('a')), u200(200, Unit('b')), u10(10, Unit('c'));
  AutoUString<TypeParam> s;
  s.Append(Unit('z'));
  EXPECT_EQ(s.Capacity(), 64u);
  s.Reset();
  s.Append(Units<TypeParam>(u64));
  EXPECT_EQ(s.Capacity(), 64u);
  EXPECT_TRUE(s.IsInline());
  s.Append(Unit('z'));  // full inline string plus one unit
  EXPECT_EQ(s.Capacity(), 128u);
  EXPECT_EQ(s.Size(), 65u);
  // The two indexes on either side of the old end show that the inline units were carried into the
  // new block and that the added unit landed directly behind them.
  EXPECT_EQ(s[64], Unit('z'));
  EXPECT_EQ(s[63], Unit('a'));

  AutoUString<TypeParam> t(Units<TypeParam>(u10));
  t.Append(Units<TypeParam>(u200));
  EXPECT_EQ(t.Capacity(), 210u);
  EXPECT_EQ(t.AsUText().View(), u10 + u200);
}

TYPED_TEST(AutoUStringOfEveryWidth, MovesLeaveTheSourceEmptyAndPointIntoTheirOwnStorage) {
  using Unit = typename TypeParam::Unit;
  const std::basic_string<Unit> small(5, Unit('s')), large(100, Unit('l'));
  AutoUString<TypeParam> source(Units<TypeParam>(small));
  AutoUString<TypeParam> moved(std::move(source));
  EXPECT_TRUE(source.IsEmpty());
  EXPECT_EQ(source.Capacity(), 64u);
  EXPECT_TRUE(moved.IsInline());
  // Inline units live inside the object itself, so a move has to copy them and set the end anew.
  // An end pointer taken over from the source would still point into the source and fail here.
  EXPECT_EQ(moved.end(), moved.begin() + 5);
  EXPECT_EQ(moved.AsUText().View(), small);

  AutoUString<TypeParam> heap(Units<TypeParam>(large));
  const Unit* block = heap.begin();
  AutoUString<TypeParam> taken = heap.Take();
  EXPECT_EQ(taken.begin(), block);  // the block itself changes hands
  EXPECT_TRUE(heap.IsEmpty());
  EXPECT_TRUE(heap.IsInline());
  // The target holds five inline units at this point; they are dropped and the 100-unit block is
  // taken over without copying.
  moved.Assign(std::move(taken));
  EXPECT_EQ(moved.begin(), block);
  EXPECT_TRUE(taken.IsEmpty());

  // One side owns a heap block and the other is empty and inline, so the swap has to handle both
  // kinds of storage at once.
  moved.Swap(heap);
  EXPECT_TRUE(moved.IsEmpty());
  EXPECT_EQ(heap.begin(), block);
}

TEST(AutoUString, InvertedRangeGivesTheEmptyString) {
  const char text[] = "abc";
  // End minus begin is -3 here. Taken as an unsigned length it would be enormous, so such a range
  // has to count as empty.
  AutoUString<UTF8> s(UText(text + 3, text));
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(s.Capacity(), 64u);
}

TEST(AutoUString, LengthAndCapacityConstruction) {
  // The arguments are length, then capacity. A capacity below the length is raised to it, so (100,
  // 0) gives 100, and (3, 0) still fits inline.
  AutoUString<UTF16> s(10, 300);
  EXPECT_EQ(s.Size(), 10u);
  EXPECT_EQ(s.Capacity(), 300u);
  AutoUString<UTF8> t(100, 0);
  EXPECT_EQ(t.Capacity(), 100u);
  AutoUString<UTF8> u(3, 0);
  EXPECT_TRUE(u.IsInline());
}

TEST(AutoUString, AssignFromItselfOrFromInsideItself) {
  const std::string long_text(100, 'q');
  AutoUString<UTF8> s(UText("hello world"));
  // Source and destination overlap: units 6 to 10 move to the front of the storage they are read
  // from.
  s.AssignUText(UText(s.begin() + 6, s.end()));
  EXPECT_EQ(s, UText("world"));
  AutoUString<UTF8> h(UText(long_text + "tail"));
  // The text has 104 units, so starting at 98 leaves the last two q's and "tail".
  h.AssignUText(UText(h.begin() + 98, h.end()));
  EXPECT_EQ(h, UText("qqtail"));
  h.CopyAssign(h);
  EXPECT_EQ(h, UText("qqtail"));
  AutoUString<UTF8>& alias = h;
  // An ordinary move empties its source; when source and target are the same object, the text must
  // survive.
  h.Assign(std::move(alias));
  EXPECT_EQ(h, UText("qqtail"));
  // Appending the string to itself, in place and while growing.
  h.Append(h.AsUText());
  EXPECT_EQ(h, UText("qqtailqqtail"));
  AutoUString<UTF8> g{UText(long_text)};
  // The 100 units fill their block exactly, so this append needs a new one. The source range lies
  // in the old block, which must stay readable until its units are copied.
  g.Append(g.AsUText());
  EXPECT_EQ(g, UText(long_text + long_text));
}

TEST(AutoUString, AppendPartAndOperators) {
  AutoUString<UTF8> s;
  // The arguments are text, position and count, with the count cut at the end of the text. The
  // calls below add "bc", then "ef" for (4, 100), then nothing for positions 7 and 6, since
  // neither has a unit to give.
  s.AppendPart("abcdef", 2, UTextNpos);
  EXPECT_EQ(s, UText("cdef"));
  s.AppendPart("abcdef", 1, 2);
  s.AppendPart("abcdef", 4, 100);
  s.AppendPart("abcdef", 7, 1);
  s.AppendPart("abcdef", 6, 1);
  EXPECT_EQ(s, UText("cdefbcef"));
  AutoUString<UTF8> other(UText("!"));
  s << UText("x") << other << 'y';
  s += other;
  EXPECT_EQ(s, UText("cdefbcefx!y!"));
  s.Append(UText());  // empty range
  const char text[] = "zz";
  s.Append(UText(text + 2, text));  // inverted range
  EXPECT_EQ(s.Size(), 12u);
}

TEST(AutoUString, Replace) {
  struct Case {
    const char* start;
    std::uint32_t position, count;
    const char* with;
    const char* result;
  } cases[] = {
      {"abcdef", 1, 0, "XYZ", "abcdef"},       // count 0 inserts nothing
      {"abcdef", 4, 3, "X", "abcdef"},         // runs past the end: nothing
      {"abcdef", 7, 1, "X", "abcdef"},         // starts past the end: nothing
      {"abcdef", 2, 1, "X", "abXdef"},         // one unit overwritten in place
      {"abcdef", 1, 2, "XYZW", "aXYZWdef"},    // longer
      {"abcdef", 1, 4, "X", "aXf"},            // shorter
      {"abcdef", 0, 6, "", ""},                // everything removed
      {"abcdef", 4, 2, "123", "abcd123"},      // at the tail
  };
  for (const Case& c : cases) {
    AutoUString<UTF8> s{UText(c.start)};
    s.Replace(c.position, c.count, c.with);
    EXPECT_EQ(s, UText(c.result)) << c.start << " " << c.position << " " << c.count << " " << c.with;
  }
  // Growing past the inline storage, and a replacement taken from the string itself.
  AutoUString<UTF8> s(std::string(60, 'a'));
  // 60 - 1 + 10 = 69 units no longer fit inline, and doubling the old length gives the capacity of
  // 120.
  s.Replace(0, 1, std::string(10, 'b'));
  EXPECT_EQ(s.Size(), 69u);
  EXPECT_EQ(s.Capacity(), 120u);
  AutoUString<UTF8> t(UText("0123456789"));
  // Two units give way to five, so the tail "23456789" shifts right by three. The replacement
  // "56789" lies in that tail and must be read as it was before the shift.
  t.Replace(0, 2, UText(t.begin() + 5, t.end()));
  EXPECT_EQ(t, UText("5678923456789"));
}

TEST(AutoUString, EraseAndRangeErrors) {
  AutoUString<UTF8> s(UText("abcdef"));
  // This pointer stays usable through the erasures on it below: the text is inline, the failing
  // calls change nothing, and erasing keeps the storage.
  char* b = s.begin();
  ExpectRangeError("erase pointer overlap error", [&] { s.Erase(b + 3, b + 2); });
  ExpectRangeError("erase start pointer error", [&] { s.Erase(b + 7, b + 2); });  // start tested first
  ExpectRangeError("erase start pointer error", [&] { s.Erase(b - 1, b + 2); });
  ExpectRangeError("erase end pointer error", [&] { s.Erase(b + 1, b + 7); });
  // Only an index beyond the length raises: 7 fails on six units, whereas an index equal to the
  // length does nothing further down.
  ExpectRangeError("erase first range error", [&] { s.EraseCount(7, 1); });
  ExpectRangeError("operator[] range error", [&] { s.At(6); });
  // SetEnd is bounded by the capacity, not by the current length. With 64 inline units, b + 65 is
  // the first position refused.
  ExpectRangeError("SetEnd out of range", [&] { s.SetEnd(b + 65); });
  ExpectRangeError("SetEnd out of range", [&] { s.SetEnd(b - 1); });
  EXPECT_EQ(s, UText("abcdef"));  // nothing changed

  EXPECT_EQ(s.Erase(b + 1, b + 1), b + 1);
  // Erase returns the place where the text now continues, which is the start of the removed range.
  EXPECT_EQ(s.Erase(b + 1, b + 3), b + 1);
  EXPECT_EQ(s, UText("adef"));
  s.EraseCount(4, 1);  // index equal to the length: nothing
  s.EraseCount(2, UTextNpos);
  EXPECT_EQ(s, UText("ad"));
  s.EraseCount(0, 1);
  EXPECT_EQ(s, UText("d"));
  s.Erase(s.begin(), s.end());
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Erase(nullptr, nullptr), s.end());  // empty string: nothing is tested
  // Index 5 is beyond the length, yet an empty string accepts it silently. At has no such
  // exception and still raises on the next line.
  s.EraseCount(5, 1);
  ExpectRangeError("operator[] range error", [&] { s.At(0); });

  AutoUString<UTF32> wide(AsUText32(std::u32string(100, U'w')));
  const char32_t* block = wide.begin();
  wide.Erase(wide.begin(), wide.end());
  EXPECT_TRUE(wide.IsEmpty());
  EXPECT_EQ(wide.begin(), block);  // erasing keeps the block and its capacity
  EXPECT_EQ(wide.Capacity(), 100u);
  wide.SetEnd(wide.begin() + 100);  // up to the capacity is allowed
  EXPECT_EQ(wide.Size(), 100u);
}

}  // namespace
