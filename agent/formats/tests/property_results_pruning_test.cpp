// Pruning the results of properties whose list line changed, on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/formats/property_results_pruning.h"
#include "crypto/tests/crypto_test_support.h"
#include "platform/files/storage_locations.h"

using namespace CryptoTest;

namespace {

const std::string kResults =
    "1: one\r\n2m: \r\n2i: string\r\n2m: a\r\n2me: broken\r\n3e: bad\r\n4: four\r\n";

// The folder as the agent's storage: the results and their scratch file where the agent keeps them.
struct StoredResults {
  explicit StoredResults(const TempFolder& folder)
      : results(folder.Path() + "/__TVKData/__Global/__results"), pending(folder.Path() + "/__TVKData/__Global/__resultmp") {
    StorageLocations::SetStorageLocation(FileLocation(folder.Path()));
    std::filesystem::create_directories(folder.Path() + "/__TVKData/__Global");
  }
  void Merge(const TempFolder& folder) const {
    MergePropertyResultFiles(FileLocation(folder.File("G")), FileLocation(folder.File("C")), StoredRow::ResultsFile,
                             FileLocation(results), StoredRow::ResultsScratch, FileLocation(pending));
  }
  std::string results, pending;
};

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
    const StoredResults stored(folder);
    WriteAll(folder.File("G"), c.newList);
    WriteAll(folder.File("C"), c.currentList);
    WriteAll(stored.results, kResults);
    if (!c.results) {
      EXPECT_THROW(stored.Merge(folder), PropertyResultsMergeFailed) << c.what;
      EXPECT_EQ(ReadAll(stored.results), kResults) << c.what;
      continue;
    }
    stored.Merge(folder);
    EXPECT_EQ(ReadAll(stored.results), c.results) << c.what;
    EXPECT_FALSE(std::ifstream(stored.pending).good()) << c.what;
  }
}

TEST(PropertyResultsPruning, MissingResultsAndLinesWithoutIds) {
  const TempFolder folder;
  const StoredResults stored(folder);
  WriteAll(folder.File("G"), "Q1:a\r\n");
  WriteAll(folder.File("C"), "Q1:b\r\n");
  stored.Merge(folder);
  EXPECT_FALSE(std::ifstream(stored.results).good());
  EXPECT_FALSE(std::ifstream(stored.pending).good());

  const std::string results = "1: a\r\nno id\r\n";
  WriteAll(stored.results, results);
  EXPECT_THROW(stored.Merge(folder), PropertyResultsMergeFailed);
  EXPECT_EQ(ReadAll(stored.results), results);
}

}  // namespace
