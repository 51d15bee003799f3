// Classifying a new file list against the site "lab" and its staging folder, the download cost,
// and the staging clean-up, with digests computed by python3.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "sites/content/tests/content_test_support.h"
#include "sites/gather/site_staging.h"
#include "sites/gather/site_sync_state.h"
#include "sites/gather/tests/gather_test_support.h"
#include "sites/std_file_list.h"

namespace {

using namespace ContentTests;
using GatherTests::ListedEntry;

// Each test writes files into the site's content folder or its staging folder, builds a list of
// what the site should hold, and runs the classification or the clean-up on the two. The outcome
// is read from the missing and changed lists, the returned cost and the files then found in
// staging. Entries share one listed time in microseconds, so a local file differs in time only
// where a test sets another.
constexpr std::int64_t kListed = 1766311200ll * 1000000;

class SiteStagingTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    std::filesystem::create_directories(site->GetFolder().NativePath());
    state = std::make_unique<SiteSyncState>(*site, nullptr, DigestAlgorithmList{"sha256"});
  }
  // A file of the content folder with its modification time.
  void Local(const std::string& name, const std::string& content, std::int64_t modified) {
    const std::string path = SiteFolder() + "/" + name;
    CoreTests::WriteFile(path, content);
    // Writing stamps the file with the current time, so the times are set afterwards. Both access
    // and modification time get the value, cut to whole seconds.
    const struct timespec times[2] = {{modified / 1000000, 0}, {modified / 1000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  std::string Staged(const std::string& name) const { return site->GetFolder().NativePath() + "/" + name; }
  // A null stored list also passes false for the flag beside it. The missing and changed lists
  // belong to the fixture and describe the latest call: two calls in one test still give ten
  // missing files, not twenty.
  std::uint64_t Classify(const STDFileList& list, const STDFileList* stored) {
    return SiteStaging::ClassifyFiles(*state, list, stored, stored != nullptr, missing, changed, nullptr);
  }

  std::unique_ptr<SiteSyncState> state;
  std::vector<FileListEntry> missing, changed;
};

}  // namespace

TEST_F(SiteStagingTest, TheCostCountsUnstagedFilesUnlessNoneIsStaged) {
  const std::string block(4096, 'b');
  STDFileList list;
  for (int i = 0; i < 10; ++i) list.AddEntry(ListedEntry("m" + std::to_string(i) + ".txt", block, kListed));
  // With none of the ten files present, the cost is the largest 64-bit value instead of a count.
  EXPECT_EQ(Classify(list, nullptr), ~0ull);
  EXPECT_EQ(missing.size(), 10u);

  // Two more entries whose files are here and up to date.
  list.AddEntry(ListedEntry("z1.txt", "kept", kListed));
  list.AddEntry(ListedEntry("z2.txt", "kept", kListed));
  Local("z1.txt", "kept", kListed);
  Local("z2.txt", "kept", kListed);
  // The list is also passed as the stored one, so z1.txt and z2.txt are already known with the
  // same digest and time. With those two present the ten missing files give a finite cost.
  EXPECT_EQ(Classify(list, &list), 300u);
  EXPECT_EQ(missing.size(), 10u);
  EXPECT_TRUE(changed.empty());
  // An up-to-date file stays in the content folder and is not copied to staging.
  EXPECT_FALSE(CoreTests::Exists(Staged("z1.txt")));
}

TEST_F(SiteStagingTest, LocalFilesAreKeptStagedOrFetchedByWhatTheyHold) {
  STDFileList stored;
  // Only same.txt is in the stored list; the other cases are new to the site.
  stored.AddEntry(ListedEntry("same.txt", "same", kListed));
  STDFileList list;
  // moved.txt has the listed content but a time one hour early, so it is staged from the local
  // copy and not fetched. other.txt has the listed time and the same length of 11 bytes, so only
  // its content gives it away.
  const struct {
    const char* name;
    const char* local;  // null: no local file
    const char* listed;
    std::int64_t localTime;
    const char* outcome;  // "kept", "staged", "changed", "missing"
  } cases[] = {
      {"same.txt", "same", "same", kListed, "kept"},
      {"moved.txt", "right content", "right content", kListed - 3600000000ll, "staged"},
      {"other.txt", "old content", "new content", kListed, "changed"},
      {"new.txt", nullptr, "brand new", 0, "missing"},
  };
  for (const auto& c : cases) {
    list.AddEntry(ListedEntry(c.name, c.listed, kListed));
    if (c.local) Local(c.name, c.local, c.localTime);
  }
  Classify(list, &stored);
  auto named = [](const std::vector<FileListEntry>& v, const std::string& name) {
    for (const FileListEntry& e : v)
      if (e.name == name) return true;
    return false;
  };
  for (const auto& c : cases) {
    const std::string outcome = c.outcome;
    // The three checks together make the outcomes exclusive: a "kept" file must be absent from
    // staging and from both lists.
    EXPECT_EQ(CoreTests::Exists(Staged(c.name)), outcome == "staged") << c.name;
    EXPECT_EQ(named(changed, c.name), outcome == "changed") << c.name;
    EXPECT_EQ(named(missing, c.name), outcome == "missing") << c.name;
  }
  struct stat s {};
  ::stat(Staged("moved.txt").c_str(), &s);
  // The staged copy carries the listed time, not the earlier one of the local file it came from.
  EXPECT_EQ(s.st_mtime, kListed / 1000000);
  EXPECT_EQ(CoreTests::ReadFile(Staged("moved.txt")), "right content");
}

TEST_F(SiteStagingTest, TheCleanUpKeepsOnlyValidStagedCopies) {
  STDFileList list;
  list.AddEntry(ListedEntry("good.txt", "good", kListed));
  // The name is listed but the staged bytes differ, so being listed is not enough to survive the
  // clean-up.
  list.AddEntry(ListedEntry("stale.txt", "what the list wants", kListed));
  CoreTests::WriteFile(Staged("good.txt"), "good");
  CoreTests::WriteFile(Staged("stale.txt"), "something older");
  CoreTests::WriteFile(Staged("unlisted.txt"), "x");
  std::filesystem::create_directories(Staged("folder"));
  SiteStaging::CleanStagingFolder(*state, list, nullptr);
  EXPECT_TRUE(CoreTests::Exists(Staged("good.txt")));
  EXPECT_FALSE(CoreTests::Exists(Staged("stale.txt")));
  EXPECT_FALSE(CoreTests::Exists(Staged("unlisted.txt")));
  // The folder is not listed either, yet it stays: the clean-up removes files and leaves
  // directories.
  EXPECT_TRUE(std::filesystem::is_directory(Staged("folder")));
}
