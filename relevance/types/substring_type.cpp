// The substring type: a part of a string that keeps its place in the text it was cut from;
// "first", "last", "substring", "character(s)", every occurrence of a needle, the texts
// before and after a substring, and its casts. Indices count characters.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "relevance/engine/cache_key.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/text_helpers.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/substring_support.h"
#include "text/strings/text_range_utilities.h"

namespace {

using Int = std::int64_t;

const inspector_string& S(const void* value) { return ValueOf<inspector_string>(value); }
const substring& Sub(const void* value) { return ValueOf<substring>(value); }

// Copy-constructs into raw result storage and reports one value.
int Put(void* result, const substring& value) {
  new (result) substring(value);
  return 1;
}

// The part [from, to) of the view of `c` (a plain string), in characters and bytes of the view.
substring Part(const inspector_string& c, std::uint32_t from, std::uint32_t to, std::size_t fromByte,
               std::size_t toByte) {
  // Callers think in offsets of the view; adding Start() and ViewOffset() turns them into places
  // in the whole shared text, which the substring keeps.
  return substring(c, c.Start() + from, c.Start() + to, c.ViewOffset() + fromByte, c.ViewOffset() + toByte);
}
substring PartByCharacters(const inspector_string& c, std::uint32_t from, std::uint32_t to) {
  // Callers check the range against Count first. The second measurement starts at `fromByte`, so
  // only the characters of the part are walked: for "aéb" and the range 1 to 2, `fromByte` is 1
  // and `toByte` is 1 + 2 = 3.
  const UText v = c.View();
  const std::size_t fromByte = UTF8ByteLengthOfCharacters(v, from);
  const std::size_t toByte = fromByte + UTF8ByteLengthOfCharacters(UText(v.begin + fromByte, v.end), to - from);
  return Part(c, from, to, fromByte, toByte);
}

std::uint32_t Count(const inspector_string& c) { return c.End() - c.Start(); }

// A character count index: negative gives no value, beyond 32 bits raises NoSuchObject.
bool IndexOf(const void* index, std::uint32_t& n) {
  const Int i = ValueOf<Int>(index);
  if (i < 0) return false;
  // Must precede the narrowing cast, which would turn 4294967296 into 0 and give a wrong but valid
  // index.
  if (i > 0xFFFFFFFF) throw NoSuchObject();
  n = static_cast<std::uint32_t>(i);
  return true;
}

// Zero gives an empty substring and the full length gives the whole string; more raises
// NoSuchObject. First 2 of "abc" is "ab", first 4 fails.
int First(void* result, void* index, void* directObject, void*, void*) {
  std::uint32_t n;
  if (!IndexOf(index, n)) return 0;
  const inspector_string c = S(directObject).Clone();
  if (n > Count(c)) throw NoSuchObject();
  return Put(result, PartByCharacters(c, 0, n));
}

int Last(void* result, void* index, void* directObject, void*, void*) {
  std::uint32_t n;
  if (!IndexOf(index, n)) return 0;
  const inspector_string c = S(directObject).Clone();
  const std::uint32_t count = Count(c);
  // Also protects the subtraction below: with `n` above `count` the unsigned difference would wrap
  // to a huge start. For 2 of "abcde" the part is 3 to 5, "de".
  if (n > count) throw NoSuchObject();
  return Put(result, PartByCharacters(c, count - n, count));
}

// The static string keeps its buffer alive after the return, so the pointer given to the
// registration stays valid; it is built on the first call.
const char* PairTypeName() {
  static const std::string name = MakeTupleTypeName("integer", "integer");
  return name.c_str();
}

// The index is a pair of start and length, with the start counted from zero: 1 and 2 on "abcd"
// give "bc".
int ByPair(void* result, void* index, void* directObject, void*, void*) {
  const Int start = ValueOf<Int>(ListNth(0, index));
  const Int length = ValueOf<Int>(ListNth(1, index));
  Int end;
  // The sum is checked for overflow, since a wrapped negative `end` would pass the comparison with
  // the count below.
  if (start < 0 || length < 0 || __builtin_add_overflow(start, length, &end)) throw NoSuchObject();
  const inspector_string c = S(directObject).Clone();
  // With `end` within a 32-bit count and neither part negative, both narrowing casts below keep
  // their values.
  if (end > Count(c)) throw NoSuchObject();
  return Put(result, PartByCharacters(c, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)));
}

// The occurrence at byte offset `at` of the view of `c`.
substring Occurrence(const inspector_string& c, std::size_t at, UText needle) {
  // The search works in bytes, so the character index is counted from the view's start: "a" in
  // "éab" is at byte 2 but is character 1, giving characters 1 to 2 and bytes 2 to 3.
  const UText v = c.View();
  const std::uint32_t from = CharactersBetween(v, 0, at);
  return Part(c, from, from + CountUTF8Characters(needle), at, at + needle.Length());
}

// An empty needle raises NoSuchObject, whereas LastOccurrence accepts one.
int FirstOccurrence(void* result, void* index, void* directObject, void*, void*) {
  const UText needle = S(index).View();
  const inspector_string c = S(directObject).Clone();
  const UText v = c.View();
  if (needle.Length() > v.Length() || v.IsEmpty() || needle.IsEmpty()) throw NoSuchObject();
  const std::size_t at = FindBytes(v, 0, needle);
  // FindBytes reports "not found" as the length of the text, not as npos.
  if (at == v.Length()) throw NoSuchObject();
  return Put(result, Occurrence(c, at, needle));
}

// An empty needle gives an empty substring at the very end of the text. Otherwise the search runs
// from the right, so "aa" in "aaa" is found at byte 1.
int LastOccurrence(void* result, void* index, void* directObject, void*, void*) {
  const UText needle = S(index).View();
  const inspector_string c = S(directObject).Clone();
  const UText v = c.View();
  if (needle.Length() > v.Length()) throw NoSuchObject();
  const std::size_t at = needle.IsEmpty() ? v.Length() : v.View().rfind(needle.View());
  if (at == std::string_view::npos) throw NoSuchObject();
  return Put(result, Occurrence(c, at, needle));
}

// The start and the view offset of a substring count from its whole text, so 0 up to them is what
// precedes it. The result shares that text, unlike the function of this name for string positions,
// which makes a new one.
int PrecedingText(void* result, void*, void* directObject, void*, void*) {
  const substring& s = Sub(directObject);
  return Put(result, substring(s, 0, s.Start(), 0, s.ViewOffset()));
}

int FollowingText(void* result, void*, void* directObject, void*, void*) {
  const substring& s = Sub(directObject);
  // The view offset plus the view's length is the byte where the substring ends; it has to match
  // the character index s.End() passed with it.
  const std::size_t end = s.ViewOffset() + s.View().Length();
  return Put(result, substring(s, s.End(), s.TextCharacterCount(), end, s.Text().Length()));
}

int CharacterAt(void* result, void* index, void* directObject, void*, void*) {
  std::uint32_t n;
  if (!IndexOf(index, n)) return 0;
  const inspector_string c = S(directObject).Clone();
  // Here the length itself is out of range, because a character must follow the index: "abc"
  // accepts 0 to 2.
  if (n >= Count(c)) throw NoSuchObject();
  return Put(result, PartByCharacters(c, n, n + 1));
}

// Keeps the character index and its byte offset side by side, so a step measures one character
// instead of walking the text again from its start.
struct CharacterSteps {
  inspector_string text;
  std::uint32_t next = 0;
  std::size_t byte = 0;
};

int NextCharacter(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<CharacterSteps*>(state);
  // Tested before anything is measured, so an empty string gives no values.
  if (s.next >= Count(s.text)) return 0;
  const UText v = s.text.View();
  const std::size_t end = s.byte + UTF8ByteLengthOfCharacters(UText(v.begin + s.byte, v.end), 1);
  Put(result, Part(s.text, s.next, s.next + 1, s.byte, end));
  ++s.next;
  s.byte = end;
  return 1;
}

int FirstCharacter(void* result, void* index, void* directObject, void* state, void* userData) {
  auto& s = *static_cast<CharacterSteps*>(state);
  s.text = S(directObject).Clone();
  s.next = 0;
  s.byte = 0;
  return NextCharacter(result, index, directObject, state, userData);
}

// Both offsets are relative to the view and describe the same cursor; NextOccurrence must update
// them together.
struct OccurrenceSteps {
  inspector_string text;
  inspector_string needle;
  std::uint32_t next = 0;  // characters of the view before the cursor
  std::size_t cursor = 0;  // byte offset in the view
};

int NextOccurrence(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<OccurrenceSteps*>(state);
  const UText v = s.text.View();
  const UText needle = s.needle.View();
  // An empty needle gives no values, and neither does a remainder shorter than the needle; both
  // end the sequence without an error.
  if (needle.IsEmpty() || s.cursor + needle.Length() > v.Length()) return 0;
  const std::size_t at = FindBytes(v, s.cursor, needle);
  if (at == v.Length()) return 0;
  const std::uint32_t from = s.next + CharactersBetween(v, s.cursor, at);
  const std::uint32_t to = from + CountUTF8Characters(needle);
  Put(result, Part(s.text, from, to, at, at + needle.Length()));
  // Continues behind the whole match, so occurrences do not overlap: "aa" in "aaaa" is found at 0
  // and 2, and in "aaa" only at 0.
  s.next = to;
  s.cursor = at + needle.Length();
  return 1;
}

// Fills the constructed state and then takes the first step through NextOccurrence, so both paths
// share the same end condition.
int FirstOccurrenceStep(void* result, void* index, void* directObject, void* state, void* userData) {
  auto& s = *static_cast<OccurrenceSteps*>(state);
  s.text = S(directObject).Clone();
  s.needle = S(index);
  s.next = 0;
  s.cursor = 0;
  return NextOccurrence(result, index, directObject, state, userData);
}

// Gives up the substring type: the result is a plain string made from the substring's clone, while
// Copy keeps a substring.
void ToString(void* result, void* operand, void*) { new (result) inspector_string(Sub(operand).Clone()); }
void Copy(void* result, void* operand, void*) { new (result) substring(Sub(operand)); }

// Shifting fixes the byte order whatever the machine's own: 258 is added as 0, 0, 1, 2.
void PutBigEndian32(CacheKey& key, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  key.AddBytes(UText(bytes, 4));
}

// Place matters as well as content, as "preceding text" depends on it: the two "ab" in "abab"
// differ in their start, 0 and 2. The start is in characters and the length in bytes, which
// together still fix one range of the text.
void FoldSubstring(CacheKey& key, const void* value) {
  const substring& s = Sub(value);
  key.AddBytes(s.Text());
  PutBigEndian32(key, s.Start());
  PutBigEndian32(key, static_cast<std::uint32_t>(s.View().Length()));
}

struct SubstringFile {
  StaticRegistrations<1, 13> r;
  SubstringFile() {
    r.Type("substring", sizeof(substring), "string", FoldSubstring, DestroyInspectorString);
    r.Property("first", "firsts", "integer", "string", "substring", First);
    r.Property("last", "lasts", "integer", "string", "substring", Last);
    r.Property("substring", "substrings", PairTypeName(), "string", "substring", ByPair);
    // "first" and "last" are registered twice, with an integer index for a count of characters and
    // a string index for a needle; the index type decides which function runs.
    r.Property("first", "firsts", "string", "string", "substring", FirstOccurrence);
    r.Property("last", "lasts", "string", "string", "substring", LastOccurrence);
    r.Property("preceding text", "preceding texts", "", "substring", "substring", PrecedingText);
    r.Property("following text", "following texts", "", "substring", "substring", FollowingText);
    r.Property("character", "characters", "integer", "string", "substring", CharacterAt);
    // With an empty index type this is the walk over the characters, beside the indexed
    // "character" above. The size reserves room for the state that the construct callback builds
    // and the destroy callback ends.
    r.PluralProperty("character", "characters", "", "string", "substring", sizeof(CharacterSteps), FirstCharacter,
                     NextCharacter, ConstructState<CharacterSteps>, DestroyState<CharacterSteps>);
    r.PluralProperty("substring", "substrings", "string", "string", "substring", sizeof(OccurrenceSteps),
                     FirstOccurrenceStep, NextOccurrence, ConstructState<OccurrenceSteps>,
                     DestroyState<OccurrenceSteps>);
    r.Cast("string", "substring", "string", ToString);
    r.Cast("substring", "substring", "substring", Copy);
  }
};

const SubstringFile substringFile;

}  // namespace
