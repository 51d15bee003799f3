// The string position type: a character position in a text, usable as the integer it is;
// "position(s)" of strings, "start" and "end" of substrings, and the texts on either side.
#include <cstdint>
#include <new>

#include "relevance/engine/cache_key.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/substring_support.h"
#include "text/strings/text_range_utilities.h"

namespace {

// The position comes first, so the value reads as an integer where one is expected.
struct StringPosition {
  // Counts characters from the start of `text`'s whole text, not from the start of the substring
  // it came from.
  std::int64_t position;
  substring text;
};

const inspector_string& S(const void* value) { return ValueOf<inspector_string>(value); }
const StringPosition& P(const void* value) { return ValueOf<StringPosition>(value); }

// Builds the value in raw result storage with placement new; the returned 1 reports one value.
int Put(void* result, std::int64_t position, const substring& text) {
  new (result) StringPosition{position, text};
  return 1;
}

// A text of its own covering all of `view`.
substring Whole(UText view) {
  // The new text starts at character 0, so its End() is the character count of `view`, while the
  // byte range is 0 to view.Length().
  const inspector_string text(view);
  return substring(text, 0, text.End(), 0, view.Length());
}

// Positions lie between characters, so the length itself is accepted: "abc" takes 0 to 3, 4 raises
// NoSuchObject, and a negative index gives no value.
int PositionAt(void* result, void* index, void* directObject, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  if (n < 0) return 0;
  const inspector_string& o = S(directObject);
  if (n > o.End() - o.Start()) throw NoSuchObject();
  return Put(result, n, Whole(o.View()));
}

// The substring is stored along with its start, so the position still refers to the text it was
// cut from. For "cd" cut from "abcdef", Start gives 2 and End gives 4.
int Start(void* result, void*, void* directObject, void*, void*) {
  const auto& s = ValueOf<substring>(directObject);
  return Put(result, s.Start(), s);
}

int End(void* result, void*, void* directObject, void*, void*) {
  const auto& s = ValueOf<substring>(directObject);
  return Put(result, s.End(), s);
}

int PutSubstring(void* result, UText bytes) {
  new (result) substring(Whole(bytes));
  return 1;
}

// Measures from the start of the whole text, because positions made by Start and End count from
// there. Position 2 in "abcdef" gives "ab", and the result is a text of its own through
// PutSubstring.
int PrecedingText(void* result, void*, void* directObject, void*, void*) {
  const StringPosition& p = P(directObject);
  const UText whole = p.text.Text();
  const auto n = static_cast<std::uint32_t>(p.position);
  return PutSubstring(result, UText(whole.begin, UTF8ByteLengthOfCharacters(whole, n)));
}

int FollowingText(void* result, void*, void* directObject, void*, void*) {
  const StringPosition& p = P(directObject);
  const UText whole = p.text.Text();
  const auto n = static_cast<std::uint32_t>(p.position);
  // The character count must become a byte offset before it is added to the pointer, as a
  // character may take several bytes.
  return PutSubstring(result, UText(whole.begin + UTF8ByteLengthOfCharacters(whole, n), whole.end));
}

// `next` runs from 0 to `count` inclusive, so a text of three characters gives four positions and
// an empty one gives the single position 0.
struct PositionSteps {
  substring text;
  std::int64_t next = 0;
  std::int64_t count = 0;
};

int NextPosition(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<PositionSteps*>(state);
  if (s.next > s.count) return 0;
  Put(result, s.next++, s.text);
  return 1;
}

int FirstPosition(void* result, void* index, void* directObject, void* state, void* userData) {
  auto& s = *static_cast<PositionSteps*>(state);
  const inspector_string& o = S(directObject);
  // The state owns its own text, so later NextPosition calls do not need the direct object.
  s.text = Whole(o.View());
  s.next = 0;
  s.count = o.End() - o.Start();
  return NextPosition(result, index, directObject, state, userData);
}

// Text and position both enter the key, so equal positions in different texts stay apart. The
// position is written high byte first: 258 becomes 0, 0, 1, 2.
void FoldPosition(CacheKey& key, const void* value) {
  const StringPosition& p = P(value);
  key.AddBytes(p.text.Text());
  const auto v = static_cast<std::uint32_t>(p.position);
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  key.AddBytes(UText(bytes, 4));
}

// Ends the object made by placement new in Put; the storage itself is left to its owner.
void DestroyPosition(void* value) { static_cast<StringPosition*>(value)->~StringPosition(); }

struct StringPositionFile {
  StaticRegistrations<1, 6> r;
  StringPositionFile() {
    r.Type("string position", sizeof(StringPosition), "integer", FoldPosition, DestroyPosition);
    r.Property("position", "positions", "integer", "string", "string position", PositionAt);
    r.Property("start", "starts", "", "substring", "string position", Start);
    r.Property("end", "ends", "", "substring", "string position", End);
    r.Property("preceding text", "preceding texts", "", "string position", "substring", PrecedingText);
    r.Property("following text", "following texts", "", "string position", "substring", FollowingText);
    r.PluralProperty("position", "positions", "", "string", "string position", sizeof(PositionSteps),
                     FirstPosition, NextPosition, ConstructState<PositionSteps>, DestroyState<PositionSteps>);
  }
};

const StringPositionFile stringPositionFile;

}  // namespace
