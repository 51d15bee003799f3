// Stringy's storage rule (inline up to 128 bytes, one heap array beyond) and its operations.
// Every change builds the new text before the old heap array is freed, so a source may lie
// inside the string being changed.
#include "platform/memory/stringy.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/ascii.h"
#include "platform/numbers/checked_arithmetic.h"

namespace {

// Narrower than isspace: vertical tab and form feed are not trimmed.
bool IsTrimmed(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::size_t CLength(const char* text) { return text ? std::strlen(text) : 0; }

}  // namespace

// An empty but non-null source is copied as "", whereas CopyFrom turns it into null.
Stringy::Stringy(const Stringy& other) {
  if (other.text_) Store(other.text_, other.size_ - 1, nullptr, 0);
}

// Leaves the null state, pointer null and size 0. `size_` counts the terminator, so "" has size 1
// and tests for `size_ < 2` cover both null and empty.
void Stringy::Release() {
  if (text_ && text_ != inline_) delete[] text_;
  text_ = nullptr;
  size_ = 0;
}

// Joins two pieces so that appending needs one pass; callers with a single source pass null and 0
// as the second. A length of 0 skips the memcpy, so its pointer may be null.
void Stringy::Store(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength) {
  std::size_t total = firstLength + secondLength;
  // The first test catches a wrapped sum; the others make sure that the total plus its terminator
  // fits the 32-bit size.
  if (total < firstLength || total > UINT32_MAX || UnsignedIncrement32Overflows(static_cast<std::uint32_t>(total)))
    throw StringyLengthTooLong();
  std::uint32_t size = static_cast<std::uint32_t>(total) + 1;
  if (size <= InlineCapacity) {
    // The source may lie in `inline_` itself, as when trimming a short string, or in the heap
    // array that Release frees. Staging the text first keeps it intact in both cases.
    char staged[InlineCapacity];
    if (firstLength) std::memcpy(staged, first, firstLength);
    if (secondLength) std::memcpy(staged + firstLength, second, secondLength);
    staged[total] = 0;
    Release();
    std::memcpy(inline_, staged, size);
    text_ = inline_;
  } else {
    // Allocated before Release, so the string is unchanged if new throws.
    char* heap = new char[size];
    if (firstLength) std::memcpy(heap, first, firstLength);
    if (secondLength) std::memcpy(heap + firstLength, second, secondLength);
    heap[total] = 0;
    Release();
    text_ = heap;
  }
  size_ = size;
}

Stringy Stringy::FromBytes(const char* bytes, std::size_t length) {
  Stringy s;
  if (length) s.Store(bytes, length, nullptr, 0);
  return s;
}

Stringy Stringy::FromUText(UText text) { return FromBytes(text.begin, text.Length()); }

void Stringy::Clear() { Release(); }

// Null and "" stay distinct: null releases, while "" is stored as a lone terminator with size 1.
void Stringy::Assign(const char* text) {
  if (text == text_) return;
  if (!text)
    Release();
  else
    Store(text, std::strlen(text), nullptr, 0);
}

void Stringy::AssignText(const char* text) { Assign(text); }

void Stringy::AssignDecimal(std::uint32_t value) { AssignDecimal64(value); }

void Stringy::AssignDecimal64(std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so to_chars cannot run
  // out of room.
  char digits[20];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  Store(digits, static_cast<std::size_t>(end - digits), nullptr, 0);
}

Stringy IntToDecimalCString(std::int32_t value) {
  // Eleven characters hold the longest value, -2147483648, with its sign.
  char digits[11];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  return Stringy::FromBytes(digits, static_cast<std::size_t>(end - digits));
}

void Stringy::CopyFrom(const Stringy& other) {
  if (&other == this) return;
  if (other.size_ < 2)
    Release();
  else
    Store(other.text_, other.size_ - 1, nullptr, 0);
}

// Appending a string to itself works, since Store copies both pieces before freeing: "ab" becomes
// "abab".
void Stringy::Append(const Stringy& other) {
  if (other.size_ >= 2) AppendRange(other.Text());
}

void Stringy::AppendText(const char* text) { AppendRange(UText(text)); }

void Stringy::AppendChar(char c) {
  if (c) AppendRange(UText(&c, 1));
}

// An empty range returns before Store, so appending nothing to a null string leaves it null
// instead of making it "".
void Stringy::AppendRange(UText range) {
  if (range.IsEmpty()) return;
  Store(text_, Length(), range.begin, range.Length());
}

Stringy Stringy::Concat(const Stringy& a, const Stringy& b) {
  Stringy s(a);
  s.Append(b);
  return s;
}

Stringy Stringy::ConcatChar(const Stringy& a, char c) {
  Stringy s(a);
  s.AppendChar(c);
  return s;
}

// Comparing with `size_` lets the terminator's index through, and a null string, with size 0,
// never reaches `text_`.
char Stringy::CharAt(std::uint32_t index) const { return index < size_ ? text_[index] : 0; }

int Stringy::Find(char c) const {
  if (size_ < 2) return -1;
  const void* at = std::memchr(text_, c, Length());
  return at ? static_cast<int>(static_cast<const char*>(at) - text_) : -1;
}

int Stringy::ReverseFind(char c) const {
  for (std::uint32_t i = Length(); i-- > 0;)
    if (text_[i] == c) return static_cast<int>(i);
  return -1;
}

// Null is contained only in a null string, and a null string contains nothing else; "" is
// contained in every non-null one.
bool Stringy::Contains(const char* text) const {
  if (!text || !text_) return !text && !text_;
  return std::strstr(text_, text) != nullptr;
}

// A null or empty prefix matches every string, null ones included. The length test comes first, so
// memcmp never reads past the text.
bool Stringy::StartsWith(const char* prefix) const {
  std::size_t n = CLength(prefix);
  if (n == 0) return true;
  return n <= Length() && std::memcmp(text_, prefix, n) == 0;
}

bool Stringy::StartsWithIgnoringCase(const char* prefix) const {
  std::size_t n = CLength(prefix);
  if (n == 0) return true;
  return n <= Length() && UTextEqualsIgnoringCase(UText(text_, n), UText(prefix, n));
}

bool Stringy::StartsWithIgnoringCase(const Stringy& prefix) const { return StartsWithIgnoringCase(prefix.text_); }

// Negative arguments count as 0 without shortening the other: for "hello", Mid(-2, 3) is "hel" and
// Mid(3, 10) is "lo".
Stringy Stringy::Mid(int start, int count) const {
  std::uint32_t length = Length();
  std::uint32_t from = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(start, 0)), length);
  std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(count, 0)), length - from);
  return FromBytes(text_ + from, n);
}

Stringy Stringy::Mid(int start) const {
  std::uint32_t from = static_cast<std::uint32_t>(std::max(start, 0));
  return from >= Length() ? Stringy() : FromBytes(text_ + from, Length() - from);
}

Stringy Stringy::Left(int count) const { return Mid(0, count); }

Stringy Stringy::Right(int count) const {
  std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(count, 0)), Length());
  return FromBytes(text_ + Length() - n, n);
}

// For "a/b/ c " and '/' the result is "c". Without the character the result is empty, not the
// whole text.
Stringy Stringy::AfterLast(char c) const {
  int at = ReverseFind(c);
  if (at < 0) return Stringy();
  Stringy s = FromBytes(text_ + at + 1, Length() - static_cast<std::uint32_t>(at) - 1);
  s.Trim();
  return s;
}

void Stringy::TrimLeft() {
  if (!text_) return;
  std::uint32_t from = 0, length = Length();
  while (from < length && IsTrimmed(text_[from])) ++from;
  if (from == length)
    Release();
  else if (from)
    Store(text_ + from, length - from, nullptr, 0);
}

// A string of nothing but trimmed characters, or "", ends up null. The text is stored again only
// if something was cut, from a source inside itself, which Store permits.
void Stringy::Trim() {
  if (!text_) return;
  std::uint32_t from = 0, to = Length();
  while (from < to && IsTrimmed(text_[from])) ++from;
  while (to > from && IsTrimmed(text_[to - 1])) --to;
  if (from == to)
    Release();
  else if (from || to != Length())
    Store(text_ + from, to - from, nullptr, 0);
}

int Stringy::ReplaceChar(char from, char to) {
  int count = 0;
  for (std::uint32_t i = 0; i < Length(); ++i)
    if (text_[i] == from) text_[i] = to, ++count;
  return count;
}

void Stringy::ToUpper() {
  for (std::uint32_t i = 0; i < Length(); ++i)
    text_[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[i])));
}

void Stringy::ToLower() {
  for (std::uint32_t i = 0; i < Length(); ++i)
    text_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[i])));
}

// Null and "" are equal here and sort before any other text.
int Stringy::Compare(const Stringy& other) const {
  bool emptyHere = size_ < 2, emptyThere = other.size_ < 2;
  if (emptyHere || emptyThere) return emptyHere == emptyThere ? 0 : emptyHere ? -1 : 1;
  return std::strcmp(text_, other.text_);
}

// Here null sorts before "", whereas Compare treats the two as equal.
int Stringy::CompareIgnoringCase(const Stringy& other) const {
  if (!text_ || !other.text_) return text_ ? 1 : other.text_ ? -1 : 0;
  return UTextCompareIgnoringCase(Text(), other.Text());
}

// Both must hold text: two null strings give false, although CompareIgnoringCase returns 0 for
// them.
bool Stringy::EqualsIgnoringCase(const Stringy& other) const {
  return text_ && other.text_ && UTextEqualsIgnoringCase(Text(), other.Text());
}

// Adds to `pieces` without clearing it and returns the number added. Splitting "a,,b," at ','
// gives four pieces, "a", "", "b" and ""; with a maxCount of 2 only the first two are added and
// the rest of the text is dropped.
int Stringy::Split(const char* text, char delimiter, std::vector<Stringy>& pieces, int maxCount, bool trimEach) {
  if (!text || !*text || maxCount <= 0) return 0;
  int count = 0;
  const char* p = text;
  for (;;) {
    // For a NUL delimiter strchr would find the terminator, and the next piece would start past
    // the end of the text. Skipping the search makes the whole text one piece.
    const char* end = delimiter ? std::strchr(p, delimiter) : nullptr;
    const char* stop = end ? end : p + std::strlen(p);
    Stringy piece = FromBytes(p, static_cast<std::size_t>(stop - p));
    if (trimEach) piece.Trim();
    pieces.push_back(piece);
    if (++count == maxCount || !end) return count;
    p = end + 1;
  }
}
