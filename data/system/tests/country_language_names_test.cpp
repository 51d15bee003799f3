// Country and language names for locale codes: case, extra bytes, bytes that are not letters,
// unknown pairs, and the tables checked against the iso-codes lists where the names agree.
#include "data/system/country_language_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "data/system/locale_name_tables.h"

namespace {

std::string S(UText text) { return text.ToStdString(); }

// The entries of an iso-codes list: each object's string members by name.
std::vector<std::map<std::string, std::string>> IsoEntries(const std::string& file) {
  std::ifstream in(file);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  std::vector<std::map<std::string, std::string>> entries;
  const std::regex member("\"(\\w+)\": \"((?:[^\"\\\\]|\\\\.)*)\"");
  for (std::size_t open = text.find('{', 1); open != std::string::npos; open = text.find('{', open + 1)) {
    std::size_t close = text.find('}', open);
    std::string object = text.substr(open, close - open);
    std::map<std::string, std::string> entry;
    for (std::sregex_iterator it(object.begin(), object.end(), member), end; it != end; ++it)
      entry[(*it)[1]] = std::regex_replace((*it)[2].str(), std::regex("\\\\\""), "\"");
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The codes of `ours` whose name is none of the names the list gives for the code.
template <std::size_t N>
std::set<std::string> Disagreements(const LocaleNameTables::CodeName (&ours)[N], const std::string& file,
                                    bool splitNames) {
  std::map<std::string, std::set<std::string>> names;
  for (auto& entry : IsoEntries(file)) {
    if (!entry.count("alpha_2")) continue;
    auto& set = names[entry["alpha_2"]];
    for (const char* key : {"name", "common_name", "official_name"}) {
      if (!entry.count(key)) continue;
      set.insert(entry[key]);
      // "Sinhala; Sinhalese": each alternative counts.
      if (splitNames) {
        std::stringstream parts(entry[key]);
        for (std::string part; std::getline(parts, part, ';');) set.insert(part.substr(part.find_first_not_of(' ')));
      }
    }
  }
  std::set<std::string> differing;
  for (const auto& entry : ours) {
    std::string code(entry.code);
    auto found = names.find(code);
    if (found == names.end() || !found->second.count(std::string(entry.name))) differing.insert(code);
  }
  return differing;
}

}  // namespace

TEST(CountryLanguageNames, LookupsIgnoreCaseAndExtraBytes) {
  for (const char* code : {"gb", "Gb", "GB", "gB"}) EXPECT_EQ(S(CountryNameForCode(UText(code))), "United Kingdom");
  EXPECT_EQ(S(LanguageNameForCode(UText("EN"))), "English");
  EXPECT_EQ(S(LanguageNameForCode(UText("en_US"))), "English");
  EXPECT_EQ(S(CountryNameForCode(UText("US"))), "United States");
  EXPECT_EQ(S(CountryNameForCode(UText("ax"))), "\xC3\x85land Islands");
  EXPECT_EQ(S(CountryNameForCode(UText("BF"))), "Burkina Faso");
  EXPECT_EQ(S(LanguageNameForCode(UText("iw"))), "Hebrew");
  EXPECT_EQ(S(CountryNameForCode(UText("CI"))), "Cote d'Ivoire");
}

TEST(CountryLanguageNames, OddInputsGiveEmptyOrTheInputBack) {
  for (const char* code : {"1A", "A1", "\xC0" "A", "A\xC0", "a", "@a", "[a", "`a", "{a"}) {
    EXPECT_TRUE(CountryNameForCode(UText(code)).IsEmpty()) << code;
    EXPECT_TRUE(LanguageNameForCode(UText(code)).IsEmpty()) << code;
  }
  const UText empty("");
  EXPECT_TRUE(CountryNameForCode(empty).IsEmpty());
  const UText zz("ZZ"), xxy("XXY"), lower("zz");
  EXPECT_EQ(CountryNameForCode(zz).begin, zz.begin);
  EXPECT_EQ(S(CountryNameForCode(zz)), "ZZ");
  EXPECT_EQ(S(CountryNameForCode(xxy)), "XXY");
  EXPECT_EQ(S(LanguageNameForCode(lower)), "zz");
  // Language codes are not country codes, and the other way round.
  EXPECT_EQ(S(LanguageNameForCode(UText("us"))), "us");
  EXPECT_EQ(S(CountryNameForCode(UText("en"))), "en");
}

TEST(CountryLanguageNames, TablesAgreeWithIsoCodesApartFromKnownChanges) {
  EXPECT_EQ(std::size(LocaleNameTables::kCountries), 240u);
  EXPECT_EQ(std::size(LocaleNameTables::kLanguages), 136u);
  const std::string folder = "/usr/share/iso-codes/json/";
  // Withdrawn codes and names changed or spelt otherwise since the tables were fixed.
  EXPECT_EQ(Disagreements(LocaleNameTables::kCountries, folder + "iso_3166-1.json", false),
            (std::set<std::string>{"AN", "CI", "CS", "CV", "GW", "LY", "MK", "PS", "RE", "SH", "SZ", "TR"}));
  EXPECT_EQ(Disagreements(LocaleNameTables::kLanguages, folder + "iso_639-2.json", true),
            (std::set<std::string>{"be", "bh", "dz", "el", "fj", "fo", "fy", "ia", "ik", "in", "iw", "ji", "jw", "km", "lo",
                                   "mo", "oc", "rm", "rn", "sg", "sh", "si", "ss", "st", "su", "te", "tn", "to",
                                   "vo"}));
  // Every table entry is found by its own code.
  for (const auto& entry : LocaleNameTables::kCountries)
    EXPECT_EQ(S(CountryNameForCode(UText(entry.code))), entry.name);
  for (const auto& entry : LocaleNameTables::kLanguages)
    EXPECT_EQ(S(LanguageNameForCode(UText(entry.code))), entry.name);
}
