// Stringy: a NUL-terminated byte string that keeps texts of up to 128 bytes (terminator
// included) inside itself and moves longer ones to the heap; for building the C strings of
// system calls and messages (/proc paths, host names, decimal numbers) with the classic
// operations. A Stringy is the null string, an empty text, or a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// A length plus its terminator does not fit 32 bits.
struct StringyLengthTooLong : DebuggableException {};

class Stringy {
 public:
  static constexpr std::uint32_t InlineCapacity = 128;

  Stringy() = default;
  // As Assign.
  Stringy(const char* text) { Assign(text); }
  Stringy(const Stringy& other);
  Stringy& operator=(const Stringy& other) {
    CopyFrom(other);
    return *this;
  }
  ~Stringy() { Release(); }

  // Length 0 gives the null string; StringyLengthTooLong when length + 1 overflows 32 bits.
  static Stringy FromBytes(const char* bytes, std::size_t length);
  static Stringy FromUText(UText text);

  // The null string.
  void Clear();
  // Null gives the null string, "" the empty text.
  void Assign(const char* text);
  // As Assign; nothing when `text` is this string's own text.
  void AssignText(const char* text);
  void AssignDecimal(std::uint32_t value);
  void AssignDecimal64(std::uint64_t value);
  // A source that is null or empty gives the null string.
  void CopyFrom(const Stringy& other);

  void Append(const Stringy& other);
  void AppendText(const char* text);
  void AppendChar(char c);
  void AppendRange(UText range);
  static Stringy Concat(const Stringy& a, const Stringy& b);
  static Stringy ConcatChar(const Stringy& a, char c);

  // The text, or null for the null string.
  const char* CString() const { return text_; }
  // Bytes including the terminator; 0 for the null string.
  std::uint32_t Size() const { return size_; }
  std::uint32_t Length() const { return size_ ? size_ - 1 : 0; }
  bool IsNull() const { return text_ == nullptr; }
  UText Text() const { return UText(text_, Length()); }

  // The byte at `index` (the terminator at Length()); 0 beyond.
  char CharAt(std::uint32_t index) const;
  int Find(char c) const;
  int ReverseFind(char c) const;
  bool Contains(const char* text) const;
  bool StartsWith(const char* prefix) const;
  bool StartsWithIgnoringCase(const char* prefix) const;
  bool StartsWithIgnoringCase(const Stringy& prefix) const;

  // Negative positions and counts count as 0; results are clamped to the text.
  Stringy Mid(int start, int count) const;
  Stringy Mid(int start) const;
  Stringy Left(int count) const;
  Stringy Right(int count) const;
  // The trimmed text after the last `c`; the null string when there is none.
  Stringy AfterLast(char c) const;

  // Removes tab, line feed, carriage return and space; a text of nothing else becomes null.
  void TrimLeft();
  void Trim();
  int ReplaceChar(char from, char to);
  void ToUpper();
  void ToLower();

  // Null and empty are equal and below every text; texts compare as C strings.
  int Compare(const Stringy& other) const;
  // ASCII case folded, shorter first; null below everything else, two nulls equal.
  int CompareIgnoringCase(const Stringy& other) const;
  // False whenever either side is null.
  bool EqualsIgnoringCase(const Stringy& other) const;

  // Appends the pieces between delimiters (empty ones as null strings) to `pieces`, at most
  // `maxCount` of them; returns how many were appended.
  static int Split(const char* text, char delimiter, std::vector<Stringy>& pieces, int maxCount, bool trimEach);

 private:
  // Makes the text the bytes of `first` followed by those of `second`, then a NUL; either
  // may lie inside the current text.
  void Store(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength);
  void Release();
  char* Storage(std::uint32_t size);

  char* text_ = nullptr;
  std::uint32_t size_ = 0;
  char inline_[InlineCapacity];
};

// The decimal text of a signed value.
Stringy IntToDecimalCString(std::int32_t value);

inline bool operator==(const Stringy& a, const Stringy& b) { return a.Compare(b) == 0; }
inline bool operator!=(const Stringy& a, const Stringy& b) { return a.Compare(b) != 0; }
inline bool operator<(const Stringy& a, const Stringy& b) { return a.Compare(b) < 0; }
inline bool operator>(const Stringy& a, const Stringy& b) { return a.Compare(b) > 0; }
inline bool operator<=(const Stringy& a, const Stringy& b) { return a.Compare(b) <= 0; }
inline bool operator>=(const Stringy& a, const Stringy& b) { return a.Compare(b) >= 0; }
inline bool operator==(const Stringy& a, const char* b) { return a.Compare(Stringy(b)) == 0; }
inline bool operator!=(const Stringy& a, const char* b) { return a.Compare(Stringy(b)) != 0; }
inline bool operator<(const Stringy& a, const char* b) { return a.Compare(Stringy(b)) < 0; }
inline bool operator>(const Stringy& a, const char* b) { return a.Compare(Stringy(b)) > 0; }
inline bool operator<=(const Stringy& a, const char* b) { return a.Compare(Stringy(b)) <= 0; }
inline bool operator>=(const Stringy& a, const char* b) { return a.Compare(Stringy(b)) >= 0; }
inline bool operator==(const char* a, const Stringy& b) { return Stringy(a).Compare(b) == 0; }
inline bool operator!=(const char* a, const Stringy& b) { return Stringy(a).Compare(b) != 0; }
inline bool operator<(const char* a, const Stringy& b) { return Stringy(a).Compare(b) < 0; }
inline bool operator>(const char* a, const Stringy& b) { return Stringy(a).Compare(b) > 0; }
inline bool operator<=(const char* a, const Stringy& b) { return Stringy(a).Compare(b) <= 0; }
inline bool operator>=(const char* a, const Stringy& b) { return Stringy(a).Compare(b) >= 0; }
