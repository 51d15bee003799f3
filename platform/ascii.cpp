// The ASCII case tables and the character-class sets, built once.
#include "platform/ascii.h"

namespace {

constexpr std::array<unsigned char, 256> MakeTable(bool lower) {
  std::array<unsigned char, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    auto c = static_cast<unsigned char>(v);
    table[v] = lower ? Ascii::ToLower(c) : Ascii::ToUpper(c);
  }
  return table;
}

constexpr CharacterSet MakeSet(std::initializer_list<std::pair<unsigned char, unsigned char>> ranges) {
  CharacterSet set;
  for (auto [first, last] : ranges) set.AddRange(first, last);
  return set;
}

}  // namespace

namespace Ascii {
const std::array<unsigned char, 256> LoweringTable = MakeTable(true);
const std::array<unsigned char, 256> RaisingTable = MakeTable(false);
}  // namespace Ascii

// constexpr construction makes the sets constant data: no start-up order to worry about.
const CharacterSet& ControlCharacterSet() {
  static constexpr CharacterSet set = MakeSet({{0x00, 0x1F}, {0x7F, 0x7F}});
  return set;
}
const CharacterSet& WhitespaceSet() {
  static constexpr CharacterSet set = MakeSet({{'\t', '\n'}, {'\r', '\r'}, {' ', ' '}});
  return set;
}
const CharacterSet& BlankSet() {
  static constexpr CharacterSet set = MakeSet({{'\t', '\t'}, {' ', ' '}});
  return set;
}
const CharacterSet& LetterSet() {
  static constexpr CharacterSet set = MakeSet({{'A', 'Z'}, {'a', 'z'}});
  return set;
}
const CharacterSet& DigitSet() {
  static constexpr CharacterSet set = MakeSet({{'0', '9'}});
  return set;
}
const CharacterSet& AlphanumericSet() {
  static constexpr CharacterSet set = MakeSet({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}});
  return set;
}
const CharacterSet& HexDigitSet() {
  static constexpr CharacterSet set = MakeSet({{'0', '9'}, {'A', 'F'}, {'a', 'f'}});
  return set;
}
const CharacterSet& LetterOrUnderscoreSet() {
  static constexpr CharacterSet set = MakeSet({{'A', 'Z'}, {'a', 'z'}, {'_', '_'}});
  return set;
}
const CharacterSet& IdentifierCharacterSet() {
  static constexpr CharacterSet set = MakeSet({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'_', '_'}});
  return set;
}
