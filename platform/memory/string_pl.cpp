// StringPL's blocks (capacity and length words, then the characters) and its operations.
// The shared empty buffer is never written, so any number of threads may hold it.
#include "platform/memory/string_pl.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// With the 8 header bytes added, the largest block is 0xFFFFFFFF bytes, which still fits 32 bits.
constexpr std::uint64_t MaxCapacity = 0xFFFFFFF7u;

// Laid out like a heap block, with capacity and length right before the characters, so Header()
// works on it unchanged. The capacity of 1 holds just the NUL, so appending even one character
// moves the string to a heap block.
struct alignas(std::uint32_t) EmptyBlock {
  std::uint32_t capacity = 1;
  std::uint32_t length = 0;
  char chars[4] = {};
};
// Writable memory, though nothing here writes it: a caller that stores a NUL at Data()[0]
// (within the capacity of 1) must not fault.
EmptyBlock sharedEmpty;

char* SharedEmpty() { return sharedEmpty.chars; }

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// The result points past the two header words, so the block must be freed from Header(), as
// ReplaceBlock does. `length` must be below `capacity`, because the terminator is written at that
// index; the characters before it are uninitialized until the caller fills them.
char* StringPL::Allocate(std::uint64_t capacity, std::uint32_t length) {
  if (capacity > MaxCapacity) throw StringPLOutOfBoundsException();
  auto* header = reinterpret_cast<std::uint32_t*>(new char[capacity + 8]);
  header[0] = static_cast<std::uint32_t>(capacity);
  header[1] = length;
  char* chars = reinterpret_cast<char*>(header + 2);
  chars[length] = 0;
  return chars;
}

// Frees the old block unless it is the shared one, so whatever is still needed from it must be
// copied before this call.
void StringPL::ReplaceBlock(char* chars) {
  if (!UsesSharedEmptyBuffer()) delete[] reinterpret_cast<char*>(Header());
  chars_ = chars;
}

StringPL::StringPL() : chars_(SharedEmpty()) {}

// Copies by the length word, so NULs inside the text are kept. The new block is sized to the text,
// without the other's unused capacity.
StringPL::StringPL(const StringPL& other) : chars_(SharedEmpty()) {
  if (std::uint32_t n = other.Length()) {
    chars_ = Allocate(std::uint64_t{n} + 1, n);
    std::memcpy(chars_, other.chars_, n);
  }
}

// Assign measures the text up to its first NUL, whereas the copy constructor goes by the length
// word.
StringPL& StringPL::operator=(const StringPL& other) {
  if (&other != this) Assign(other.chars_);
  return *this;
}

StringPL::~StringPL() { ReplaceBlock(nullptr); }

bool StringPL::UsesSharedEmptyBuffer() const { return chars_ == sharedEmpty.chars; }

StringPL StringPL::FromText(const char* text) {
  StringPL s;
  s.Assign(text);
  return s;
}

StringPL StringPL::FromBytes(const char* bytes, std::int64_t count) {
  StringPL s;
  if (!bytes) return s;
  // The first bound is tested before the addition; together they accept counts up to 0xFFFFFFF6,
  // leaving one byte for the terminator.
  if (count < 0 || count >= 0xFFFFFFFF || std::uint64_t(count) + 1 > MaxCapacity) throw StringPLOutOfBoundsException();
  if (count == 0) return s;
  std::uint32_t n = static_cast<std::uint32_t>(count);
  s.chars_ = Allocate(std::uint64_t{n} + 1, n);
  // For the five bytes a, b, NUL, c, d, two are copied and three are zeroed, and the length is
  // still 5.
  std::size_t copied = strnlen(bytes, n);
  std::memcpy(s.chars_, bytes, copied);
  std::memset(s.chars_ + copied, 0, n - copied);
  return s;
}

// The copy is finished before the old block is freed, so `text` may point into this string. If the
// allocation throws, the old content remains.
void StringPL::Assign(const char* text) {
  if (text == chars_) return;
  std::size_t n = std::strlen(OrEmpty(text));
  if (n == 0) {
    ReplaceBlock(SharedEmpty());
    return;
  }
  if (n >= MaxCapacity) throw StringPLOutOfBoundsException();
  char* chars = Allocate(n + 1, static_cast<std::uint32_t>(n));
  std::memcpy(chars, text, n);
  ReplaceBlock(chars);
}

// The shared buffer's capacity of 1 lets only a count of 0 through, and then nothing is written to
// it. Elsewhere only the length word changes: the caller places the terminator.
void StringPL::SetLength(std::uint32_t count) {
  if (count >= Capacity()) throw StringPLOutOfBoundsException();
  if (!UsesSharedEmptyBuffer()) Header()[1] = count;
}

void StringPL::Clear() {
  if (UsesSharedEmptyBuffer()) return;
  Header()[1] = 0;
  chars_[0] = 0;
}

char StringPL::CharAt(std::int64_t position) const {
  if (position < 0 || position >= Length()) throw StringPLOutOfBoundsException();
  return chars_[position];
}

// `count` is an upper limit, as copying stops at the first NUL. Returning early when there is
// nothing to add also keeps the shared buffer unwritten: with one byte or more its capacity is too
// small, so the growing branch is taken.
void StringPL::AppendBytes(const char* bytes, std::uint32_t count) {
  if (!bytes) return;
  std::uint32_t n = static_cast<std::uint32_t>(strnlen(bytes, count));
  if (n == 0) return;
  std::uint64_t length = std::uint64_t{Length()} + n;
  std::uint64_t capacity = Capacity();
  // "hello" in a block of 6 plus 3 bytes needs 9, so the capacity doubles once to 12. The doubling
  // is done in 64 bits and cannot wrap; Allocate rejects a result that is too large. `bytes` may
  // lie in the old block, which lives until ReplaceBlock.
  if (capacity < length + 1) {
    while (capacity < length + 1) capacity *= 2;
    char* chars = Allocate(capacity, static_cast<std::uint32_t>(length));
    std::memcpy(chars, chars_, Length());
    std::memcpy(chars + Length(), bytes, n);
    ReplaceBlock(chars);
  } else {
    // memmove, because `bytes` may be part of this same string and overlap the destination.
    std::memmove(chars_ + Length(), bytes, n);
    Header()[1] = static_cast<std::uint32_t>(length);
    chars_[length] = 0;
  }
}

void StringPL::AppendText(const char* text) {
  if (text) AppendBytes(text, static_cast<std::uint32_t>(std::min<std::size_t>(std::strlen(text), 0xFFFFFFFFu)));
}

StringPL StringPL::Concat(const StringPL& string, const char* text) {
  StringPL s(string);
  s.AppendText(text);
  return s;
}

// A position equal to the length is valid and gives an empty string, and a count past the end is
// cut: Mid(3, 10) of "hello" is "lo".
StringPL StringPL::Mid(std::int64_t position, std::int64_t count) const {
  if (position < 0 || count < 0 || position > Length()) throw StringPLOutOfBoundsException();
  std::int64_t n = std::min<std::int64_t>(count, Length() - position);
  StringPL s;
  if (n > 0) {
    s.chars_ = Allocate(static_cast<std::uint64_t>(n) + 1, static_cast<std::uint32_t>(n));
    std::memcpy(s.chars_, chars_ + position, static_cast<std::size_t>(n));
  }
  return s;
}

// A position past the end makes the count negative, which the other Mid answers with the
// exception.
StringPL StringPL::Mid(std::int64_t position) const { return Mid(position, std::int64_t{Length()} - position); }

StringPL StringPL::Left(std::int64_t count) const { return Mid(0, std::min<std::int64_t>(count, Length())); }

// A count above the length gives the whole string. A negative one puts the position past the end,
// so Mid throws.
StringPL StringPL::Right(std::int64_t count) const {
  if (count > Length()) return Mid(0, Length());
  return Mid(std::int64_t{Length()} - count, count);
}

// A start equal to the length is allowed and looks at the terminator, so null or "" is found
// there, as at any valid start. The search ends at the first NUL, even when the length word
// reaches further.
std::int64_t StringPL::Find(const char* text, std::int64_t start) const {
  if (start < 0) throw StringPLOutOfBoundsException();
  if (start > Length()) return -1;
  const char* at = std::strstr(chars_ + start, OrEmpty(text));
  return at ? at - chars_ : -1;
}

std::int64_t StringPL::FindIgnoringCase(const char* text, std::int64_t start) const {
  if (start < 0) throw StringPLOutOfBoundsException();
  std::size_t n = std::strlen(OrEmpty(text));
  for (std::int64_t at = start; at + static_cast<std::int64_t>(n) <= Length(); ++at)
    if (strncasecmp(chars_ + at, OrEmpty(text), n) == 0) return at;
  return -1;
}

// A negative start enters the loop on purpose, so that CharAt throws; a start past the end just
// gives -1.
std::int64_t StringPL::FindChar(char c, std::int64_t start) const {
  for (std::int64_t at = start; at < 0 || at < Length(); ++at)
    if (CharAt(at) == c) return at;
  return -1;
}

// In "hello" a skip of 2 starts at position 2. A negative skip starts at or past the length, where
// CharAt throws unless the sum is still negative.
std::int64_t StringPL::ReverseFindChar(char c, std::int64_t skip) const {
  for (std::int64_t at = std::int64_t{Length()} - 1 - skip; at >= 0; --at)
    if (CharAt(at) == c) return at;
  return -1;
}

void StringPL::ToUpper() {
  for (std::uint32_t i = 0; i < Length(); ++i)
    chars_[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(chars_[i])));
}

void StringPL::ToLower() {
  for (std::uint32_t i = 0; i < Length(); ++i)
    chars_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(chars_[i])));
}

// Scans left to right without looking again at replaced text: "aa" to "b" turns "aaa" into "ba".
// The result is built apart, so both arguments may point into this string.
void StringPL::ReplaceMatches(const char* oldText, const char* newText, bool ignoringCase) {
  std::size_t oldLength = std::strlen(OrEmpty(oldText));
  if (oldLength == 0) return;
  const char* replacement = OrEmpty(newText);
  std::size_t length = Length();
  std::string result;
  bool replaced = false;
  for (std::size_t at = 0; at < length;) {
    bool match = at + oldLength <= length && (ignoringCase ? strncasecmp(chars_ + at, oldText, oldLength) == 0
                                                          : std::memcmp(chars_ + at, oldText, oldLength) == 0);
    if (match) {
      result += replacement;
      at += oldLength;
      replaced = true;
    } else {
      result += chars_[at++];
    }
  }
  // Without a match the block stays, and pointers from Data() remain valid.
  if (!replaced) return;
  if (result.size() >= MaxCapacity) throw StringPLOutOfBoundsException();
  char* chars = result.empty() ? SharedEmpty() : Allocate(result.size() + 1, static_cast<std::uint32_t>(result.size()));
  if (!result.empty()) std::memcpy(chars, result.data(), result.size());
  ReplaceBlock(chars);
}

void StringPL::ReplaceAll(const char* oldText, const char* newText) { ReplaceMatches(oldText, newText, false); }

void StringPL::ReplaceAllIgnoringCase(const char* oldText, const char* newText) {
  ReplaceMatches(oldText, newText, true);
}

// Null compares as "". strcmp stops at the first NUL, so strings that differ only after one are
// equal, also for the comparison operators built on this.
int StringPL::Compare(const char* text) const { return std::strcmp(chars_, OrEmpty(text)); }

int StringPL::CompareIgnoringCase(const char* text) const { return strcasecmp(chars_, OrEmpty(text)); }

StringPL& StringPL::Printf(const char* format, ...) {
  std::uint64_t n = 64;
  for (;;) {
    // Growing drops the old content, which is about to be overwritten anyway. It also moves the
    // string off the shared buffer before anything is written; a block that is already larger is
    // used whole.
    if (Capacity() < n)
      ReplaceBlock(Allocate(n, 0));
    else
      n = Capacity();
    va_list arguments;
    // vsnprintf uses up the argument list, so each attempt starts it again.
    va_start(arguments, format);
    int written = std::vsnprintf(chars_, static_cast<std::size_t>(n - 1), format, arguments);
    va_end(arguments);
    // A 64-byte block is offered as 63 and accepts up to 62 characters; a result of 63 goes round
    // again with 128.
    if (written >= 0 && static_cast<std::uint64_t>(written) < n - 1) {
      chars_[written] = 0;
      Header()[1] = static_cast<std::uint32_t>(written);
      return *this;
    }
    n *= 2;
  }
}
