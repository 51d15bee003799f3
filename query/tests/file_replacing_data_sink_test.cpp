// The replacing sink on real files: the target changes only at End, the working file lives in
// the hinted folder, and abandoning leaves the target as it was.
#include "query/file_replacing_data_sink.h"
#include "query/tests/test_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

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
  // The working files in the folder: "vantor" and six characters of a unique name.
  std::vector<std::filesystem::path> WorkingFiles() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 12 && name.rfind("vantor", 0) == 0) found.push_back(entry.path());
    }
    return found;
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
  EXPECT_EQ(folder.WorkingFiles().size(), 1u);
  EXPECT_EQ(folder.Read("state"), "old");
  sink.Receive("state");
  sink.End();
  EXPECT_EQ(folder.Read("state"), "new state");
  EXPECT_TRUE(folder.WorkingFiles().empty());
}

TEST(FileReplacingDataSink, FileHintUsesItsFolderAndResetAbandons) {
  Folder folder;
  std::ofstream(folder.path / "state") << "old";
  {
    FileReplacingDataSink sink;
    sink.SetLocations(FileLocation((folder.path / "state").string()), FileLocation((folder.path / "state").string()));
    sink.Begin();
    sink.Receive("partial");
    EXPECT_EQ(folder.WorkingFiles().size(), 1u);
    sink.Reset();
    EXPECT_TRUE(folder.WorkingFiles().empty());
    sink.Begin();
    sink.Receive("abandoned by the destructor");
  }
  EXPECT_TRUE(folder.WorkingFiles().empty());
  EXPECT_EQ(folder.Read("state"), "old");
}

// In a folder others may write to, names planted beforehand are left alone: a link under the
// old fixed working name, and a target that is itself a link, never lead the writing to the
// file they name. The target becomes a regular file of the owner's alone.
TEST(FileReplacingDataSink, PlantedLinksNeverRedirectTheWriting) {
  Folder folder;
  Folder elsewhere;
  std::ofstream(elsewhere.path / "victim") << "precious";
  std::filesystem::create_symlink(elsewhere.path / "victim", folder.path / "vantor");
  struct Case {
    const char* target;
    bool targetIsLink;
  };
  for (const Case& c : {Case{"answers", false}, Case{"linked", true}}) {
    if (c.targetIsLink) std::filesystem::create_symlink(elsewhere.path / "victim", folder.path / c.target);
    FileReplacingDataSink sink;
    sink.SetLocations(FileLocation((folder.path / c.target).string()), FileLocation(folder.path.string()));
    sink.Begin();
    sink.Receive("answers");
    sink.End();
    EXPECT_EQ(elsewhere.Read("victim"), "precious") << c.target;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path / "vantor")) << c.target;
    struct stat status {};
    ASSERT_EQ(::lstat((folder.path / c.target).c_str(), &status), 0) << c.target;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << c.target;
    EXPECT_EQ(status.st_mode & 07777, 0600u) << c.target;
    EXPECT_EQ(folder.Read(c.target), "answers") << c.target;
  }
}

// A stored target (a site's omitted-file list) is replaced through its row: no working file
// stands beside it while the bytes come, a link planted at it goes aside by the stored things'
// rule and the file it names stays byte for byte, and an abandoned replacement leaves the old
// file.
TEST(FileReplacingDataSink, AStoredTargetGoesThroughItsRow) {
  const std::string site = TestStorage().Path() + "/__TVKData/Site";
  std::filesystem::remove_all(site);
  std::filesystem::create_directories(site);
  Folder elsewhere;
  std::ofstream(elsewhere.path / "victim") << "precious";
  const std::string target = site + "/__OmittedFileList";
  std::filesystem::create_symlink(elsewhere.path / "victim", target);
  {
    FileReplacingDataSink sink;
    sink.SetLocations(FileLocation(target), FileLocation(site));
    sink.Begin();
    sink.Receive("names");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(site), std::filesystem::directory_iterator()), 1);
    sink.End();
  }
  EXPECT_EQ(elsewhere.Read("victim"), "precious");
  struct stat status {};
  ASSERT_EQ(::lstat(target.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(target + ".bak"));
  std::ifstream written(target);
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), "names");
  {
    FileReplacingDataSink sink;
    sink.SetLocations(FileLocation(target), FileLocation(site));
    sink.Begin();
    sink.Receive("abandoned");
  }
  std::ifstream kept(target);
  std::stringstream again;
  again << kept.rdbuf();
  EXPECT_EQ(again.str(), "names");
  std::filesystem::remove_all(site);
}

}  // namespace
