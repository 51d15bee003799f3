// The clear-text copy of a report: a record the chain ends stays; one it never ends (a failure
// passed through the chain) is cut back out, and a copy left with no ended record is removed.
#include "agent/formats/report_copies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "data/system/tests/scratch_tree.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CarbonCopySink, ARecordStaysOnlyWhenTheChainEndsIt) {
  const struct {
    const char* name;
    std::function<void(CarbonCopySink&)> write;
    const char* left;  // null: no file
  } cases[] = {
      {"ended", [](CarbonCopySink& copy) {
         copy.Begin();
         copy.Receive("ResultsMessageVersion: 1.4\r\n");
         copy.Receive("===\r\n");
         copy.End();
       }, "ResultsMessageVersion: 1.4\r\n===\r\n"},
      {"never ended", [](CarbonCopySink& copy) {
         copy.Begin();
         copy.Receive("ResultsMessageVersion: 1.4\r\n");
         copy.Receive("1i: string\r\n");
       }, nullptr},
      {"never begun", [](CarbonCopySink&) {}, nullptr},
      {"ended, then a record never ended", [](CarbonCopySink& copy) {
         copy.Begin();
         copy.Receive("first");
         copy.End();
         copy.Begin();
         copy.Receive("partial");
       }, "first"},
      {"begun again after a failed record", [](CarbonCopySink& copy) {
         copy.Begin();
         copy.Receive("partial");
         copy.Begin();
         copy.Receive("whole");
         copy.End();
       }, "whole"},
  };
  for (const auto& c : cases) {
    ScratchTree tree;
    const std::string path = tree.Write("000000ff_fe.txt", "an earlier report of the id\r\n");
    {
      CarbonCopySink copy(path);
      ASSERT_TRUE(copy.IsOpen()) << c.name;
      c.write(copy);
    }
    if (c.left == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << c.name;
      continue;
    }
    EXPECT_EQ(Contents(path), c.left) << c.name;
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0) << c.name;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << c.name;
  }
}

// Only the file the sink made goes: one that took its place meanwhile stays.
TEST(CarbonCopySink, AFailedCopyRemovesOnlyTheFileItMade) {
  ScratchTree tree;
  const std::string path = tree.At("00000002_fe.txt");
  {
    CarbonCopySink copy(path);
    copy.Begin();
    copy.Receive("partial");
    std::filesystem::rename(path, tree.At("moved"));
    tree.Write("00000002_fe.txt", "another writer's file");
  }
  EXPECT_EQ(Contents(path), "another writer's file");
  EXPECT_EQ(Contents(tree.At("moved")), "");
}

TEST(CarbonCopySink, ALinkInItsPlaceIsReplacedNotFollowed) {
  ScratchTree tree;
  const std::string target = tree.Write("elsewhere", "kept");
  const std::string path = tree.At("00000001_fe.txt");
  std::filesystem::create_symlink(target, path);
  {
    CarbonCopySink copy(path);
    copy.Begin();
    copy.Receive("copy");
    copy.End();
  }
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(Contents(path), "copy");
  EXPECT_EQ(Contents(target), "kept");
}

}  // namespace
