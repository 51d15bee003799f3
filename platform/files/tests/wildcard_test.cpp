/*
 * Checks the matcher against a table of patterns and then under a load of many stars: `*` stands
 * for any run of characters, also none, `?` for exactly one, and the whole name must match, case
 * included.
 */
#include "platform/files/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Wildcard, Table) {
  struct {
    const char* pattern;
    const char* name;
    bool matches;
  } rows[] = {
      {"*.log", "a.log", true},   {"*.log", "a.bkg", false}, {"*.log", "x.LOG", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},       {"a?c", "abcc", false},    {"*", "anything", true},   {"*", "", true},
      {"*", "*abc", true},        {"*", "*", true},          {"*abc", "*abc", true},    {"*abc", "xxabc", true},
      {"*abc", "abcabc", true},   {"*abc", "abcab", false},  {"a*b*c", "aXbYc", true},  {"a*b*c", "acb", false},
      {"a**b", "ab", true},       {"?", "", false},          {"", "", true},            {"", "a", false},
      {"*.*", "noext", false},    {"*a*a*", "banana", true}, {"ab*ab", "ab", false},    {"*?", "", false},
  };
  for (auto& row : rows)
    EXPECT_EQ(Wildcard::Matches(UText(row.pattern), UText(row.name)), row.matches)
        << row.pattern << " vs " << row.name;
}

// Trying each placement of 40 stars over 5000 letters by plain backtracking would not finish in
// practice, so the first answer needs a matcher that limits its retries.
TEST(Wildcard, ManyStarsAgainstALongNameStillAnswer) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  std::string name(5000, 'a');
  EXPECT_FALSE(Wildcard::Matches(UText(pattern), UText(name)));
  name += 'b';
  EXPECT_TRUE(Wildcard::Matches(UText(pattern), UText(name)));
}

}  // namespace
