// The streaming substring search: matches inside one piece and across two or three pieces,
// carries through pieces shorter than the pattern, long patterns with capped shifts, and
// agreement with plain substring search for every split of small texts.
#include "relevance/datetime/horspool_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

bool Found(const std::string& pattern, const std::vector<std::string>& pieces) {
  HorspoolPattern p;
  p.Build(UText(pattern));
  HorspoolSearch search(p);
  for (const std::string& piece : pieces) {
    if (search.SearchRange(UText(piece))) return true;
  }
  return false;
}

TEST(HorspoolSearch, MatchesAcrossPieces) {
  struct Case {
    std::string pattern;
    std::vector<std::string> pieces;
    bool found;
  } cases[] = {
      {"aab", {"xaa", "ab"}, true},       {"aab", {"xaa", "b"}, true},     {"aab", {"xab", "ab"}, false},
      {"aab", {"aa", "a", "c"}, false},   {"bcd", {"ab", "c", "d"}, true}, {"abc", {"zzabczz"}, true},
      {"abc", {"a", "", "b", "c"}, true}, {"abab", {"aba", "bab"}, true},  {"abc", {"ab", "ab", "d"}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& p : c.pieces) shown += "[" + p + "]";
    EXPECT_EQ(Found(c.pattern, c.pieces), c.found) << c.pattern << " in " << shown;
  }
}

// Every split of the text into pieces (by a bit mask of cut points) agrees with find.
TEST(HorspoolSearch, AgreesWithPlainSearchForEverySplit) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string text, pattern;
    const int textLength = 1 + static_cast<int>(random() % 9);
    const int patternLength = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < textLength; ++i) text += static_cast<char>('a' + random() % 2);
    for (int i = 0; i < patternLength; ++i) pattern += static_cast<char>('a' + random() % 2);
    const bool expected = text.find(pattern) != std::string::npos;
    for (unsigned mask = 0; mask < (1u << (textLength - 1)); ++mask) {
      std::vector<std::string> pieces(1);
      for (int i = 0; i < textLength; ++i) {
        pieces.back() += text[static_cast<std::size_t>(i)];
        if (i + 1 < textLength && (mask >> i & 1)) pieces.emplace_back();
      }
      ASSERT_EQ(Found(pattern, pieces), expected) << pattern << " in " << text << " split " << mask;
    }
  }
}

TEST(HorspoolSearch, LongPatternUsesCappedShiftsAndIsFoundInAnySplit) {
  std::string pattern;
  for (int i = 0; i < 300; ++i) pattern += static_cast<char>('a' + (i * 7) % 26);
  HorspoolPattern p;
  p.Build(UText(pattern));
  for (int b = 0; b < 256; ++b) EXPECT_LE(p.Shift(static_cast<unsigned char>(b)), 255);
  EXPECT_EQ(p.Shift('#'), 255);
  const std::string text = std::string(500, '#') + pattern + std::string(100, '#');
  for (std::size_t cut : {std::size_t{1}, std::size_t{37}, std::size_t{254}, std::size_t{255}, std::size_t{640}}) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += cut) pieces.push_back(text.substr(at, cut));
    EXPECT_TRUE(Found(pattern, pieces)) << cut;
    std::string broken = text;
    broken[500 + 150] = '#';
    pieces.clear();
    for (std::size_t at = 0; at < broken.size(); at += cut) pieces.push_back(broken.substr(at, cut));
    EXPECT_FALSE(Found(pattern, pieces)) << cut;
  }
}

}  // namespace
