// Folder sizes over real trees: files directly in a folder, whole trees, links to files and
// folders, dangling links, names that are not text and link cycles.
#include "data/system/folder_sizes.h"

#include <gtest/gtest.h>

#include "data/system/tests/scratch_tree.h"

namespace {
FileLocation L(const std::string& path) { return FileLocation(path); }
}  // namespace

TEST(FolderContentSize, CountsRegularFilesDirectlyInTheFolder) {
  ScratchTree tree;
  EXPECT_EQ(FolderContentSize(L(tree.At("missing"))), 0u);
  tree.Folder("only/sub1");
  tree.Write("only/sub2/deep", std::string(100, 'x'));
  EXPECT_EQ(FolderContentSize(L(tree.At("only"))), 0u);

  tree.Write("f/a", std::string(10, 'a'));
  tree.Write("f/.hidden", std::string(5, 'h'));
  tree.Write("f/sub/b", std::string(1000, 'b'));
  tree.Write("outside", std::string(7, 'o'));
  tree.Link("f/to-file", tree.At("outside"));
  tree.Link("f/to-folder", tree.At("f/sub"));
  tree.Link("f/dangling", tree.At("nowhere"));
  tree.Write("f/name-\xff\xfe", std::string(3, 'n'));
  EXPECT_EQ(FolderContentSize(L(tree.At("f"))), 10u + 5u + 7u + 3u);
}

TEST(FolderSizeRecursive, FollowsLinksAndCountsEachFolderOnce) {
  ScratchTree tree;
  EXPECT_EQ(FolderSizeRecursive(FileLocation()), 0u);
  EXPECT_EQ(FolderSizeRecursive(L(tree.At("missing"))), 0u);

  tree.Write("t/a", std::string(10, 'a'));
  tree.Write("t/sub/b", std::string(100, 'b'));
  tree.Write("t/sub/deeper/c", std::string(1000, 'c'));
  tree.Write("elsewhere/d", std::string(10000, 'd'));
  tree.Write("target-file", std::string(7, 'e'));
  tree.Link("t/to-file", tree.At("target-file"));
  tree.Link("t/to-elsewhere", tree.At("elsewhere"));
  tree.Link("t/dangling", tree.At("nowhere"));
  EXPECT_EQ(FolderSizeRecursive(L(tree.At("t"))), 10u + 100u + 1000u + 10000u + 7u);

  // A link back up the tree and a second link to a counted folder add nothing.
  tree.Link("t/sub/deeper/up", tree.At("t"));
  tree.Link("t/sub/again", "deeper");
  tree.Link("t/also-elsewhere", tree.At("elsewhere"));
  EXPECT_EQ(FolderSizeRecursive(L(tree.At("t"))), 10u + 100u + 1000u + 10000u + 7u);

  // A folder that is itself a link is walked as the folder it names.
  tree.Link("link-to-t", tree.At("t"));
  EXPECT_EQ(FolderSizeRecursive(L(tree.At("link-to-t"))), 10u + 100u + 1000u + 10000u + 7u);
}
