// ASCII case tables and the shared 256-bit character-class sets. Bytes from 0x80 up are
// never letters, digits, blanks or whitespace, so UTF-8 passes through every test unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace Ascii {

// 'A'-'Z' -> 'a'-'z' (LoweringTable) and 'a'-'z' -> 'A'-'Z' (RaisingTable); all else unchanged.
extern const std::array<unsigned char, 256> LoweringTable;
extern const std::array<unsigned char, 256> RaisingTable;

constexpr unsigned char ToLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
constexpr unsigned char ToUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

}  // namespace Ascii

// A set of byte values: bit (v mod 32) of word (v div 32).
class CharacterSet {
 public:
  using WordArray = std::array<std::uint32_t, 8>;

  constexpr CharacterSet() = default;

  constexpr bool Contains(unsigned char v) const { return (words_[v >> 5] >> (v & 31)) & 1u; }
  constexpr bool Contains(char v) const { return Contains(static_cast<unsigned char>(v)); }
  // Every byte of the range is a member (an empty range: true); some byte is (empty: false).
  constexpr bool ContainsAll(std::string_view bytes) const {
    for (char c : bytes)
      if (!Contains(c)) return false;
    return true;
  }
  constexpr bool ContainsAny(std::string_view bytes) const {
    for (char c : bytes)
      if (Contains(c)) return true;
    return false;
  }
  constexpr void Add(unsigned char v) { words_[v >> 5] |= 1u << (v & 31); }
  constexpr void AddRange(unsigned char first, unsigned char last) {
    for (unsigned v = first; v <= last; ++v) Add(static_cast<unsigned char>(v));
  }
  constexpr const WordArray& Words() const { return words_; }

  // All members, none, the complement: in place.
  constexpr void Fill() { words_.fill(~0u); }
  constexpr void Clear() { words_.fill(0u); }
  constexpr void Invert() {
    for (std::uint32_t& w : words_) w = ~w;
  }

  // In place: this AND, OR, XOR other; this AND NOT other (Subtract); other AND NOT this
  // (SubtractFrom).
  constexpr CharacterSet& operator&=(const CharacterSet& other) {
    return Combine(other, [](auto a, auto b) { return a & b; });
  }
  constexpr CharacterSet& operator|=(const CharacterSet& other) {
    return Combine(other, [](auto a, auto b) { return a | b; });
  }
  constexpr CharacterSet& operator^=(const CharacterSet& other) {
    return Combine(other, [](auto a, auto b) { return a ^ b; });
  }
  constexpr CharacterSet& Subtract(const CharacterSet& other) {
    return Combine(other, [](auto a, auto b) { return a & ~b; });
  }
  constexpr CharacterSet& SubtractFrom(const CharacterSet& other) {
    return Combine(other, [](auto a, auto b) { return b & ~a; });
  }

  // New sets: AND, OR, XOR, this AND NOT other, the complement.
  friend constexpr CharacterSet operator&(CharacterSet a, const CharacterSet& b) { return a &= b; }
  friend constexpr CharacterSet operator|(CharacterSet a, const CharacterSet& b) { return a |= b; }
  friend constexpr CharacterSet operator^(CharacterSet a, const CharacterSet& b) { return a ^= b; }
  constexpr CharacterSet Without(const CharacterSet& other) const {
    CharacterSet result = *this;
    return result.Subtract(other);
  }
  constexpr CharacterSet Complement() const {
    CharacterSet result = *this;
    result.Invert();
    return result;
  }

  friend constexpr bool operator==(const CharacterSet& a, const CharacterSet& b) { return a.words_ == b.words_; }
  // No member outside `other`.
  constexpr bool IsSubsetOf(const CharacterSet& other) const { return Without(other) == CharacterSet(); }

  // The sets of all 256 bytes and of none.
  static const CharacterSet& All() {
    static constexpr CharacterSet set = CharacterSet().Complement();
    return set;
  }
  static const CharacterSet& None() {
    static constexpr CharacterSet set;
    return set;
  }

 private:
  template <typename Operation>
  constexpr CharacterSet& Combine(const CharacterSet& other, Operation operation) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] = operation(words_[i], other.words_[i]);
    return *this;
  }

  WordArray words_{};
};

const CharacterSet& ControlCharacterSet();     // 0x00-0x1F, 0x7F
const CharacterSet& WhitespaceSet();           // TAB, LF, CR, space (not VT or FF)
const CharacterSet& BlankSet();                // TAB, space
const CharacterSet& LetterSet();               // A-Z a-z
const CharacterSet& DigitSet();                // 0-9
const CharacterSet& AlphanumericSet();         // 0-9 A-Z a-z
const CharacterSet& HexDigitSet();             // 0-9 A-F a-f
const CharacterSet& LetterOrUnderscoreSet();   // A-Z a-z _
const CharacterSet& IdentifierCharacterSet();  // 0-9 A-Z a-z _
