// ASCII case tables and the shared 256-bit character-class sets. Bytes from 0x80 up are
// never letters, digits, blanks or whitespace, so UTF-8 passes through every test unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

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
  constexpr CharacterSet() = default;

  constexpr bool Contains(unsigned char v) const { return (words_[v >> 5] >> (v & 31)) & 1u; }
  constexpr bool Contains(char v) const { return Contains(static_cast<unsigned char>(v)); }
  constexpr void Add(unsigned char v) { words_[v >> 5] |= 1u << (v & 31); }
  constexpr void AddRange(unsigned char first, unsigned char last) {
    for (unsigned v = first; v <= last; ++v) Add(static_cast<unsigned char>(v));
  }
  constexpr const std::array<std::uint32_t, 8>& Words() const { return words_; }

 private:
  std::array<std::uint32_t, 8> words_{};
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
