// Cutting a string at the occurrences of a needle: the substrings before, after and between
// them, and the pieces they separate. One left-to-right pass; every value is a substring of
// the direct object's text and shares it.
#include <cstdint>
#include <new>

#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/substring_support.h"
#include "text/strings/text_range_utilities.h"

namespace {

// `cursor` and `next` mark the same place in two units and must move together: `cursor` is a byte
// offset in the view, `next` a character index in the shared text. If one moved alone, the
// substrings' byte and character ranges would disagree.
struct SearchSteps {
  inspector_string text;  // the direct object's clone
  inspector_string needle;
  std::uint32_t limit = 0;
  std::size_t cursor = 0;  // byte offset in the view; past its end once the text is used up
  std::uint32_t next = 0;  // the character index at which the next value begins
  std::uint32_t needleLength = 0;

  UText View() const { return text.View(); }
  std::size_t End() const { return text.View().Length(); }
  // The tests are strict so that an empty last piece can still be given. In "a," cut at ",", the
  // cursor stands at 2, equal to the length, after "a"; the step then gives "" and moves past the
  // end.
  bool Ended() const { return next > limit || cursor > End(); }
  // Returns End() both when no occurrence is left and when the needle is empty, which is why Found
  // compares with End().
  std::size_t Find() const { return FindBytes(View(), cursor, needle.View()); }
  bool Found(std::size_t at) const { return at < End(); }
  int Value(void* result, std::uint32_t from, std::uint32_t to, std::size_t fromByte, std::size_t toByte) const {
    // The byte offsets are relative to the view, while a substring wants them relative to the
    // whole shared text, hence the added ViewOffset(). The character indices already count from
    // there, since `next` begins at text.Start().
    new (result) substring(text, from, to, text.ViewOffset() + fromByte, text.ViewOffset() + toByte);
    return 1;
  }
};

// Sets each field that the steps change, so the First functions must call it before any Next
// function runs on the state.
SearchSteps& Start(void* state, void* index, void* directObject) {
  auto& s = *static_cast<SearchSteps*>(state);
  s.text = ValueOf<inspector_string>(directObject).Clone();
  s.needle = ValueOf<inspector_string>(index);
  s.limit = s.text.End();
  s.needleLength = CountUTF8Characters(s.needle.View());
  s.cursor = 0;
  s.next = s.text.Start();
  return s;
}

// Moves past a first occurrence; false when there is none.
bool SkipFirst(SearchSteps& s) {
  const std::size_t at = s.Find();
  if (!s.Found(at)) return false;
  // Adds the characters before the match and those of the needle. In "é,b" the comma is at byte 2,
  // so `next` grows by 1 + 1 = 2 while the cursor becomes 3.
  s.next += CharactersBetween(s.View(), 0, at) + s.needleLength;
  s.cursor = at + s.needle.View().Length();
  return true;
}

// The text from the cursor up to the next occurrence, which is required.
int UpToNext(void* result, SearchSteps& s) {
  const std::size_t at = s.Find();
  // Text left over without another needle raises NoSuchObject instead of ending the sequence
  // quietly. An empty needle is never found and ends here too.
  if (!s.Found(at)) throw NoSuchObject();
  const std::uint32_t b = s.next;
  const std::uint32_t c = b + CharactersBetween(s.View(), s.cursor, at);
  const std::size_t from = s.cursor;
  s.cursor = at + s.needle.View().Length();
  s.next = c + s.needleLength;
  return s.Value(result, b, c, from, at);
}

// For "a,b,c" and "," the values are "a" and "b"; the step after them finds no comma and raises
// NoSuchObject in UpToNext.
int BeforeNext(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<SearchSteps*>(state);
  if (s.Ended()) return 0;
  return UpToNext(result, s);
}
int BeforeFirst(void* result, void* index, void* directObject, void* state, void* userData) {
  Start(state, index, directObject);
  return BeforeNext(result, index, directObject, state, userData);
}

// Unlike UpToNext, accepts a missing needle: the last value then runs to the end of the text.
// "a,b,c" after "," gives "b" and "c".
int AfterNext(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<SearchSteps*>(state);
  if (s.Ended()) return 0;
  const std::size_t at = s.Find();
  const std::uint32_t b = s.next;
  const std::uint32_t c = b + CharactersBetween(s.View(), s.cursor, at);
  const std::size_t from = s.cursor;
  s.next = c + s.needleLength;
  if (s.Found(at)) {
    s.cursor = at + s.needle.View().Length();
  } else {
    // No further needle means this value is the last; `next` beyond `limit` makes Ended() true at
    // the following step.
    s.next = s.limit + 1;
  }
  return s.Value(result, b, c, from, at);
}
int AfterFirst(void* result, void* index, void* directObject, void* state, void* userData) {
  auto& s = Start(state, index, directObject);
  if (!SkipFirst(s)) return 0;
  return AfterNext(result, index, directObject, state, userData);
}

// Reaching the end exactly after a needle ends the sequence here, so "a,b," gives "b" and stops,
// while "a,b,c" gives "b" and then raises NoSuchObject for the unclosed "c".
int BetweenNext(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<SearchSteps*>(state);
  if (s.Ended() || s.cursor >= s.End()) return 0;
  return UpToNext(result, s);
}
int BetweenFirst(void* result, void* index, void* directObject, void* state, void* userData) {
  auto& s = Start(state, index, directObject);
  if (!SkipFirst(s)) return 0;
  return BetweenNext(result, index, directObject, state, userData);
}

// Adjacent needles give empty pieces: "a,,b" separated by "," is "a", "" and "b". A text without
// the needle comes back whole as one piece, and so does an empty text.
int SeparatedNext(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<SearchSteps*>(state);
  if (s.Ended()) return 0;
  const std::uint32_t b = s.next;
  const std::size_t from = s.cursor;
  // An empty needle separates nothing, so the whole text is the single value.
  if (s.needle.View().IsEmpty()) {
    s.next = s.limit + 1;
    return s.Value(result, b, s.limit, from, s.End());
  }
  const std::size_t at = s.Find();
  const std::uint32_t d = b + CharactersBetween(s.View(), s.cursor, at);
  s.next = d + s.needleLength;
  // One past the end, not the end itself, because a cursor at the end still stands for an empty
  // piece after a trailing needle.
  s.cursor = s.Found(at) ? at + s.needle.View().Length() : s.End() + 1;
  return s.Value(result, b, d, from, at);
}
int SeparatedFirst(void* result, void* index, void* directObject, void* state, void* userData) {
  Start(state, index, directObject);
  return SeparatedNext(result, index, directObject, state, userData);
}

struct SearchFile {
  StaticRegistrations<0, 4> r;
  SearchFile() {
    // The four phrases share one state layout and its construct and destroy callbacks; they differ
    // in their pair of First and Next functions.
    constexpr auto size = static_cast<std::uint32_t>(sizeof(SearchSteps));
    const StateCallback construct = ConstructState<SearchSteps>, destroy = DestroyState<SearchSteps>;
    r.PluralProperty("substring before", "substrings before", "string", "string", "substring", size, BeforeFirst,
                     BeforeNext, construct, destroy);
    r.PluralProperty("substring after", "substrings after", "string", "string", "substring", size, AfterFirst,
                     AfterNext, construct, destroy);
    r.PluralProperty("substring between", "substrings between", "string", "string", "substring", size,
                     BetweenFirst, BetweenNext, construct, destroy);
    r.PluralProperty("substring separated by", "substrings separated by", "string", "string", "substring", size,
                     SeparatedFirst, SeparatedNext, construct, destroy);
  }
};

const SearchFile searchFile;

}  // namespace
