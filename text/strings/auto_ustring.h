// AutoUString<T>: the owning string of the system. Up to 64 code units live inside the object;
// a longer text lives in one heap block. Lengths, positions and capacities are in code units.
// The editing operations share one growth rule (max(64, twice the length, the new length))
// and raise std::out_of_range with fixed messages for bad positions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "text/strings/text_encodings.h"

// As a count: up to the end of the text; as a position: none.
inline constexpr std::uint32_t UTextNpos = 0xFFFFFFFFu;

template <typename T>
class CopiedUString;

template <typename T>
class AutoUString {
 public:
  using Unit = typename T::Unit;
  using Range = UTextFor<T>;
  static constexpr std::uint32_t kInlineUnits = 64;

  AutoUString() : begin_(inline_), end_(inline_) {}
  explicit AutoUString(Range text) : AutoUString() { CopyIn(text); }
  AutoUString(Range text, const T& encoding) : AutoUString(text) { encoding_ = encoding; }
  // Length `length` with unspecified contents and capacity max(64, capacityHint, length).
  AutoUString(std::uint32_t length, std::uint32_t capacityHint) : AutoUString() {
    const std::uint32_t capacity = std::max({kInlineUnits, capacityHint, length});
    if (capacity > kInlineUnits) {
      begin_ = new Unit[capacity];
      capacity_ = capacity;
    }
    end_ = begin_ + length;
  }
  static AutoUString FromUText(Range text) { return AutoUString(text); }

  AutoUString(const AutoUString& other) : AutoUString() {
    encoding_ = other.encoding_;
    CopyIn(other.AsUText());
  }
  AutoUString(AutoUString&& other) noexcept : AutoUString() { MoveFrom(other); }
  ~AutoUString() { FreeBlock(); }

  AutoUString& operator=(const AutoUString& other) { return CopyAssign(other); }
  AutoUString& operator=(AutoUString&& other) noexcept { return Assign(std::move(other)); }
  AutoUString& operator=(Range text) { return AssignUText(text); }

  // Copies through a temporary, so a source inside this very string is read before it changes.
  AutoUString& CopyAssign(const AutoUString& other) {
    if (this != &other) Assign(AutoUString(other));
    return *this;
  }
  AutoUString& AssignUText(Range text) { return Assign(AutoUString(text, encoding_)); }
  AutoUString& Assign(AutoUString&& other) noexcept {
    if (this != &other) {
      FreeBlock();
      begin_ = end_ = inline_;
      capacity_ = kInlineUnits;
      shared_ = false;
      MoveFrom(other);
    }
    return *this;
  }
  // Takes over the text of a string of another tag with the same unit (the units are kept,
  // only their meaning changes); `other` is left empty.
  template <typename Other>
  static AutoUString Retagged(AutoUString<Other>&& other) {
    static_assert(std::is_same_v<typename Other::Unit, Unit>);
    AutoUString result;
    if (other.IsInline()) {
      result.CopyIn(other.AsUText());
      other.end_ = other.begin_;
    } else {
      result.begin_ = other.begin_;
      result.end_ = other.end_;
      result.capacity_ = other.capacity_;
      other.Abandon();
    }
    return result;
  }
  // Moves the text out into a new string and leaves this one empty.
  AutoUString Take() { return AutoUString(std::move(*this)); }
  void Swap(AutoUString& other) noexcept {
    AutoUString temporary(std::move(other));
    other.Assign(std::move(*this));
    Assign(std::move(temporary));
  }
  void Reset() {
    FreeBlock();
    begin_ = end_ = inline_;
    capacity_ = kInlineUnits;
    shared_ = false;
  }

  Range AsUText() const { return Range(begin_, end_); }
  std::uint32_t Size() const { return end_ > begin_ ? static_cast<std::uint32_t>(end_ - begin_) : 0; }
  bool IsEmpty() const { return !(begin_ < end_); }
  std::uint32_t Capacity() const { return capacity_; }
  bool IsInline() const { return begin_ == inline_; }
  const T& Encoding() const { return encoding_; }
  void SetEncoding(const T& encoding) { encoding_ = encoding; }

  Unit* begin() { return begin_; }
  Unit* end() { return end_; }
  const Unit* begin() const { return begin_; }
  const Unit* end() const { return end_; }

  // Editing.

  void SetEnd(Unit* newEnd) {
    if (newEnd < begin_ || newEnd > begin_ + capacity_) throw std::out_of_range("SetEnd out of range");
    end_ = newEnd;
  }

  AutoUString& Append(Range text) {
    if (text.IsEmpty()) return *this;
    const std::uint64_t added = text.Length();
    if (Size() + added <= capacity_) {
      std::memmove(end_, text.begin, added * sizeof(Unit));
      SetEnd(end_ + added);
    } else {
      Grow(Size() + added, text);
    }
    return *this;
  }
  AutoUString& Append(Unit unit) { return Append(Range(&unit, 1)); }
  // `count` units of `text` from `position`, cut at its end; nothing from beyond its end.
  AutoUString& AppendPart(Range text, std::uint32_t position, std::uint32_t count) {
    const std::size_t length = text.Length();
    if (position >= length) return *this;
    const std::size_t available = length - position;
    const std::size_t take = count == UTextNpos ? available : std::min<std::size_t>(count, available);
    return Append(Range(text.begin + position, take));
  }
  AutoUString& operator+=(Range text) { return Append(text); }
  AutoUString& operator+=(const AutoUString& other) { return Append(other.AsUText()); }
  AutoUString& operator+=(Unit unit) { return Append(unit); }
  AutoUString& operator<<(Range text) { return Append(text); }
  AutoUString& operator<<(const AutoUString& other) { return Append(other.AsUText()); }
  AutoUString& operator<<(Unit unit) { return Append(unit); }

  // Replaces `count` units from `position` by `text`; a zero count or a range not wholly inside
  // the text changes nothing.
  void Replace(std::uint32_t position, std::uint32_t count, Range text) {
    const std::uint32_t n = Size();
    if (count == 0 || position > n || count > n - position) return;
    const std::uint32_t t = static_cast<std::uint32_t>(text.Length());
    if (count == 1 && t == 1) {
      begin_[position] = *text.begin;
      return;
    }
    const std::uint32_t m = n - count + t;
    if (m <= capacity_ && !Overlaps(text)) {
      std::memmove(begin_ + position + t, begin_ + position + count, (n - position - count) * sizeof(Unit));
      if (t) std::memcpy(begin_ + position, text.begin, t * sizeof(Unit));
      SetEnd(begin_ + m);
      return;
    }
    // Into new storage: also the safe path when the replacement lies inside this string.
    AutoUString result(0, m > capacity_ ? std::max({kInlineUnits, 2 * n, m}) : capacity_);
    result.encoding_ = encoding_;
    result.Append(Range(begin_, position)).Append(text).Append(Range(begin_ + position + count, end_));
    Assign(std::move(result));
  }

  // Removes [first, last); returns first (the end on an empty string).
  Unit* Erase(Unit* first, Unit* last) {
    if (IsEmpty()) return end_;
    if (first < begin_ || first > end_) throw std::out_of_range("erase start pointer error");
    if (last < begin_ || last > end_) throw std::out_of_range("erase end pointer error");
    if (last < first) throw std::out_of_range("erase pointer overlap error");
    if (last == end_) {
      SetEnd(first);
    } else if (first != last) {
      std::memmove(first, last, static_cast<std::size_t>(end_ - last) * sizeof(Unit));
      SetEnd(end_ - (last - first));
    }
    return first;
  }
  void EraseCount(std::uint32_t index, std::uint32_t count) {
    if (IsEmpty()) return;
    const std::uint32_t n = Size();
    if (index > n) throw std::out_of_range("erase first range error");
    if (count == UTextNpos || count > n - index) count = n - index;
    Erase(begin_ + index, begin_ + index + count);
  }

  Unit& At(std::uint32_t index) {
    if (index >= Size()) throw std::out_of_range("operator[] range error");
    return begin_[index];
  }
  const Unit& At(std::uint32_t index) const {
    if (index >= Size()) throw std::out_of_range("operator[] range error");
    return begin_[index];
  }
  Unit& operator[](std::uint32_t index) { return begin_[index]; }
  const Unit& operator[](std::uint32_t index) const { return begin_[index]; }

  friend bool operator==(const AutoUString& a, const AutoUString& b) { return a.AsUText().View() == b.AsUText().View(); }
  friend bool operator==(const AutoUString& a, Range b) { return a.AsUText().View() == b.View(); }
  // Unit by unit as unsigned values, a shorter text first on an equal prefix.
  friend bool operator<(const AutoUString& a, const AutoUString& b) { return a.AsUText().View() < b.AsUText().View(); }

 private:
  friend class CopiedUString<T>;
  template <typename>
  friend class AutoUString;

  // Storage rule: up to 64 units inline, else a heap block of exactly the length.
  void CopyIn(Range text) {
    const std::size_t length = text.Length();
    if (length > kInlineUnits) {
      begin_ = new Unit[length];
      capacity_ = static_cast<std::uint32_t>(length);
    }
    if (length) std::memcpy(begin_, text.begin, length * sizeof(Unit));
    end_ = begin_ + length;
  }

  // This string is empty and inline; `other` is left so too. One unit behind an inline text
  // is copied with it, so that a terminating zero kept there travels along.
  void MoveFrom(AutoUString& other) noexcept {
    encoding_ = other.encoding_;
    if (other.begin_ == other.inline_) {
      const std::size_t length = static_cast<std::size_t>(other.end_ - other.begin_);
      std::memcpy(inline_, other.inline_, std::min<std::size_t>(length + 1, kInlineUnits) * sizeof(Unit));
      end_ = inline_ + length;
    } else {
      begin_ = other.begin_;
      end_ = other.end_;
      capacity_ = other.capacity_;
    }
    other.begin_ = other.end_ = other.inline_;
    other.capacity_ = kInlineUnits;
    other.shared_ = false;
  }

  void FreeBlock() {
    if (begin_ != inline_ && !shared_) delete[] begin_;
  }

  // Forgets the storage without freeing it (the block belongs to a copy-on-write group).
  void Abandon() {
    begin_ = end_ = inline_;
    capacity_ = kInlineUnits;
    shared_ = false;
  }

  bool Overlaps(Range text) const { return text.begin < begin_ + capacity_ && text.end > begin_; }

  // New storage of max(64, 2n, m) units holding the current text followed by `text`.
  void Grow(std::uint64_t m, Range text) {
    const std::uint32_t n = Size();
    const std::uint64_t capacity = std::max<std::uint64_t>({kInlineUnits, 2ull * n, m});
    if (m > UTextNpos - 1) throw std::length_error("text too long");
    AutoUString grown(0, static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, UTextNpos - 1)));
    grown.encoding_ = encoding_;
    std::memcpy(grown.begin_, begin_, n * sizeof(Unit));
    std::memcpy(grown.begin_ + n, text.begin, text.Length() * sizeof(Unit));
    grown.end_ = grown.begin_ + n + text.Length();
    Assign(std::move(grown));
  }

  Unit* begin_;
  Unit* end_;
  std::uint32_t capacity_ = kInlineUnits;
  bool shared_ = false;
  [[no_unique_address]] T encoding_{};
  // Aligned for any unit, so that the bytes of a binary string can be viewed as wider units.
  alignas(8) Unit inline_[kInlineUnits] = {};
};
