// Lookups in two tables of 26 x 26 entries, one per pair of letters, built at compile time.
// Each table is its names laid end to end and, per pair, where the name starts and how long
// it is: numbers rather than pointers, so the tables need no relocation when the program loads.
#include "data/system/country_language_names.h"

#include <array>
#include <cstdint>

#include "data/system/locale_name_tables.h"

namespace {

using LocaleNameTables::CodeName;

template <std::size_t TextSize>
struct PairTable {
  std::array<char, TextSize> text{};
  std::array<std::uint16_t, 26 * 26> begin{};
  std::array<std::uint8_t, 26 * 26> length{};  // 0: the pair has no name
};

constexpr int LetterIndex(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

template <std::size_t N>
constexpr std::size_t TextSize(const CodeName (&entries)[N]) {
  std::size_t size = 0;
  for (const auto& entry : entries) size += entry.name.size();
  return size;
}

template <std::size_t Size, std::size_t N>
constexpr PairTable<Size> BuildTable(const CodeName (&entries)[N]) {
  PairTable<Size> table{};
  std::size_t at = 0;
  for (const auto& entry : entries) {
    const auto pair = static_cast<std::size_t>(LetterIndex(entry.code[0]) * 26 + LetterIndex(entry.code[1]));
    if (entry.name.size() > 255 || at + entry.name.size() > 65535) throw "a name does not fit the table";
    table.begin[pair] = static_cast<std::uint16_t>(at);
    table.length[pair] = static_cast<std::uint8_t>(entry.name.size());
    for (const char c : entry.name) table.text[at++] = c;
  }
  return table;
}

constexpr auto kCountryTable = BuildTable<TextSize(LocaleNameTables::kCountries)>(LocaleNameTables::kCountries);
constexpr auto kLanguageTable = BuildTable<TextSize(LocaleNameTables::kLanguages)>(LocaleNameTables::kLanguages);

template <std::size_t Size>
UText Lookup(const PairTable<Size>& table, UText code) {
  if (code.IsEmpty()) return code;
  if (code.Length() < 2) return UText();
  const int first = LetterIndex(code.begin[0]), second = LetterIndex(code.begin[1]);
  if (first < 0 || second < 0) return UText();
  const auto pair = static_cast<std::size_t>(first * 26 + second);
  if (!table.length[pair]) return code;
  return UText(table.text.data() + table.begin[pair], table.length[pair]);
}

}  // namespace

UText CountryNameForCode(UText code) { return Lookup(kCountryTable, code); }
UText LanguageNameForCode(UText code) { return Lookup(kLanguageTable, code); }
