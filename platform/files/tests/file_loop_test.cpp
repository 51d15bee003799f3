#include "platform/files/file_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>

#include "platform/files/site_file_kind.h"
#include "platform/files/tests/test_root.h"

namespace {

using UnixPlatform::FileLoop;

class FileLoopTest : public FileTests::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    std::setlocale(LC_COLLATE, "C");
  }
  void Touch(const std::string& name) { FileTests::WriteFile(Path(name), ""); }
  std::vector<std::string> Names(FileLoop& loop) {
    std::vector<std::string> names;
    for (; loop.HasCurrent(); loop.Advance()) {
      const FileEntry& entry = loop.Current();
      names.push_back(entry.location.IsBinary() ? "bytes:" + entry.location.Name().binary : entry.location.Name().text);
    }
    return names;
  }
};

TEST_F(FileLoopTest, EveryEntryInCollationOrder) {
  for (const char* name : {"b", "a", ".hidden", "c", "B"}) Touch(name);
  FileLoop loop{FileLocation(dir), UText()};
  EXPECT_EQ(Names(loop), (std::vector<std::string>{".hidden", "B", "a", "b", "c"}));
  EXPECT_FALSE(loop.HasCurrent());
  EXPECT_THROW(loop.Current(), FileLoop::InvalidIteratorPosition);
}

TEST_F(FileLoopTest, PatternsAndKinds) {
  for (const char* name : {"a.log", "a.bkg", "x.LOG", "site.qvf", "*abc"}) Touch(name);
  FileLoop logs{FileLocation(dir), UText("*.log")};
  EXPECT_EQ(Names(logs), (std::vector<std::string>{"a.log"}));
  FileLoop content{FileLocation(dir), SiteFileKind::Qvf};
  EXPECT_EQ(Names(content), (std::vector<std::string>{"site.qvf"}));
  FileLoop all{FileLocation(dir), UText("*")};
  EXPECT_EQ(Names(all).size(), 5u);
  FileLoop none{FileLocation(dir), UText("*.none")};
  EXPECT_FALSE(none.HasCurrent());
  // Kinds without an extension walk every name.
  FileLoop kind10{FileLocation(dir), SiteFileKind::Kind10};
  EXPECT_EQ(Names(kind10).size(), 5u);
}

TEST_F(FileLoopTest, NothingToWalk) {
  Touch("file");
  for (const std::string& where : {Path("file"), Path("missing")}) {
    FileLoop loop{FileLocation(where), UText()};
    EXPECT_FALSE(loop.HasCurrent());
    EXPECT_THROW(loop.Current(), FileLoopUninitialized);
    loop.Advance();
  }
  FileLoop never;
  EXPECT_THROW(never.Current(), FileLoopUninitialized);
}

TEST_F(FileLoopTest, VanishedEntriesAndDanglingLinks) {
  for (const char* name : {"a", "b", "c"}) Touch(name);
  ASSERT_EQ(::symlink("nowhere", Path("d-dangling").c_str()), 0);
  FileLoop loop{FileLocation(dir), UText()};
  ASSERT_TRUE(loop.HasCurrent());
  EXPECT_EQ(loop.Current().location.Name().text, "a");
  ::unlink(Path("b").c_str());
  loop.Advance();
  EXPECT_EQ(loop.Current().location.Name().text, "c");
  loop.Advance();
  EXPECT_FALSE(loop.HasCurrent());

  FileLoop walk;
  walk.OpenForWalk(FileLocation(dir), UText(), true, true, true);
  EXPECT_FALSE(walk.HasCurrent());
  std::vector<std::string> names;
  for (; walk.HasLoaded(); walk.Advance()) names.push_back(walk.Loaded().location.Name().text);
  EXPECT_EQ(walk.Loaded().status.kind, FileStatus::DanglingLink);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "d-dangling"}));
}

TEST_F(FileLoopTest, NamesThatAreNotText) {
  Touch("ok");
  Touch("\xff\xfe.bin");
  FileLoop skipping;
  skipping.Open(FileLocation(dir), UText(), true, false);
  EXPECT_EQ(Names(skipping), (std::vector<std::string>{"ok"}));
  FileLoop bytes;
  bytes.Open(FileLocation(dir), UText(), true, true);
  EXPECT_EQ(Names(bytes), (std::vector<std::string>{"ok", "bytes:\xff\xfe.bin"}));
}

TEST_F(FileLoopTest, StartingOverDiscardsTheOldEntries) {
  Touch("one");
  FileLoop loop{FileLocation(dir), UText()};
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  FileTests::WriteFile(Path("sub/two"), "");
  loop.Start(At("sub"), UText());
  EXPECT_EQ(Names(loop), (std::vector<std::string>{"two"}));
}

}  // namespace
