/*
 * Parses a census text into a map from slot name to filled or not, then holds that map against
 * QueryToolLeftOutSlots in both directions.
 */
#include "tools/evalq/tests/slot_census_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "tools/evalq/tool_startup.h"

std::map<std::string, bool> ReadSlotCensus(const std::string& text) {
  std::map<std::string, bool> slots;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splitting at the last blank lets a name contain blanks: "a b filled" gives "a b" and true.
    const std::size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    slots[line.substr(0, blank)] = line.substr(blank + 1) == "filled";
  }
  return slots;
}

void ExpectOnlyTheLeftOutEmpty(const std::map<std::string, bool>& census, const std::string& mode) {
  // The first loop would pass on an empty map, so a census cut short has to fail here.
  ASSERT_GT(census.size(), 30u) << mode;
  const std::vector<std::string>& leftOut = QueryToolLeftOutSlots();
  for (const auto& [name, filled] : census) {
    if (filled) continue;
    EXPECT_NE(std::find(leftOut.begin(), leftOut.end(), name), leftOut.end()) << mode << ": " << name << " is empty";
  }
  for (const std::string& name : leftOut) {
    const auto found = census.find(name);
    // Stops the function before `found` is dereferenced at the end.
    ASSERT_NE(found, census.end()) << mode << ": " << name << " is not counted";
    EXPECT_FALSE(found->second) << mode << ": " << name << " is filled, yet listed as left out";
  }
}

