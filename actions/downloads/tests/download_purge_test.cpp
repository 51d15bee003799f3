// The purge over real sibling download folders: which files go, in which order, how many
// bytes it reports, and the "removed" lines each touched folder gains.
#include "actions/downloads/download_purge.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "data/system/tests/scratch_tree.h"
#include "platform/files/storage_locations.h"
#include "testsupport/peer.h"

namespace {

// Three action folders beside the current job's folder "__Download/9": action 5 with two named
// copies and a content file, action 7 with one content file, and the job's own.
class Purging : public testing::Test {
 protected:
  void SetUp() override {
    StorageLocations::SetStorageLocation(FileLocation(tree.Path()));
    tree.Write("__Download/5/named/a", std::string(100, 'a'));
    tree.Write("__Download/5/named/b", std::string(50, 'b'));
    tree.Write("__Download/5/1", std::string(30, 'c'));
    tree.Write("__Download/7/1", std::string(20, 'd'));
    tree.Write("__Download/9/1", std::string(1000, 'e'));
  }
  FileLocation Job() const { return FileLocation(tree.At("__Download/9")); }
  std::string Files() const {
    return TestPeer::Run("cd '" + tree.At("__Download") + "' && find . -type f | LC_ALL=C sort");
  }
  std::string Removed(const std::string& action) const {
    return TestPeer::Run("cat '" + tree.At("__Download/" + action + "/removed") + "' 2>/dev/null");
  }

  ScratchTree tree;
};

TEST_F(Purging, NamedCopiesGoFirstUntilThereIsRoom) {
  struct Case {
    std::uint64_t need;
    std::vector<std::uint64_t> list;
    std::uint64_t missing;
    std::uint64_t purged;
    const char* removed5;
    const char* removed7;
  } cases[] = {
      {80, {5}, 0, 100, "a\n", ""},
      {100, {5}, 0, 100, "a\n", ""},
      {101, {5}, 0, 150, "a\nb\n", ""},
      {170, {5, 7}, 0, 180, "a\nb\n1\n", ""},
      {190, {5, 7}, 0, 200, "a\nb\n1\n", "1\n"},
      {500, {5, 7}, 300, 200, "a\nb\n1\n", "1\n"},
      {500, {9, 11, 12}, 500, 0, "", ""},
      {0, {5}, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    std::uint64_t purged = 0;
    EXPECT_EQ(PurgeOlderDownloads(Job(), c.list, c.need, purged), c.missing) << c.need;
    EXPECT_EQ(purged, c.purged) << c.need;
    EXPECT_EQ(Removed("5"), c.removed5) << c.need;
    EXPECT_EQ(Removed("7"), c.removed7) << c.need;
    // The job's own folder is never touched.
    EXPECT_EQ(std::filesystem::file_size(tree.At("__Download/9/1")), 1000u);
    std::filesystem::remove_all(tree.At("__Download"));
  }
}

// A second purge appends to "removed" and never deletes it, even when it is all that is left;
// links, folders and the list itself are not purged.
TEST_F(Purging, TheRemovedListGrowsAndStays) {
  tree.Link("__Download/7/link", tree.At("__Download/9/1"));
  tree.Link("__Download/7/dangling", tree.At("nowhere"));
  tree.Folder("__Download/7/sub");
  std::uint64_t purged = 0;
  EXPECT_EQ(PurgeOlderDownloads(Job(), {7}, 10, purged), 0u);
  EXPECT_EQ(PurgeOlderDownloads(Job(), {7}, 10, purged), 10u);
  EXPECT_EQ(purged, 20u);
  EXPECT_EQ(Removed("7"), "1\n");
  EXPECT_EQ(Files(), "./5/1\n./5/named/a\n./5/named/b\n./7/removed\n./9/1\n");
  EXPECT_TRUE(std::filesystem::is_symlink(tree.At("__Download/7/link")));
  EXPECT_EQ(std::filesystem::file_size(tree.At("__Download/9/1")), 1000u);

  std::filesystem::remove(tree.At("__Download/5/named/a"));
  EXPECT_EQ(PurgeOlderDownloads(Job(), {5}, 1, purged), 0u);
  EXPECT_EQ(PurgeOlderDownloads(Job(), {5}, 1, purged), 0u);
  EXPECT_EQ(Removed("5"), "b\n1\n");
}

// A file that cannot be deleted frees nothing and the purge goes on with the next one. The
// purge runs in a child process of an ordinary user (root deletes from any folder); a refusal
// is never tried again.
TEST_F(Purging, AFileThatStaysCountsNothing) {
  const auto open = std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec;
  std::filesystem::permissions(tree.Path(), open);
  std::filesystem::permissions(tree.At("__Download"), open);
  std::filesystem::permissions(tree.At("__Download/5"), std::filesystem::perms::all);
  std::filesystem::permissions(tree.At("__Download/5/named"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::uint64_t purged = 0;
    const std::uint64_t result[2] = {PurgeOlderDownloads(Job(), {5}, 40, purged), purged};
    ::_exit(::write(channel[1], result, sizeof result) == sizeof result ? 0 : 3);
  }
  ::close(channel[1]);
  std::uint64_t result[2] = {};
  const ssize_t got = ::read(channel[0], result, sizeof result);
  ::close(channel[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
  EXPECT_EQ(result[0], 10u);
  EXPECT_EQ(result[1], 30u);
  EXPECT_EQ(Removed("5"), "1\n");
  EXPECT_EQ(Files(), "./5/named/a\n./5/named/b\n./5/removed\n./7/1\n./9/1\n");
  std::filesystem::permissions(tree.At("__Download/5/named"), std::filesystem::perms::owner_all);
}

}  // namespace
