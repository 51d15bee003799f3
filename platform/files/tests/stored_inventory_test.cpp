// The one rule for stored things: what stands where a folder or a file belongs and cannot be
// used as one goes to the first free ".bak" name, a folder is made anew, and what can be used
// (a link to the right kind included) is left where it is.
#include "platform/files/stored_inventory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/tests/test_root.h"

namespace {

namespace fs = std::filesystem;

enum class Standing { Nothing, File, Folder, DanglingLink, LinkToFile, LinkToFolder };

struct RuleCase {
  const char* name;
  StoredKind kind;
  Standing standing;
  bool setAside;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class StoredRule : public ::testing::TestWithParam<RuleCase> {};

void Place(const std::string& path, Standing standing) {
  switch (standing) {
    case Standing::Nothing:
      break;
    case Standing::File:
      FileTests::WriteFile(path, "x");
      break;
    case Standing::Folder:
      fs::create_directory(path);
      FileTests::WriteFile(path + "/inside", "x");
      break;
    case Standing::DanglingLink:
      fs::create_symlink(path + ".gone", path);
      break;
    case Standing::LinkToFile:
      FileTests::WriteFile(path + ".target", "x");
      fs::create_symlink(path + ".target", path);
      break;
    case Standing::LinkToFolder:
      fs::create_directory(path + ".target");
      fs::create_symlink(path + ".target", path);
      break;
  }
}

TEST_P(StoredRule, SetsAsideOnlyWhatCannotBeUsed) {
  const RuleCase& c = GetParam();
  const std::string folder = FileTests::Root() + "/rule_" + c.name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string path = folder + "/thing";
  // An earlier copy stays where it is: the next free name is taken.
  FileTests::WriteFile(path + ".bak", "older");
  Place(path, c.standing);

  const FileLocation aside = StoredInventory::SetAsideUnusable(FileLocation(path), c.kind);
  if (c.setAside) {
    EXPECT_EQ(aside.NativePath(), path + ".bak2");
    EXPECT_TRUE(fs::exists(fs::symlink_status(path + ".bak2")));
    EXPECT_EQ(FileTests::ReadFile(path + ".bak"), "older");
    EXPECT_EQ(StoredInventory::SetAsideText(FileLocation(path), c.kind, aside),
              c.kind == StoredKind::Folder
                  ? path + " was no folder: moved aside to " + path + ".bak2 and the folder made."
                  : path + " was no regular file: moved aside to " + path + ".bak2, and the file is made anew.");
  } else {
    EXPECT_TRUE(aside.IsEmpty()) << aside.NativePath();
  }
  if (c.kind == StoredKind::Folder) {
    EXPECT_TRUE(fs::is_directory(path));
  } else if (c.standing == Standing::Nothing || c.setAside) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  }
  // Once more: nothing is in the way now.
  EXPECT_TRUE(StoredInventory::SetAsideUnusable(FileLocation(path), c.kind).IsEmpty());
}

const RuleCase kRuleCases[] = {
    {"FolderNothing", StoredKind::Folder, Standing::Nothing, false},
    {"FolderFile", StoredKind::Folder, Standing::File, true},
    {"FolderFolder", StoredKind::Folder, Standing::Folder, false},
    {"FolderDanglingLink", StoredKind::Folder, Standing::DanglingLink, true},
    {"FolderLinkToFolder", StoredKind::Folder, Standing::LinkToFolder, false},
    {"FileNothing", StoredKind::RegularFile, Standing::Nothing, false},
    {"FileFile", StoredKind::RegularFile, Standing::File, false},
    {"FileFolder", StoredKind::RegularFile, Standing::Folder, true},
    {"FileDanglingLink", StoredKind::RegularFile, Standing::DanglingLink, true},
    {"FileLinkToFile", StoredKind::RegularFile, Standing::LinkToFile, false},
    {"DatabaseFolder", StoredKind::Database, Standing::Folder, true},
    {"ContentFileLinkToFolder", StoredKind::ContentFile, Standing::LinkToFolder, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredRule, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(StoredInventory, EveryRowHasItsOwnPathAndTheNamesItGivesAreKnown) {
  for (const StoredEntry& entry : StoredInventory::Entries()) {
    EXPECT_EQ(&StoredInventory::Entry(entry.row), &entry) << entry.path;
    if (entry.failure == StoredFailure::Stops) {
      EXPECT_NE(entry.stopReason, 0) << entry.path;
    }
  }
  for (const char* name : {"x.bak", "x.bak2", "x.bak17", "SiteData.db.bak"}) EXPECT_TRUE(StoredInventory::IsSetAsideName(name)) << name;
  for (const char* name : {"x", "bak", "x.bak0", "x.baker", "ActionSite"}) EXPECT_FALSE(StoredInventory::IsSetAsideName(name)) << name;
}

}  // namespace
