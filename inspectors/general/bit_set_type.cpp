// The bit set type: a 64-bit word read as the set of its one-bit positions 0 (least
// significant) to 63; sets from binary digits, integers and single positions, membership,
// shifts that never lose a member toward the high end, set algebra and the binary texts.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/int64_value_type.h"

namespace {

using namespace EvaluatorAdapters;

using Word = std::uint64_t;
using Int = std::int64_t;

void Fold(CacheKey& key, const void* value) { Int64Value::AddToKey(key, static_cast<Int>(ValueOf<Word>(value))); }

Int AsInteger(const Word& w) { return static_cast<Int>(w); }
Word FromInteger(const Int& n) { return static_cast<Word>(n); }

// The binary digits most significant first; at least `width` of them, with leading zeros.
std::string BinaryText(Word w, int width) {
  std::string text(std::max(width, static_cast<int>(std::bit_width(w))), '0');
  for (auto digit = text.rbegin(); w; w >>= 1, ++digit) *digit = static_cast<char>('0' + (w & 1));
  return text;
}
std::string AsString(const Word& w) { return BinaryText(w, 0); }
std::string PaddedString(const Word& w) { return BinaryText(w, 64); }

// Leading zeros are not significant; at most 64 digits may remain.
Word FromBinaryText(UText text) {
  const char* p = text.begin;
  while (p < text.end && *p == '0') ++p;
  if (text.end - p > 64) throw NoSuchObject();
  Word w = 0;
  for (; p < text.end; ++p) {
    if (*p != '0' && *p != '1') throw NoSuchObject();
    w = (w << 1) | static_cast<Word>(*p - '0');
  }
  return w;
}

Word Position(Int n) {
  if (n < 0 || n > 63) throw NoSuchObject();
  return static_cast<Word>(n);
}
Word Single(const Int& n) { return Word{1} << Position(n); }
bool HasBit(const Int& n, const Word& w) { return (w >> Position(n)) & 1; }

Int LeastSignificant(const Word& w) {
  if (!w) throw NoSuchObject();
  return std::countr_zero(w);
}
Int MostSignificant(const Word& w) {
  if (!w) throw NoSuchObject();
  return 63 - std::countl_zero(w);
}

// Toward the high end no member may pass position 63; toward position 0 members drop off.
Word Raise(Word w, Word amount) {
  if (!w) return 0;
  if (amount > static_cast<Word>(std::countl_zero(w))) throw NoSuchObject();
  return w << amount;
}
Word Lower(Word w, Word amount) { return amount > 63 ? 0 : w >> amount; }
// The magnitude of a negative shift, without overflow at the least integer.
Word Magnitude(Int n) { return Word{0} - static_cast<Word>(n); }

Word LeftShift(const Int& n, const Word& w) {
  return n >= 0 ? Raise(w, static_cast<Word>(n)) : Lower(w, Magnitude(n));
}
Word RightShift(const Int& n, const Word& w) {
  return n >= 0 ? Lower(w, static_cast<Word>(n)) : Raise(w, Magnitude(n));
}

bool Equal(const Word& a, const Word& b) { return a == b; }
bool Contains(const Word& a, const Word& b) { return (a & b) == b; }
Word Union(const Word& a, const Word& b) { return a | b; }
Word Difference(const Word& a, const Word& b) { return a & ~b; }
Word Intersection(const Word& a, const Word& b) { return a & b; }

// The walk over the members: the last position handed out, and the word shifted so that its
// lowest bit is that position.
struct OneBitsState {
  Word index;
  Word remaining;
};
OneBitsState& Walk(void* state) { return *static_cast<OneBitsState*>(state); }

int FirstOneBit(void* result, void*, void* directObject, void* state, void*) {
  const Word w = ValueOf<Word>(directObject);
  if (!w) return 0;
  const int i = std::countr_zero(w);
  Walk(state) = {static_cast<Word>(i), w >> i};
  *static_cast<Int*>(result) = i;
  return 1;
}
int NextOneBit(void* result, void*, void*, void* state, void*) {
  OneBitsState& s = Walk(state);
  TVK_INSPECTOR_CHECK(s.remaining & 1);
  if (s.remaining == 1) return 0;
  const int skip = std::countr_zero(s.remaining >> 1) + 1;
  s.remaining >>= skip;
  s.index += static_cast<Word>(skip);
  *static_cast<Int*>(result) = static_cast<Int>(s.index);
  return 1;
}

struct BitSetFile {
  StaticRegistrations<1, 19> r;
  BitSetFile() {
    const char* t = "bit set";
    r.Type(t, sizeof(Word), nullptr, Fold);
    r.Cast("integer", t, "integer", Unary<&AsInteger>);
    r.Cast("bit set", "integer", t, Unary<&FromInteger>);
    r.Cast("bits", "integer", t, Unary<&FromInteger>);
    r.Cast("string", t, "string", Unary<&AsString>);
    r.Property("padded string", "padded strings", "", t, "string", OfDirectObject<&PaddedString>);
    r.Property("bit set", "bit sets", "string", "", t, Of<&FromBinaryText>);
    r.Property("bit", "bits", "integer", "", t, Of<&Single>);
    r.Binary(BinaryOperator::Equal, t, t, "boolean", Binary<&Equal>);
    r.Binary(BinaryOperator::Contains, t, t, "boolean", Binary<&Contains>);
    r.Binary(BinaryOperator::Plus, t, t, t, Binary<&Union>);
    r.Binary(BinaryOperator::Minus, t, t, t, Binary<&Difference>);
    r.Binary(BinaryOperator::Times, t, t, t, Binary<&Intersection>);
    r.Property("least significant one bit", "least significant one bits", "", t, "integer",
               OfDirectObject<&LeastSignificant>);
    r.Property("most significant one bit", "most significant one bits", "", t, "integer",
               OfDirectObject<&MostSignificant>);
    r.Property("right shift", "right shifts", "integer", t, t, WithArgument<&RightShift>);
    r.Property("left shift", "left shifts", "integer", t, t, WithArgument<&LeftShift>);
    r.Property("bit", "bits", "integer", t, "boolean", WithArgument<&HasBit>);
    r.PluralProperty("one bit", "one bits", "", t, "integer", sizeof(OneBitsState), FirstOneBit, NextOneBit);
  }
};

const BitSetFile bitSetFile;

}  // namespace
