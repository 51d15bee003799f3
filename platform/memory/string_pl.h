// StringPL: a growable NUL-terminated byte string held through one pointer to its characters,
// with its capacity and length in a header just before them, so the handle reads as a C
// string. Empty strings share one static buffer and allocate nothing. Printf builds the
// HTTPS server's request-log lines.
#pragma once

#include <cstdint>
#include <exception>

// A position or count out of range, or a size beyond 32 bits.
class StringPLOutOfBoundsException : public std::exception {
 public:
  const char* what() const noexcept override { return "StringPLOutOfBoundsException"; }
};

class StringPL {
 public:
  StringPL();
  StringPL(const StringPL& other);
  StringPL& operator=(const StringPL& other);
  ~StringPL();

  // Null and "" give the shared empty buffer.
  static StringPL FromText(const char* text);
  // The length is `count`; the bytes are copied up to the first NUL and the rest is NULs.
  static StringPL FromBytes(const char* bytes, std::int64_t count);

  // Null assigns "".
  void Assign(const char* text);

  const char* Data() const { return chars_; }
  char* Data() { return chars_; }
  std::uint32_t Length() const { return Header()[1]; }
  std::uint32_t Capacity() const { return Header()[0]; }
  bool IsEmpty() const { return Length() == 0; }
  bool UsesSharedEmptyBuffer() const;
  // Sets the length word after characters were written into the capacity; the length
  // must leave room for the terminator.
  void SetLength(std::uint32_t count);
  // Length 0; the block stays.
  void Clear();
  char CharAt(std::int64_t position) const;

  void AppendText(const char* text);
  void AppendBytes(const char* bytes, std::uint32_t count);
  static StringPL Concat(const StringPL& string, const char* text);

  StringPL Mid(std::int64_t position, std::int64_t count) const;
  StringPL Mid(std::int64_t position) const;
  StringPL Left(std::int64_t count) const;
  StringPL Right(std::int64_t count) const;

  // Positions, or -1 when not found.
  std::int64_t Find(const char* text, std::int64_t start) const;
  bool Contains(const char* text) const { return Find(text, 0) != -1; }
  std::int64_t FindIgnoringCase(const char* text, std::int64_t start) const;
  bool ContainsIgnoringCase(const char* text) const { return FindIgnoringCase(text, 0) != -1; }
  std::int64_t FindChar(char c, std::int64_t start) const;
  bool ContainsChar(char c) const { return FindChar(c, 0) != -1; }
  // Backwards from position Length() - 1 - skip.
  std::int64_t ReverseFindChar(char c, std::int64_t skip) const;

  void ToUpper();
  void ToLower();
  void ReplaceAll(const char* oldText, const char* newText);
  void ReplaceAllIgnoringCase(const char* oldText, const char* newText);

  int Compare(const char* text) const;
  int CompareIgnoringCase(const char* text) const;
  bool Equals(const char* text) const { return Compare(text) == 0; }
  bool EqualsIgnoringCase(const char* text) const { return CompareIgnoringCase(text) == 0; }

  // Replaces the content with the formatted text, growing the block from 64 bytes by doubling
  // until it fits with a byte to spare. The arguments must not point into this string.
  StringPL& Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  const std::uint32_t* Header() const { return reinterpret_cast<const std::uint32_t*>(chars_) - 2; }
  std::uint32_t* Header() { return reinterpret_cast<std::uint32_t*>(chars_) - 2; }
  // A block of `capacity` bytes for characters, holding `length` (the caller writes them).
  static char* Allocate(std::uint64_t capacity, std::uint32_t length);
  void ReplaceBlock(char* chars);
  void ReplaceMatches(const char* oldText, const char* newText, bool ignoringCase);

  char* chars_;
};

inline bool operator==(const StringPL& a, const StringPL& b) { return a.Compare(b.Data()) == 0; }
inline bool operator!=(const StringPL& a, const StringPL& b) { return a.Compare(b.Data()) != 0; }
inline bool operator<(const StringPL& a, const StringPL& b) { return a.Compare(b.Data()) < 0; }
inline bool operator>(const StringPL& a, const StringPL& b) { return a.Compare(b.Data()) > 0; }
inline bool operator<=(const StringPL& a, const StringPL& b) { return a.Compare(b.Data()) <= 0; }
inline bool operator>=(const StringPL& a, const StringPL& b) { return a.Compare(b.Data()) >= 0; }
inline bool operator==(const StringPL& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator!=(const StringPL& a, const char* b) { return a.Compare(b) != 0; }
inline bool operator<(const StringPL& a, const char* b) { return a.Compare(b) < 0; }
inline bool operator>(const StringPL& a, const char* b) { return a.Compare(b) > 0; }
inline bool operator<=(const StringPL& a, const char* b) { return a.Compare(b) <= 0; }
inline bool operator>=(const StringPL& a, const char* b) { return a.Compare(b) >= 0; }
inline bool operator==(const char* a, const StringPL& b) { return b.Compare(a) == 0; }
inline bool operator!=(const char* a, const StringPL& b) { return b.Compare(a) != 0; }
inline bool operator<(const char* a, const StringPL& b) { return b.Compare(a) > 0; }
inline bool operator>(const char* a, const StringPL& b) { return b.Compare(a) < 0; }
inline bool operator<=(const char* a, const StringPL& b) { return b.Compare(a) >= 0; }
inline bool operator>=(const char* a, const StringPL& b) { return b.Compare(a) <= 0; }
