// The encoding tags that every text type is parameterised by. Each names its code unit; a
// value of the tag travels with every text so that code written over a tag also works for
// IANANamedTextEncoding, whose value carries the name of a character set chosen at run time.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/text_range.h"

// Fixed tags: empty values, all equal.
template <typename UnitType>
struct FixedTextEncoding {
  using Unit = UnitType;
  friend constexpr bool operator==(FixedTextEncoding, FixedTextEncoding) { return true; }
};

struct UTF8 : FixedTextEncoding<char> {};
// 16-bit units in host byte order; texts written out under the name "UTF-16BE" are swapped.
struct UTF16 : FixedTextEncoding<char16_t> {};
// One code point per unit, host byte order.
struct UTF32 : FixedTextEncoding<char32_t> {};
// The multibyte character set of the process locale.
struct Local8Bit : FixedTextEncoding<char> {};
// Bytes without character meaning.
struct Binary8Bit : FixedTextEncoding<char> {};
struct Latin1 : FixedTextEncoding<char> {};
struct USAscii : FixedTextEncoding<char> {};

// A character set named by its IANA name of at most 48 bytes. Two values are equal when
// their canonical names are (CompareTextEncodingNames).
class IANANamedTextEncoding {
 public:
  using Unit = char;
  static constexpr std::uint32_t kMaxNameLength = 48;

  IANANamedTextEncoding() = default;
  // ConstDataCapacityExceeded when `name` is longer than 48 bytes.
  explicit IANANamedTextEncoding(UText name);
  explicit IANANamedTextEncoding(const char* name) : IANANamedTextEncoding(UText(name)) {}

  UText Name() const { return UText(name_, length_); }
  // The name followed by a NUL byte.
  const char* CName() const { return name_; }

  friend bool operator==(const IANANamedTextEncoding& a, const IANANamedTextEncoding& b);

 private:
  std::uint32_t length_ = 0;
  char name_[kMaxNameLength + 2] = {};
};

// The range type over the units of encoding T: UText for the 8-bit tags, BasicUText otherwise.
template <typename T>
using UTextFor = std::conditional_t<sizeof(typename T::Unit) == 1, UText, BasicUText<typename T::Unit>>;

// Ranges over 16- and 32-bit literals and strings.
inline UText16 AsUText16(std::u16string_view text) { return UText16(text.data(), text.size()); }
inline UText32 AsUText32(std::u32string_view text) { return UText32(text.data(), text.size()); }
