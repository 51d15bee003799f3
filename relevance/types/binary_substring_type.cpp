// The type "binary_substring": the first, last and selected bytes of a binary string, each
// byte, the occurrences of one byte sequence in another, and what precedes or follows a run.
#include <cstring>
#include <new>
#include <string>

#include "relevance/engine/no_such_object.h"
#include "relevance/engine/text_helpers.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/binary_substring.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/static_registrations.h"

namespace {

// Values come in as untyped pointers. B also reads a binary_substring, which derives from
// binary_string; S is only for operands registered as a binary_substring.
const binary_string& B(const void* value) { return ValueOf<binary_string>(value); }
const binary_substring& S(const void* value) { return ValueOf<binary_substring>(value); }

// Builds the result in the caller's memory with placement new and returns 1, one value made. The
// bounds narrow to 32 bits, so callers check them against the length first.
int Put(void* result, UText storage, std::uint64_t start, std::uint64_t end) {
  new (result) binary_substring(storage, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
  return 1;
}

// An integer argument: negative yields no value (-1 here), 2^32 or more has none.
std::int64_t Count(const void* index) {
  const std::int64_t k = ValueOf<std::int64_t>(index);
  if (k < 0) return -1;
  // The bound matches the 32-bit view offsets: 4294967295 passes here and is then measured against
  // the bytes, 4294967296 throws.
  if (k >= (std::int64_t{1} << 32)) throw NoSuchObject();
  return k;
}

int First(void* result, void* index, void* directObject, void*, void*) {
  const std::int64_t k = Count(index);
  const UText bytes = B(directObject).View();
  if (k < 0) return 0;
  // A count equal to the length is allowed and gives the whole run; 0 gives an empty one.
  if (static_cast<std::uint64_t>(k) > bytes.Length()) throw NoSuchObject();
  return Put(result, bytes, 0, static_cast<std::uint64_t>(k));
}
int Last(void* result, void* index, void* directObject, void*, void*) {
  const std::int64_t k = Count(index);
  const UText bytes = B(directObject).View();
  if (k < 0) return 0;
  if (static_cast<std::uint64_t>(k) > bytes.Length()) throw NoSuchObject();
  // Counted back from the end: the last 2 of 5 bytes are [3, 5).
  return Put(result, bytes, bytes.Length() - static_cast<std::uint64_t>(k), bytes.Length());
}
// The pair is a start and a length, not a start and an end: (2, 3) selects [2, 5). Both are
// refused when negative before they are added, so the end can't lie before the start.
int ByIndexPair(void* result, void* index, void* directObject, void*, void*) {
  const std::int64_t start = ValueOf<std::int64_t>(ListNth(0, index));
  const std::int64_t length = ValueOf<std::int64_t>(ListNth(1, index));
  if (start < 0 || length < 0) throw NoSuchObject();
  const std::int64_t end = Int64AddChecked(start, length);
  const UText bytes = B(directObject).View();
  if (static_cast<std::uint64_t>(end) > bytes.Length()) throw NoSuchObject();
  return Put(result, bytes, static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end));
}
// Works on the storage rather than the view, since the bytes before the run lie outside the view.
// For the run [2, 4) of 6 bytes this gives [0, 2), and Following gives [4, 6).
int Preceding(void* result, void*, void* directObject, void*, void*) {
  const binary_substring& s = S(directObject);
  return Put(result, s.Storage(), 0, s.ViewStart());
}
int Following(void* result, void*, void* directObject, void*, void*) {
  const binary_substring& s = S(directObject);
  return Put(result, s.Storage(), s.ViewEnd(), s.Storage().Length());
}
int Byte(void* result, void* index, void* directObject, void*, void*) {
  const std::int64_t k = Count(index);
  const UText bytes = B(directObject).View();
  if (k < 0) return 0;
  // Indexes count from 0, so an index equal to the length is refused here, unlike in First: of 3
  // bytes, byte 2 is [2, 3) and byte 3 throws.
  if (static_cast<std::uint64_t>(k) >= bytes.Length()) throw NoSuchObject();
  return Put(result, bytes, static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(k) + 1);
}

// The walks keep their own copy of the direct object's bytes and a position in them.
struct Walk {
  std::string bytes;
  std::size_t position = 0;
};
Walk& W(void* state) { return *static_cast<Walk*>(state); }
// The state arrives as raw memory of sizeof(Walk) bytes. This must run before the first step uses
// the string, and DestroyWalk must end it to release the string's buffer.
void ConstructWalk(void* state) { new (state) Walk(); }
void DestroyWalk(void* state) { W(state).~Walk(); }

int NextByte(void* result, void*, void*, void* state, void*) {
  Walk& w = W(state);
  if (w.position >= w.bytes.size()) return 0;
  // Advanced before the result is made, so the byte returned is [position - 1, position) and the
  // next call goes on after it.
  ++w.position;
  return Put(result, UText(w.bytes), w.position - 1, w.position);
}
int FirstByte(void* result, void* index, void* directObject, void* state, void*) {
  W(state).bytes = B(directObject).View().ToStdString();
  W(state).position = 0;
  // The first step only fills the state and then shares NextByte, so an empty string ends at once
  // with 0.
  return NextByte(result, index, directObject, state, nullptr);
}

// Occurrences do not overlap: the search goes on after the end of each match.
int NextOccurrence(void* result, void* index, void*, void* state, void*) {
  Walk& w = W(state);
  const UText sought = B(index).View();
  const std::size_t m = sought.Length();
  // An empty sequence would match everywhere without advancing, so it ends the walk. The
  // subtraction is unsigned and wraps when the sequence is longer than the bytes; the last test
  // covers that case.
  if (m == 0 || w.position >= w.bytes.size() || w.bytes.size() - m < w.position || m > w.bytes.size()) return 0;
  const std::size_t i = w.bytes.find(std::string_view(sought.begin, m), w.position);
  if (i == std::string::npos) throw NoSuchObject();
  // Looking for "aa" in "aaaa" gives [0, 2) and [2, 4), not [1, 3); then the position is 4 and the
  // walk ends.
  w.position = i + m;
  return Put(result, UText(w.bytes), i, i + m);
}
int FirstOccurrence(void* result, void* index, void* directObject, void* state, void*) {
  W(state).bytes = B(directObject).View().ToStdString();
  W(state).position = 0;
  return NextOccurrence(result, index, directObject, state, nullptr);
}

void AsString(void* result, void* operand, void*) { new (result) inspector_string(S(operand).AsInspectorString()); }
void Copy(void* result, void* operand, void*) { new (result) binary_substring(S(operand)); }

// The offsets belong in the key along with the storage: two runs of equal bytes at different
// places have different preceding and following bytes.
void Fold(CacheKey& key, const void* value) {
  const binary_substring& s = S(value);
  key.AddBytes(s.Storage());
  const std::uint32_t parts[2] = {s.ViewStart(), s.ViewEnd() - s.ViewStart()};
  key.AddBytes(UText(reinterpret_cast<const char*>(&parts[0]), 4));
  key.AddBytes(UText(reinterpret_cast<const char*>(&parts[1]), 4));
}
void Destroy(void* value) { static_cast<binary_substring*>(value)->~binary_substring(); }

const char* IndexPairName() {
  // Static, because the pointer handed out must outlive the call; a local static is also built on
  // first use, so it is ready during static initialization.
  static const std::string name = MakeTupleTypeName("integer", "integer");
  return name.c_str();
}

struct BinarySubstringFile {
  // The numbers match the one Type call and the ten Property, PluralProperty and Cast calls below;
  // keep them in step when adding one.
  StaticRegistrations<1, 10> r;
  BinarySubstringFile() {
    const char* s = "binary_substring";
    const char* b = "binary_string";
    r.Type(s, sizeof(binary_substring), b, Fold, Destroy);
    r.Property("first", "firsts", "integer", b, s, First);
    r.Property("last", "lasts", "integer", b, s, Last);
    r.Property(s, "binary_substrings", IndexPairName(), b, s, ByIndexPair);
    r.Property("preceding binary_string", "preceding binary_strings", "", s, s, Preceding);
    r.Property("following binary_string", "following binary_strings", "", s, s, Following);
    r.Property("byte", "bytes", "integer", b, s, Byte);
    r.PluralProperty("byte", "bytes", "", b, s, sizeof(Walk), FirstByte, NextByte, ConstructWalk, DestroyWalk);
    r.PluralProperty(s, "binary_substrings", b, b, s, sizeof(Walk), FirstOccurrence, NextOccurrence, ConstructWalk,
                     DestroyWalk);
    r.Cast("string", s, "string", AsString);
    r.Cast(s, s, s, Copy);
  }
};

// Constructing this object performs the registrations, during static initialization.
const BinarySubstringFile binarySubstringFile;

}  // namespace
