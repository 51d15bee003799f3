// The dictionary's index by name and the writer's grouping by section, against the rules they
// stand in for: a lookup finds what a walk over the entries in order finds (the first entry whose
// hash and name match, case ignored), and the file written holds, section by section, every key
// that a walk over all entries for each section would write, byte for byte.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/ini_dictionary.h"
#include "settings/tests/settings_test_support.h"

namespace {

// The lookup rule itself: the entries in order, the first whose hash and name match.
int WalkedEntry(const IniDictionary* dictionary, const std::string& name) {
  const std::uint32_t hash = IniDictionary::Hash(name.c_str());
  for (int i = 0; i < dictionary->count; ++i)
    if (dictionary->hashes[i] == hash && strcasecmp(dictionary->names[i].c_str(), name.c_str()) == 0) return i;
  return -1;
}

// The writing rule itself: for each section entry in order, every entry in order that has a value
// and whose name begins with the section's name and ':' (case ignored), under its header.
std::string WalkedText(const IniDictionary* dictionary) {
  std::string text;
  const auto fits = [&](int i) {
    return IniDictionary::EntryFits(dictionary->names[i], dictionary->values[i].c_str());
  };
  if (IniDictionary::SectionCount(dictionary) == 0) {
    for (int i = 0; i < dictionary->count; ++i)
      if (dictionary->hasValue[i] && fits(i))
        text += dictionary->names[i] + " = " + EncodeIniValue(dictionary->values[i].c_str()) + "\n";
    return text;
  }
  for (int s = 0; s < dictionary->count; ++s) {
    if (!dictionary->IsSection(s)) continue;
    const std::string& section = dictionary->names[s];
    bool headed = false;
    for (int i = 0; i < dictionary->count; ++i) {
      const std::string& name = dictionary->names[i];
      if (!dictionary->hasValue[i] || name.size() <= section.size() || name[section.size()] != ':' ||
          strncasecmp(name.c_str(), section.c_str(), section.size()) != 0 || !fits(i))
        continue;
      if (!headed) text += "\n[" + section + "]\n";
      headed = true;
      std::string key = name.substr(section.size() + 1);
      const std::string rest = " = " + EncodeIniValue(dictionary->values[i].c_str()) + "\n";
      if (key.size() < 30 && 30 + rest.size() <= kIniLineLimit) key.append(30 - key.size(), ' ');
      text += key + rest;
    }
  }
  return text + "\n";
}

IniDictionaryPtr LoadText(const TestFolder& folder, const std::string& text) {
  const std::string path = folder.At("/file.ini");
  WriteFileStamped(path, text);
  return IniDictionaryPtr(IniDictionary::Load(path.c_str()));
}

std::string Rendered(const IniDictionary* dictionary) {
  std::string text;
  EXPECT_TRUE(IniDictionary::Render(dictionary, text));
  return text;
}

// A name in another letter case: every other letter flipped.
std::string OtherCase(std::string name) {
  for (std::size_t i = 0; i < name.size(); i += 2)
    if (std::isalpha(static_cast<unsigned char>(name[i]))) name[i] ^= 0x20;
  return name;
}

}  // namespace

// Names many times past the index's first size, in several letter cases, with sections and keys
// whose names begin alike and bytes above 0x7F: each is found where the walk finds it, a name in
// another case changes the first entry, and a missing name is missing.
TEST(IniDictionaryIndex, ALookupFindsTheEntryAWalkInEntryOrderFinds) {
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    const std::string section = "Software\\Vantor\\S" + std::to_string(i % 700) + (i % 3 == 0 ? "\xC3\xA9" : "");
    names.push_back(section);
    names.push_back(section + ":value" + std::to_string(i / 700));
    names.push_back(section + ":value" + std::to_string(i / 700) + "x");
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = i % 5 == 0 ? OtherCase(names[i]) : names[i];
    IniDictionary::Set(dictionary.get(), name.c_str(), i % 7 == 0 ? nullptr : std::to_string(i).c_str());
  }
  std::vector<std::string> queries = names;
  for (const std::string& name : names) queries.push_back(OtherCase(name));
  for (const std::string& name : names) queries.push_back(name + "y");
  queries.push_back("");
  queries.push_back(":value0");
  for (const std::string& query : queries) {
    const int walked = WalkedEntry(dictionary.get(), query);
    EXPECT_EQ(IniDictionary::Contains(dictionary.get(), query.c_str()), walked >= 0 ? 1 : 0) << query;
    const char* value = IniDictionary::GetString(dictionary.get(), query.c_str());
    if (walked < 0 || !dictionary->hasValue[walked])
      EXPECT_EQ(value, nullptr) << query;
    else
      EXPECT_EQ(value, dictionary->values[walked].c_str()) << query;
  }
  // One entry per name, case aside, named as it was first set.
  std::vector<std::string> folded;
  for (const std::string& name : names) folded.push_back(OtherCase(OtherCase(name)));
  for (std::string& name : folded)
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::sort(folded.begin(), folded.end());
  EXPECT_EQ(dictionary->count, std::unique(folded.begin(), folded.end()) - folded.begin());
  EXPECT_EQ(dictionary->names[0], OtherCase(names[0]));
  EXPECT_EQ(dictionary->names[1], names[1]);
}

struct IndexCase {
  const char* name;
  // Each step sets the name to the value ("-" for none).
  std::vector<std::pair<const char*, const char*>> steps;
  std::vector<std::string> entries;                          // the names, in entry order
  std::vector<std::pair<const char*, const char*>> lookups;  // name, value ("-": none)
};
void PrintTo(const IndexCase& c, std::ostream* out) { *out << c.name; }

class IniDictionaryIndexCases : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IniDictionaryIndexCases, SetAndLookupKeepTheFirstEntryOfAName) {
  const IndexCase& c = GetParam();
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  for (const auto& [name, value] : c.steps)
    IniDictionary::Set(dictionary.get(), name, std::string(value) == "-" ? nullptr : value);
  EXPECT_EQ(std::vector<std::string>(dictionary->names.begin(), dictionary->names.begin() + dictionary->count),
            c.entries);
  for (const auto& [name, value] : c.lookups) {
    const char* found = IniDictionary::GetString(dictionary.get(), name);
    EXPECT_EQ(found ? std::string(found) : "-", value) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, IniDictionaryIndexCases,
    ::testing::Values(
        IndexCase{"CaseVariantsAreOneEntry", {{"Sec:KEY", "1"}, {"sec:key", "2"}, {"SEC:Key", "3"}}, {"Sec:KEY"},
                  {{"sec:KEY", "3"}, {"Sec", "-"}}},
        IndexCase{"ADeletedValueKeepsItsEntryAndIsSetAgainThere",
                  {{"S", "-"}, {"S:a", "1"}, {"S:b", "2"}, {"s:A", "-"}, {"T:a", "3"}, {"S:a", "4"}},
                  {"S", "S:a", "S:b", "T:a"},
                  {{"s:a", "4"}, {"S:B", "2"}, {"t:A", "3"}}},
        IndexCase{"ANameThatBeginsAnotherIsAnEntryOfItsOwn",
                  {{"S:k", "1"}, {"S:kk", "2"}, {"S", "-"}, {"S:", "3"}},
                  {"S:k", "S:kk", "S", "S:"},
                  {{"S:k", "1"}, {"s:KK", "2"}, {"S:", "3"}, {"S:kkk", "-"}}},
        IndexCase{"BytesAboveAsciiKeepTheirCase",
                  {{"S:\xC3\xA9", "small"}, {"S:\xC3\x89", "capital"}},
                  {"S:\xC3\xA9", "S:\xC3\x89"},
                  {{"s:\xC3\xA9", "small"}, {"S:\xC3\x89", "capital"}}}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

struct RoundTripCase {
  const char* name;
  const char* file;
  // What the writer writes of it; null: only as the walk over every entry writes it.
  const char* written;
  // A file of keys alone is written with their whole names, which read back under the empty
  // section once more.
  bool readsBackAlike = true;
};
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class IniRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// A file read and written again is written as the walk over every entry for each section writes
// it, and reads back to the same text.
TEST_P(IniRoundTrip, TheWrittenFileIsTheOneTheWalkWritesAndReadsBackAlike) {
  const RoundTripCase& c = GetParam();
  TestFolder folder;
  const IniDictionaryPtr dictionary = LoadText(folder, c.file);
  ASSERT_TRUE(dictionary);
  const std::string text = Rendered(dictionary.get());
  EXPECT_EQ(text, WalkedText(dictionary.get()));
  if (c.written) EXPECT_EQ(text, c.written);
  const IniDictionaryPtr back = LoadText(folder, text);
  EXPECT_EQ(Rendered(back.get()) == text, c.readsBackAlike) << Rendered(back.get());
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniRoundTrip,
    ::testing::Values(
        RoundTripCase{"SectionsCommentsAndBlankLines",
                      "# settings\n\n[One]\n; a note\na = 1\n\n\n[Two]\nb=2\n   # indented\n",
                      "\n[One]\na                              = 1\n\n[Two]\nb                              = 2\n\n"},
        RoundTripCase{"TheSameKeyTwiceKeepsItsFirstCaseAndLastValue", "[S]\nKey = 1\nkey = 2\n",
                      "\n[S]\nKey                            = 2\n\n"},
        RoundTripCase{"ASectionAgainTakesItsKeysUnderTheFirstHeader",
                      "[S]\na = 1\n[T]\nb = 2\n[s]\nc = 3\n[S]\na = 4\n",
                      "\n[S]\na                              = 4\nc                              = 3\n"
                      "\n[T]\nb                              = 2\n\n"},
        RoundTripCase{"CaseVariantsOfASectionAndItsKeys",
                      "[Sec]\nKey = 1\n[SEC]\nkEY = 2\nother = 3\n[sec]\nOTHER = 4\n",
                      "\n[Sec]\nKey                            = 2\nother                          = 4\n\n"},
        RoundTripCase{"AByteOrderMarkAndKeysBeforeTheFirstSection", "\xEF\xBB\xBFtop = lost\n[S]\nk = \"a b\"\n",
                      "\n[S]\nk                              = a%20b\n\n"},
        RoundTripCase{"OnlyKeysBeforeAnySection", "a = 1\nb = %22\n", ":a = 1\n:b = %22\n", false},
        RoundTripCase{"SectionsWithoutKeysAreLeftOut", "[Empty]\n[S]\nk = ''\n[AlsoEmpty]\nbad = %\n",
                      "\n[S]\nk                              = \"\"\n\n"},
        RoundTripCase{"AnEmptySectionNameTakesTheKeysBeforeAnySection", "top = 1\n[]\nk = 2\n[S]\nj = 3\n", nullptr},
        RoundTripCase{"CarriageReturnsAndEncodedBytes", "[S]\r\nk = caf\xC3\xA9 %25\r\nlong = \t x \r\n", nullptr},
        RoundTripCase{"ALongKeyGoesWithoutPadding",
                      "[S]\nabcdefghijklmnopqrstuvwxyz0123456789 = 1\nshort = 2\n", nullptr}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// Thousands of sections whose keys were set at every moment of the file's life (keys of early
// sections after later sections, headers again in other letter cases, deleted keys, keys of no
// section): the writer writes what the walk over every entry writes.
TEST(IniRoundTrip, AFileOfManySectionsSetInAnyOrderIsWrittenAsTheWalkWritesIt) {
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  for (int round = 0; round < 3; ++round) {
    for (int s = 0; s < 2000; ++s) {
      const int section = (s * 7919 + round * 13) % 2000;
      std::string name = "Software\\Vantor\\Settings\\Client\\_Setting_" + std::to_string(section);
      if (round == 1 && section % 4 == 0) name = OtherCase(name);
      if (round == 0) IniDictionary::Set(dictionary.get(), name.c_str(), nullptr);
      const std::string key = name + (round == 0 ? ":value" : round == 1 ? ":other" : ":effective date");
      IniDictionary::Set(dictionary.get(), key.c_str(),
                         section % 9 == round ? nullptr : ("v" + std::to_string(round * 10000 + section)).c_str());
    }
  }
  IniDictionary::Set(dictionary.get(), "Software\\Vantor\\Settings\\Client\\_Nowhere:value", "no section");
  IniDictionary::Set(dictionary.get(), ":top", "before any section");
  const std::string text = Rendered(dictionary.get());
  EXPECT_EQ(text, WalkedText(dictionary.get()));
  EXPECT_EQ(text.find("no section"), std::string::npos);
  TestFolder folder;
  EXPECT_EQ(Rendered(LoadText(folder, text).get()), text);
}
