// The streaming substring search: matches inside one piece and across two or three pieces,
// carries through pieces shorter than the pattern, long patterns with capped shifts, and
// agreement with plain substring search for every split of small texts and random splits of
// longer ones, and patterns of several KiB fed one byte at a time.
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

// Texts over few letters, where prefixes of the pattern recur and the carry has to fall back.
TEST(HorspoolSearch, AgreesWithPlainSearchForRandomSplitsOfLongerTexts) {
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    const int letters = 2 + static_cast<int>(random() % 2);
    const std::size_t textLength = 1 + random() % 200, patternLength = 1 + random() % 24;
    std::string text, pattern;
    for (std::size_t i = 0; i < textLength; ++i) text += static_cast<char>('a' + random() % letters);
    if (round % 2 && patternLength <= textLength) {
      // A piece of the text with one letter perhaps changed: found often, but not always.
      pattern = text.substr(random() % (textLength - patternLength + 1), patternLength);
      pattern[random() % patternLength] = static_cast<char>('a' + random() % letters);
    } else {
      for (std::size_t i = 0; i < patternLength; ++i) pattern += static_cast<char>('a' + random() % letters);
    }
    const std::size_t longest = 1 + random() % (round % 3 == 0 ? 1 : 2 * patternLength);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < textLength;) {
      const std::size_t n = random() % (longest + 1);  // empty pieces too
      pieces.push_back(text.substr(at, n));
      at += n;
    }
    ASSERT_EQ(Found(pattern, pieces), text.find(pattern) != std::string::npos) << pattern << " in " << text;
  }
}

TEST(HorspoolSearch, PatternsOfSeveralKiBFedOneByteAtATime) {
  const auto bytes = [](const std::string& text) {
    std::vector<std::string> pieces;
    for (char c : text) pieces.emplace_back(1, c);
    return pieces;
  };
  // Long runs of a prefix that keeps matching until the last byte, and a periodic pattern.
  std::string periodic;
  while (periodic.size() < 6000) periodic += "abaab";
  for (const std::string& pattern : {std::string(4095, 'a') + "b", periodic + "c"}) {
    std::string text(pattern.size() * 3, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = pattern[i % (pattern.size() - 1)];
    EXPECT_FALSE(Found(pattern, bytes(text))) << pattern.size();
    EXPECT_TRUE(Found(pattern, bytes(text + pattern))) << pattern.size();
    EXPECT_TRUE(Found(pattern, bytes(text.substr(0, 777) + pattern + text))) << pattern.size();
    std::string near = pattern;
    near[near.size() / 2] = 'z';
    EXPECT_FALSE(Found(pattern, bytes(text + near))) << pattern.size();
  }
}

}  // namespace
