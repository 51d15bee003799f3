// Pruning the results of properties whose list line changed, on real files.
#include <gtest/gtest.h>

#include <string>

#include "agent/formats/property_results_pruning.h"
#include "crypto/tests/crypto_test_support.h"

using namespace CryptoTest;

namespace {

const std::string kResults =
    "1: one\r\n2m: \r\n2i: string\r\n2m: a\r\n2me: broken\r\n3e: bad\r\n4: four\r\n";

struct PruneCase {
  const char* what;
  std::string newList, currentList;
  const char* results;  // what the results file holds after; null: the merge fails, the file is as it was
};

TEST(PropertyResultsPruning, ChangedPropertiesLoseTheirResults) {
  const std::string longLine = "Q4:" + std::string(300, 'x') + "\r\n";
  const PruneCase cases[] = {
      {"new and gone properties only", "Q1:a\r\nQ2:b\r\nQ5:new\r\n", "Q0:gone\r\nQ1:a\r\nQ2:b\r\n", kResults.c_str()},
      {"a changed line drops every line of its property", "Q1:a\r\nQ2:changed\r\nQ4:d\r\n", "Q1:a\r\nQ2:b\r\nQ4:d\r\n",
       "1: one\r\n3e: bad\r\n4: four\r\n"},
      {"a changed marker counts", "Q1:a\r\nR3:c\r\n", "Q1:a\r\nQ3:c\r\n",
       "1: one\r\n2m: \r\n2i: string\r\n2m: a\r\n2me: broken\r\n4: four\r\n"},
      {"a long line counts as changed once anything differs", "Q1:z\r\n" + longLine, "Q1:a\r\n" + longLine,
       "2m: \r\n2i: string\r\n2m: a\r\n2me: broken\r\n3e: bad\r\n"},
      {"a long line counts as changed even beside gone properties only", longLine, "Q3:c\r\n" + longLine,
       "1: one\r\n2m: \r\n2i: string\r\n2m: a\r\n2me: broken\r\n3e: bad\r\n"},
      {"an empty list line fails", "Q1:a\r\n\r\nQ2:b\r\n", "Q1:b\r\nQ2:b\r\n", nullptr},
  };
  for (const auto& c : cases) {
    const TempFolder folder;
    WriteAll(folder.File("G"), c.newList);
    WriteAll(folder.File("C"), c.currentList);
    WriteAll(folder.File("R"), kResults);
    const auto merge = [&] {
      MergePropertyResultFiles(FileLocation(folder.File("G")), FileLocation(folder.File("C")),
                               FileLocation(folder.File("R")), FileLocation(folder.File("P")));
    };
    if (!c.results) {
      EXPECT_THROW(merge(), PropertyResultsMergeFailed) << c.what;
      EXPECT_EQ(ReadAll(folder.File("R")), kResults) << c.what;
      continue;
    }
    merge();
    EXPECT_EQ(ReadAll(folder.File("R")), c.results) << c.what;
    EXPECT_FALSE(std::ifstream(folder.File("P")).good()) << c.what;
  }
}

TEST(PropertyResultsPruning, MissingResultsAndLinesWithoutIds) {
  const TempFolder folder;
  WriteAll(folder.File("G"), "Q1:a\r\n");
  WriteAll(folder.File("C"), "Q1:b\r\n");
  const auto merge = [&] {
    MergePropertyResultFiles(FileLocation(folder.File("G")), FileLocation(folder.File("C")),
                             FileLocation(folder.File("R")), FileLocation(folder.File("P")));
  };
  merge();
  EXPECT_FALSE(std::ifstream(folder.File("R")).good());
  EXPECT_FALSE(std::ifstream(folder.File("P")).good());

  const std::string results = "1: a\r\nno id\r\n";
  WriteAll(folder.File("R"), results);
  EXPECT_THROW(merge(), PropertyResultsMergeFailed);
  EXPECT_EQ(ReadAll(folder.File("R")), results);
}

}  // namespace
