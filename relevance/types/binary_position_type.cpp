// The type "binary position": a byte offset into a binary string, read as an integer, made
// from an offset, from the ends of a binary substring, or for every offset of a string; and
// the bytes before and after it.
#include <new>

#include "relevance/engine/no_such_object.h"
#include "relevance/types/binary_substring.h"
#include "relevance/types/static_registrations.h"

namespace {

const BinaryPosition& P(const void* value) { return ValueOf<BinaryPosition>(value); }

// The position carries its own binary_string made from the bytes, so it can later give what lies
// before and after it without the object it came from.
int Put(void* result, std::int64_t position, UText bytes) {
  new (result) BinaryPosition{position, binary_string(bytes)};
  return 1;
}

int At(void* result, void* index, void* directObject, void*, void*) {
  const std::int64_t k = ValueOf<std::int64_t>(index);
  // A negative offset yields no value, while one past the end throws. Testing the sign first also
  // makes the unsigned cast below exact.
  if (k < 0) return 0;
  const UText bytes = ValueOf<binary_string>(directObject).View();
  // An offset equal to the length is allowed, as the place after the last byte: for three bytes, 0
  // to 3 are positions and 4 throws.
  if (k >= (std::int64_t{1} << 32) || static_cast<std::uint64_t>(k) > bytes.Length()) throw NoSuchObject();
  return Put(result, k, bytes);
}
int Start(void* result, void*, void* directObject, void*, void*) {
  const binary_substring& s = ValueOf<binary_substring>(directObject);
  // Passes the whole storage, not the view, because ViewStart counts from the start of the
  // storage. For the run [2, 5) of eight bytes the start is 2 and the end 5, and the bytes
  // following that end are still 5 to 7.
  return Put(result, s.ViewStart(), s.Storage());
}
int End(void* result, void*, void* directObject, void*, void*) {
  const binary_substring& s = ValueOf<binary_substring>(directObject);
  return Put(result, s.ViewEnd(), s.Storage());
}
int Preceding(void* result, void*, void* directObject, void*, void*) {
  const BinaryPosition& p = P(directObject);
  const UText bytes = p.string.View();
  const UText before(bytes.begin, bytes.begin + p.position);
  // The result is a substring over only the bytes before the position, so its own offsets begin at
  // 0 again.
  new (result) binary_substring(before, 0, static_cast<std::uint32_t>(before.Length()));
  return 1;
}
int Following(void* result, void*, void* directObject, void*, void*) {
  const BinaryPosition& p = P(directObject);
  const UText bytes = p.string.View();
  // Limits the start to the length, so that the range never begins after its end; at the last
  // position the result is empty.
  const std::size_t from = static_cast<std::size_t>(p.position) < bytes.Length() ? p.position : bytes.Length();
  const UText after(bytes.begin + from, bytes.end);
  new (result) binary_substring(after, 0, static_cast<std::uint32_t>(after.Length()));
  return 1;
}

// "positions": the next position and the number of bytes.
struct Positions {
  // The position to give next. It runs up to and including count, so n bytes have n + 1 positions
  // and an empty string has one, 0.
  std::uint32_t next;
  std::uint32_t count;
};
int NextPosition(void* result, void*, void* directObject, void* state, void*) {
  Positions& s = *static_cast<Positions*>(state);
  // Strictly greater, so that the position after the last byte is given too: for two bytes the
  // walk gives 0, 1, 2 and then stops.
  if (s.next > s.count) return 0;
  return Put(result, s.next++, ValueOf<binary_string>(directObject).View());
}
int FirstPosition(void* result, void* index, void* directObject, void* state, void*) {
  *static_cast<Positions*>(state) = {0, static_cast<std::uint32_t>(ValueOf<binary_string>(directObject).View().Length())};
  // First only resets the state, then shares Next's limit test and result, so a repeated
  // evaluation starts again at 0.
  return NextPosition(result, index, directObject, state, nullptr);
}

// Both parts enter the key, as equal offsets into different strings are different values.
void Fold(CacheKey& key, const void* value) {
  const BinaryPosition& p = P(value);
  key.AddBytes(p.string.Storage());
  // Four bytes lose nothing: At refuses offsets from 2^32 up, and the other sources are 32-bit
  // already.
  const auto low = static_cast<std::uint32_t>(p.position);
  key.AddBytes(UText(reinterpret_cast<const char*>(&low), 4));
}
// Needed because the contained binary_string goes to the heap when it is long.
void Destroy(void* value) { static_cast<BinaryPosition*>(value)->~BinaryPosition(); }

struct BinaryPositionFile {
  StaticRegistrations<1, 6> r;
  BinaryPositionFile() {
    const char* p = "binary position";
    const char* b = "binary_string";
    const char* s = "binary_substring";
    r.Type(p, sizeof(BinaryPosition), "integer", Fold, Destroy);
    r.Property("position", "positions", "integer", b, p, At);
    r.Property("start", "starts", "", s, p, Start);
    r.Property("end", "ends", "", s, p, End);
    r.Property("preceding binary_string", "preceding binary_strings", "", p, s, Preceding);
    r.Property("following binary_string", "following binary_strings", "", p, s, Following);
    // The same word as the first property but without an index, which gives all positions instead
    // of one.
    r.PluralProperty("position", "positions", "", b, p, sizeof(Positions), FirstPosition, NextPosition);
  }
};

const BinaryPositionFile binaryPositionFile;

}  // namespace
