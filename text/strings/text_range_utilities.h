// Operations on text ranges that every layer shares: sub-ranges and containment, trimming
// whitespace, splitting at a separator, joining, concatenating, replacing every occurrence,
// flattening line breaks and counting characters. They exist for the Unicode forms and, where
// they only look at bytes, for the 8-bit tags; lengths and positions are in code units.
// Results that are new texts come from one pre-sized builder.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/strings/auto_ustring.h"
#include "text/strings/binary_string_errors.h"
#include "text/strings/copied_ustring.h"
#include "text/strings/ustring_builder.h"

// The range type over units of type Unit: UText for bytes.
template <typename Unit>
using UTextOfUnit = std::conditional_t<sizeof(Unit) == 1, UText, BasicUText<Unit>>;

// Range operations, for every unit width.

template <typename Unit>
std::size_t UTextByteLength(BasicUText<Unit> text) {
  return text.Length() * sizeof(Unit);
}

// An empty needle is always contained; a non-empty one never in an empty range.
template <typename Unit>
bool UTextContains(BasicUText<Unit> text, BasicUText<Unit> needle) {
  if (needle.IsEmpty()) return true;
  return text.View().find(needle.View()) != std::basic_string_view<Unit>::npos;
}
template <typename Unit>
bool UTextContains(BasicUText<Unit> text, Unit unit) {
  return text.View().find(unit) != std::basic_string_view<Unit>::npos;
}
inline bool UTextContains(UText text, UText needle) { return UTextContains<char>(text, needle); }
inline bool UTextContains(UText text, char unit) { return UTextContains<char>(text, unit); }

// Units [from, to) when from <= to <= length, else the null range.
template <typename Unit>
UTextOfUnit<Unit> UTextSubRange(BasicUText<Unit> text, std::uint32_t from, std::uint32_t to) {
  if (from > to || to > text.Length()) return {};
  return BasicUText<Unit>(text.begin + from, text.begin + to);
}
inline UText UTextSubRange(UText text, std::uint32_t from, std::uint32_t to) {
  return UTextSubRange<char>(text, from, to);
}

// `count` units from `position` (UTextNpos: to the end), cut at the end; a position beyond the
// length gives the empty range at the end.
template <typename Unit>
UTextOfUnit<Unit> UTextSubText(BasicUText<Unit> text, std::uint32_t position, std::uint32_t count) {
  const std::size_t length = text.Length();
  if (position > length) return BasicUText<Unit>(text.begin + length, text.begin + length);
  const std::size_t available = length - position;
  const std::size_t take = count == UTextNpos ? available : std::min<std::size_t>(count, available);
  return BasicUText<Unit>(text.begin + position, text.begin + position + take);
}
inline UText UTextSubText(UText text, std::uint32_t position, std::uint32_t count) {
  return UTextSubText<char>(text, position, count);
}

// Trimming: TAB, LF, CR and blank; a unit of 128 or more is never whitespace.

template <typename Unit>
constexpr bool IsWhitespaceUnit(Unit u) {
  const auto v = static_cast<std::make_unsigned_t<Unit>>(u);
  return v == ' ' || v == '\t' || v == '\n' || v == '\r';
}

// Whitespace only gives the empty range at the end; an empty range comes back unchanged.
template <typename Unit>
UTextOfUnit<Unit> TrimWhitespace(BasicUText<Unit> text) {
  if (text.IsEmpty()) return text;
  const Unit* b = text.begin;
  const Unit* e = text.end;
  while (b < e && IsWhitespaceUnit(*b)) ++b;
  while (e > b && IsWhitespaceUnit(e[-1])) --e;
  return BasicUText<Unit>(b, e);
}
inline UText TrimWhitespace(UText text) { return TrimWhitespace<char>(text); }
UText TrimLeadingWhitespace(UText text);
// An empty range gives the null range.
UText TrimTrailingWhitespace(UText text);
// From the first whitespace byte or byte of 128 or more; the empty range at the end if none.
UText SkipToWhitespace(UText text);

// Splitting.

// Before and after the first occurrence of `separator`; four null ends when it does not
// occur or either text is empty.
template <typename Unit>
std::pair<UTextOfUnit<Unit>, UTextOfUnit<Unit>> SplitAtFirstOccurrence(BasicUText<Unit> text,
                                                                       BasicUText<Unit> separator) {
  if (text.IsEmpty() || separator.IsEmpty()) return {};
  const std::size_t at = text.View().find(separator.View());
  if (at == std::basic_string_view<Unit>::npos) return {};
  return {BasicUText<Unit>(text.begin, text.begin + at),
          BasicUText<Unit>(text.begin + at + separator.Length(), text.end)};
}
inline std::pair<UText, UText> SplitAtFirstOccurrence(UText text, UText separator) {
  return SplitAtFirstOccurrence<char>(text, separator);
}

// The parts between occurrences of `separator`, each trimmed when `trim` is set; empty parts
// only under `keepEmpty`. For Binary8Bit, trimming raises BinaryManipulationNotSupported.
template <typename T>
std::vector<UTextFor<T>> SplitUText(UTextFor<T> text, UTextFor<T> separator, bool trim, bool keepEmpty) {
  using Unit = typename T::Unit;
  using Range = UTextFor<T>;
  std::vector<Range> parts;
  const std::basic_string_view<Unit> all = text.View(), sep = separator.View();
  std::size_t cursor = 0;
  for (;;) {
    std::size_t stop = all.size();
    if (cursor < all.size() && !sep.empty()) {
      const std::size_t found = all.find(sep, cursor);
      if (found != std::basic_string_view<Unit>::npos) stop = found;
    }
    Range part(all.data() + cursor, all.data() + stop);
    if (trim) {
      if constexpr (std::is_same_v<T, Binary8Bit>) throw BinaryManipulationNotSupported();
      part = TrimWhitespace(part);
    }
    if (keepEmpty || !part.IsEmpty()) parts.push_back(part);
    if (stop == all.size()) break;
    cursor = stop + sep.size();
  }
  return parts;
}
inline std::vector<UText> SplitUText(UText text, UText separator, bool trim, bool keepEmpty) {
  return SplitUText<UTF8>(text, separator, trim, keepEmpty);
}
inline std::vector<UText16> SplitUText(UText16 text, UText16 separator, bool trim, bool keepEmpty) {
  return SplitUText<UTF16>(text, separator, trim, keepEmpty);
}
inline std::vector<UText32> SplitUText(UText32 text, UText32 separator, bool trim, bool keepEmpty) {
  return SplitUText<UTF32>(text, separator, trim, keepEmpty);
}

// A byte that the C library classifies as white space (isspace: blank, tab, the line breaks,
// vertical tab and form feed in the C locale).
bool IsSpaceByte(char byte);
// The runs of bytes for which `isSeparator` is false: separators at either end are dropped
// and no token is empty.
std::vector<UText> SplitTokens(UText text, bool (*isSeparator)(char));

// Building new texts. Each template takes the encoding explicitly (ConcatenateUText<Binary8Bit>);
// the overloads without it are the UTF8, UTF16 and UTF32 members.

template <typename T>
AutoUString<T> ConcatenateUText(UTextFor<T> a, UTextFor<T> b) {
  UStringBuilder<T> builder(static_cast<std::uint32_t>(a.Length() + b.Length()));
  UTextReceiver<T>& receiver = builder.AsReceiver();
  receiver.Begin(T());
  receiver.Receive(a);
  receiver.Receive(b);
  receiver.End();
  return builder.Text().Take();
}
inline AutoUString<UTF8> ConcatenateUText(UText a, UText b) { return ConcatenateUText<UTF8>(a, b); }
inline AutoUString<UTF16> ConcatenateUText(UText16 a, UText16 b) { return ConcatenateUText<UTF16>(a, b); }
inline AutoUString<UTF32> ConcatenateUText(UText32 a, UText32 b) { return ConcatenateUText<UTF32>(a, b); }

// Every occurrence, found left to right without overlap; an empty pattern gives a copy.
template <typename T>
AutoUString<T> ReplaceAllUText(UTextFor<T> text, UTextFor<T> pattern, UTextFor<T> replacement) {
  using Unit = typename T::Unit;
  if (text.IsEmpty()) return AutoUString<T>();
  if (pattern.IsEmpty()) return AutoUString<T>(text);
  UStringBuilder<T> builder(256);
  UTextReceiver<T>& receiver = builder.AsReceiver();
  receiver.Begin(T());
  const std::basic_string_view<Unit> all = text.View(), find = pattern.View();
  std::size_t cursor = 0;
  for (std::size_t at; (at = all.find(find, cursor)) != std::basic_string_view<Unit>::npos;
       cursor = at + find.size()) {
    receiver.Receive(UTextFor<T>(all.data() + cursor, all.data() + at));
    receiver.Receive(replacement);
  }
  receiver.Receive(UTextFor<T>(all.data() + cursor, all.data() + all.size()));
  receiver.End();
  return builder.Text().Take();
}
inline AutoUString<UTF8> ReplaceAllUText(UText text, UText pattern, UText replacement) {
  return ReplaceAllUText<UTF8>(text, pattern, replacement);
}
inline AutoUString<UTF16> ReplaceAllUText(UText16 text, UText16 pattern, UText16 replacement) {
  return ReplaceAllUText<UTF16>(text, pattern, replacement);
}
inline AutoUString<UTF32> ReplaceAllUText(UText32 text, UText32 pattern, UText32 replacement) {
  return ReplaceAllUText<UTF32>(text, pattern, replacement);
}

namespace TextJoining {
template <typename T>
UTextFor<T> Element(UTextFor<T> e) { return e; }
template <typename T>
UTextFor<T> Element(const AutoUString<T>& e) { return e.AsUText(); }
template <typename T>
UTextFor<T> Element(const CopiedUString<T>& e) { return e.AsUText(); }
template <typename T, typename Key, typename Value>
UTextFor<T> Element(const std::pair<const Key, Value>& e) { return Element<T>(e.first); }
}  // namespace TextJoining

// The elements in order with `separator` between them. Works on vectors of strings or ranges
// and on ordered sets and maps (their keys, in order).
template <typename T, typename Container>
AutoUString<T> JoinUTexts(const Container& elements, UTextFor<T> separator) {
  if (elements.empty()) return AutoUString<T>();
  std::size_t total = separator.Length() * (elements.size() - 1);
  for (const auto& e : elements) total += TextJoining::Element<T>(e).Length();
  UStringBuilder<T> builder(static_cast<std::uint32_t>(total));
  UTextReceiver<T>& receiver = builder.AsReceiver();
  receiver.Begin(T());
  bool first = true;
  for (const auto& e : elements) {
    if (!first) receiver.Receive(separator);
    receiver.Receive(TextJoining::Element<T>(e));
    first = false;
  }
  receiver.End();
  return builder.Text().Take();
}
template <typename Element>
AutoUString<UTF8> JoinUTexts(const std::vector<Element>& elements, UText separator) {
  return JoinUTexts<UTF8>(elements, separator);
}
template <typename Element>
AutoUString<UTF16> JoinUTexts(const std::vector<Element>& elements, UText16 separator) {
  return JoinUTexts<UTF16>(elements, separator);
}
template <typename Element>
AutoUString<UTF32> JoinUTexts(const std::vector<Element>& elements, UText32 separator) {
  return JoinUTexts<UTF32>(elements, separator);
}

// Every line break (CR, LF or CR LF) replaced by one blank. The UTF-16 and UTF-32 forms raise
// InvalidTextEncoding for malformed text.
template <typename T>
AutoUString<T> FlattenLines(UText text);
inline AutoUString<UTF8> FlattenLines(UText text) { return FlattenLines<UTF8>(text); }
AutoUString<UTF16> FlattenLines(UText16 text);
AutoUString<UTF32> FlattenLines(UText32 text);

// Counting characters by lead units (not validating): a UTF-8 lead byte below 0x80 takes one
// byte, 0xF0 and above four, 0xE0-0xEF three, any other two; a character cut off at the end
// still counts. A UTF-16 high surrogate (D800-DBFF) takes two units unless it is the last.
std::uint32_t CountUTF8Characters(UText text);
// Bytes taken by the first `n` characters, at most the range's length.
std::uint32_t UTF8ByteLengthOfCharacters(UText text, std::uint32_t n);
// Characters that start in the first `n` bytes.
std::uint32_t CountUTF8CharactersInBytes(UText text, std::uint32_t n);
std::uint32_t CountUTF16Characters(UText16 text);
// Units taken by the first `n` characters, at most the range's length.
std::uint32_t UTF16UnitLengthOfCharacters(UText16 text, std::uint32_t n);
// Characters that start in the first `n` units.
std::uint32_t CountUTF16CharactersInUnits(UText16 text, std::uint32_t n);

namespace ByteVector {
// The vector's bytes; the null range when it is empty.
inline UText AsUText(const std::vector<char>& bytes) {
  return bytes.empty() ? UText() : UText(bytes.data(), bytes.size());
}
inline UText AsUText(const std::vector<unsigned char>& bytes) {
  return bytes.empty() ? UText() : UText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
}  // namespace ByteVector
