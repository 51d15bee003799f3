// The download folders of a running and of a stopped action in a prepared data folder, the
// paths and files of names in them, and names that would leave them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "inspectors/agent/tests/content_host.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

namespace fs = std::filesystem;

class DownloadFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tvk_downloads_XXXXXX";
    root = ::mkdtemp(name);
    data = root + "/__TVKData";
    fs::create_directories(data + "/Content/__Download/sub");
    std::ofstream(data + "/Content/__Download/patch.sh") << "echo running\n";
    const std::string waiting = root + "/__Download/Content/20/named";
    fs::create_directories(waiting);
    std::ofstream(waiting + "/setup.sh") << "echo waiting\n";
    // "h\u00e9llo" in UTF-16LE, and a link that leads nowhere.
    std::ofstream(waiting + "/utf16.txt", std::ios::binary) << std::string("h\0\xe9\0l\0l\0o\0\n\0", 12);
    fs::create_symlink(root + "/nowhere", waiting + "/dangling");
    // Where no file of the agent's is kept.
    fs::create_directories(data + "/__Global/__Download/Content/21/named");
    ContentHost::dataFolder = data;
    ContentHost::storageRoot = root;
    host.AddAction(20);
    host.AddAction(21);
    host.currentAction = 20;
    host.currentSite = &host.content;
  }
  void TearDown() override { fs::remove_all(root); }
  std::string Answer(const std::string& text) { return Evaluate(*guard, text); }

  std::string root, data;
  ContentHost host;
  CompiledGuardPtr guard{CompiledGuard::Create(&host)};
};

TEST_F(DownloadFolders, RunningActionUsesItsSiteFolder) {
  host.actions[20].active = 1;
  EXPECT_EQ(Answer("pathname of download folder"), "string: " + data + "/Content/__Download");
  EXPECT_EQ(Answer("size of download file \"patch.sh\""), "integer: 13");
  EXPECT_EQ(Answer("download path \"later.txt\""), "string: " + data + "/Content/__Download/later.txt");
  EXPECT_EQ(Answer("exists download file \"sub\""), "boolean: False");
  EXPECT_EQ(Answer("exists download file \"setup.sh\""), "boolean: False");
}

// The download manager collects a stopped action's files in the storage folder's download area.
TEST_F(DownloadFolders, StoppedActionWaitsInTheDownloadArea) {
  const std::string waiting = root + "/__Download/Content/20/named";
  EXPECT_EQ(Answer("pathname of download folder"), "string: " + waiting);
  EXPECT_EQ(Answer("lines of download file \"setup.sh\""), "file line: echo waiting");
  EXPECT_EQ(Answer("download path \"setup.sh\""), "string: " + waiting + "/setup.sh");
  EXPECT_EQ(Answer("exists download path \"\""), "boolean: False");
  EXPECT_EQ(Answer("exists download file \"dangling\""), "boolean: False");
  EXPECT_EQ(Answer("lines of download file \"utf16.txt\" of encoding \"UTF-16LE\""), "file line: h\xc3\xa9llo");
  EXPECT_EQ(Answer("pathname of download folder of encoding \"UTF-16LE\""), "string: " + waiting);
  // Another action has nothing waiting.
  host.currentAction = 21;
  EXPECT_EQ(Answer("exists download folder"), "boolean: False");
}

TEST_F(DownloadFolders, NamesStayInsideTheFolder) {
  for (const char* name : {"../setup.sh", "..", "sub/x", "."})
    EXPECT_EQ(Answer(std::string("download path \"") + name + "\""), "Error: IllegalFileName") << name;
  EXPECT_EQ(Answer("download file \"../../../Content/__Download/patch.sh\""), "Error: IllegalFileName");
  // A stored site name that is no plain name never becomes a path.
  host.content.storedName = "..";
  EXPECT_EQ(Answer("download folder"), "Error: IllegalFileName");
}

TEST_F(DownloadFolders, NeedsACurrentActionAndSite) {
  host.currentAction = 0;
  EXPECT_EQ(Answer("exists download folder"), "boolean: False");
  host.currentAction = 20;
  host.currentSite = nullptr;
  EXPECT_EQ(Answer("exists download folder"), "boolean: False");
  EXPECT_EQ(Evaluate("download folder"), "Error: NoInspectorContext");
}

}  // namespace
