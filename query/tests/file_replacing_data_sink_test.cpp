// The replacing sink on real files: the target changes only at End, the working file lives in
// the hinted folder, and abandoning leaves the target as it was.
#include "query/file_replacing_data_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct Folder {
  std::filesystem::path path;
  Folder() {
    char pattern[] = "/tmp/replacing_sink_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string Read(const std::string& name) const {
    std::ifstream file(path / name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

TEST(FileReplacingDataSink, TargetReplacedOnlyWhenComplete) {
  Folder folder;
  std::ofstream(folder.path / "state") << "old";
  FileReplacingDataSink sink;
  FileLocation target((folder.path / "state").string());
  sink.SetLocations(target, FileLocation(folder.path.string()));
  sink.Begin();
  sink.Receive("new ");
  EXPECT_TRUE(std::filesystem::exists(folder.path / "vantor"));
  EXPECT_EQ(folder.Read("state"), "old");
  sink.Receive("state");
  sink.End();
  EXPECT_EQ(folder.Read("state"), "new state");
  EXPECT_FALSE(std::filesystem::exists(folder.path / "vantor"));
}

TEST(FileReplacingDataSink, FileHintUsesItsFolderAndResetAbandons) {
  Folder folder;
  std::ofstream(folder.path / "state") << "old";
  {
    FileReplacingDataSink sink;
    sink.SetLocations(FileLocation((folder.path / "state").string()), FileLocation((folder.path / "state").string()));
    sink.Begin();
    sink.Receive("partial");
    EXPECT_TRUE(std::filesystem::exists(folder.path / "vantor"));
    sink.Reset();
    EXPECT_FALSE(std::filesystem::exists(folder.path / "vantor"));
    sink.Begin();
    sink.Receive("abandoned by the destructor");
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path / "vantor"));
  EXPECT_EQ(folder.Read("state"), "old");
}

}  // namespace
