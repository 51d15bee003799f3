// Lookups in two tables of 26 x 26 entries, one per pair of letters, built at compile time.
#include "data/system/country_language_names.h"

#include <array>

#include "data/system/locale_name_tables.h"

namespace {

using PairTable = std::array<std::string_view, 26 * 26>;

constexpr int LetterIndex(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

template <std::size_t N>
constexpr PairTable BuildTable(const LocaleNameTables::CodeName (&entries)[N]) {
  PairTable table{};
  for (const auto& entry : entries) table[LetterIndex(entry.code[0]) * 26 + LetterIndex(entry.code[1])] = entry.name;
  return table;
}

constexpr PairTable kCountryTable = BuildTable(LocaleNameTables::kCountries);
constexpr PairTable kLanguageTable = BuildTable(LocaleNameTables::kLanguages);

UText Lookup(const PairTable& table, UText code) {
  if (code.IsEmpty()) return code;
  if (code.Length() < 2) return UText();
  const int first = LetterIndex(code.begin[0]), second = LetterIndex(code.begin[1]);
  if (first < 0 || second < 0) return UText();
  std::string_view name = table[static_cast<std::size_t>(first * 26 + second)];
  return name.empty() ? code : UText(name);
}

}  // namespace

UText CountryNameForCode(UText code) { return Lookup(kCountryTable, code); }
UText LanguageNameForCode(UText code) { return Lookup(kLanguageTable, code); }
