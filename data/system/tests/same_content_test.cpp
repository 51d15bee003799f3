// Whether two files hold the same bytes, for absent, empty, equal and nearly equal files.
#include "data/system/same_content.h"

#include <gtest/gtest.h>

#include "data/system/tests/scratch_tree.h"

TEST(FilesHaveSameContent, ComparesPresenceSizeAndBytes) {
  ScratchTree tree;
  std::string big(5000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::string bigLastDiffers = big;
  bigLastDiffers.back() ^= 1;
  std::string bigFirstDiffers = big;
  bigFirstDiffers.front() ^= 1;
  tree.Write("empty1", "");
  tree.Write("empty2", "");
  tree.Write("big", big);
  tree.Write("big-copy", big);
  tree.Write("big-last", bigLastDiffers);
  tree.Write("big-first", bigFirstDiffers);
  tree.Write("short", big.substr(0, 4999));
  tree.Write("abc", "abc");
  tree.Link("link-to-big", tree.At("big"));
  tree.Folder("folder");

  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"missing1", "missing2", true},  {"empty1", "missing1", false}, {"missing1", "empty1", false},
      {"empty1", "empty2", true},      {"big", "big-copy", true},     {"big", "big-last", false},
      {"big", "big-first", false},     {"big", "short", false},       {"big", "link-to-big", true},
      {"abc", "abc", true},            {"abc", "folder", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilesHaveSameContent(FileLocation(tree.At(c.a)), FileLocation(tree.At(c.b))), c.same)
        << c.a << " / " << c.b;
  }
}
