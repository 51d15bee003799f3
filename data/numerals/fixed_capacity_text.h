// FixedCapacityText<N>: a small text value with room for N bytes inside itself, the result type
// of the numeral, version and floating-point formatters; it never allocates and is always
// followed by two zero bytes, so it also reads as a terminated 8-bit or 16-bit string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "data/numerals/numeral_errors.h"
#include "platform/text_range.h"

template <std::size_t N>
class FixedCapacityText {
 public:
  static constexpr std::size_t Capacity = N;

  FixedCapacityText() = default;
  explicit FixedCapacityText(UText text) { Append(text); }

  std::size_t Length() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  const char* Data() const { return storage_; }
  const char* CString() const { return storage_; }
  UText Text() const { return UText(storage_, length_); }
  std::string ToStdString() const { return std::string(storage_, length_); }
  operator UText() const { return Text(); }

  void Append(char c) {
    if (length_ >= N) throw ConstDataCapacityExceeded();
    storage_[length_++] = c;
  }
  void Append(UText text) {
    if (text.Length() > N - length_) throw ConstDataCapacityExceeded();
    if (!text.IsEmpty()) std::memcpy(storage_ + length_, text.begin, text.Length());
    length_ += static_cast<std::uint32_t>(text.Length());
  }
  void Clear() {
    length_ = 0;
    storage_[0] = 0;
  }
  // Drops bytes from the end down to `length` (no effect when already shorter).
  void Truncate(std::size_t length) {
    if (length >= length_) return;
    std::memset(storage_ + length, 0, length_ - length);
    length_ = static_cast<std::uint32_t>(length);
  }

  friend bool operator==(const FixedCapacityText& a, UText b) { return UTextEquals(a.Text(), b); }

 private:
  std::uint32_t length_ = 0;
  char storage_[N + 2] = {};
};
