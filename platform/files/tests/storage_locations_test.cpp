/*
 * Checks where the agent keeps its data on disk, how those folders are made and what may be
 * deleted there. Paths are built from three settings, the storage folder, the library folder and
 * the executable, held in state that the whole process shares. A derived path is kept once it has
 * been computed, so the setters have to run before the first lookup. The folder and removal tests
 * work on real files and links under the test root, while the name rules need no files.
 */
#include "platform/files/storage_locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/stored_inventory.h"
#include "platform/files/tests/test_root.h"
#include "platform/system_paths.h"

namespace {

using FileTests::PathExists;

// The agent's storage folder under the test root, set the same way in every test.
std::string Storage() {
  FileTests::Root();
  // The mapping is done once, but the setters below run at every call, so a storage folder changed
  // by one test is put back by the next call.
  static const std::string storage = SystemPaths::Map("/var/opt/TVKClient");
  StorageLocations::SetStorageLocation(FileLocation(storage));
  StorageLocations::SetLibLocation(FileLocation(SystemPaths::Map("/opt/TVKClient/TVKLib")));
  StorageLocations::SetExecutableLocation(FileLocation(SystemPaths::Map("/opt/TVKClient/bin/TVKClient")));
  return storage;
}

TEST(StorageLocations, Layout) {
  std::string s = Storage();
  // Programs and tools are placed beside the executable, so the expected folder is the
  // executable's path without its last part.
  std::string bin = SystemPaths::Map("/opt/TVKClient/bin");
  EXPECT_EQ(StorageLocations::ClientDataFolder().Text(), s + "/__TVKData");
  EXPECT_EQ(StorageLocations::LogsFolder().Text(), s + "/__TVKData/__Global/Logs");
  EXPECT_EQ(StorageLocations::RelayChainFolder().Text(), s + "/__TVKData/__Global/RelayChain");
  EXPECT_EQ(StorageLocations::UISessionFolder().Text(), s + "/__TVKData/__UISession");
  EXPECT_EQ(ActionHistoryDatabaseLocation().Text(), s + "/__TVKData/__Global/ActionHistory.db");
  EXPECT_EQ(UserSettingsDatabaseLocation().Text(), s + "/__TVKData/__Global/UserSettings.db");
  EXPECT_EQ(StorageLocations::ReferenceFolder().Text(), SystemPaths::Map("/opt/TVKClient/TVKLib/Reference"));
  EXPECT_EQ(ClientUIProgramLocation().Text(), bin + "/XTVKClientUI");
  EXPECT_EQ(ScannerToolsLocation().Text(), bin + "/tools/scanner");
  // Year, month and day are padded with zeros to four, two and two digits: month 1 gives "01" in
  // 20240131, and year 987 gives "0987" in 09871205.
  EXPECT_EQ(DatedLogFileLocation(2024, 1, 31).Text(), s + "/__TVKData/__Global/Logs/20240131.log");
  EXPECT_EQ(DatedBkgLogFileLocation(987, 12, 5).Text(), s + "/__TVKData/__Global/Logs/09871205.bkg");
  // The sibling takes its folder from the first argument and its name from the second. An
  // extension is replaced, so name.qvf becomes name.dat; a name without one just gains the new
  // extension.
  EXPECT_EQ(SiblingDatFileLocation(FileLocation("/f"), FileLocation("/x/name.qvf")).Text(), "/f/name.dat");
  EXPECT_EQ(SiblingTmpFileLocation(FileLocation("/f"), FileLocation("/x/name")).Text(), "/f/name.tmp");
}

TEST(StorageLocations, DerivedLocationsAreKept) {
  std::string s = Storage();
  // This lookup fixes the global folder before the storage folder changes. Afterwards the derived
  // path still has its old value, while the base itself reports the new one.
  FileLocation before = StorageLocations::GlobalFolder();
  StorageLocations::SetStorageLocation(FileLocation("/elsewhere"));
  EXPECT_EQ(StorageLocations::GlobalFolder().Text(), before.Text());
  EXPECT_EQ(StorageLocations::RequireStorageLocation().Text(), "/elsewhere");
  // Puts the shared storage folder back, so that "/elsewhere" does not reach a later test in the
  // same process.
  Storage();
}

// A location asked for before the storage folder is set raises the base's failure and keeps
// nothing, so the folder set afterwards is the one every derived location and row follows.
TEST(StorageLocations, ADerivedLocationBeforeTheStorageFolderRaisesAndKeepsNothing) {
  // Storage() is deliberately not called here: the throw needs a process in which no storage
  // folder has been set and no global folder has been kept.
  EXPECT_THROW(StorageLocations::GlobalFolder(), UnsetStorageLocation);
  EXPECT_THROW(StoredInventory::LocationOf(StoredRow::SettingsFile), UnsetStorageLocation);
  StorageLocations::SetStorageLocation(FileLocation("/later"));
  EXPECT_EQ(StorageLocations::GlobalFolder().Text(), "/later/__TVKData/__Global");
  EXPECT_EQ(StoredInventory::LocationOf(StoredRow::SettingsFile).Text(), "/later/tvkclient.config");
}

TEST(StorageLocations, EnsureClientFolders) {
  std::string s = Storage();
  std::filesystem::create_directories(s);
  EXPECT_TRUE(StorageLocations::EnsureClientFolders());
  EXPECT_TRUE(std::filesystem::is_directory(s + "/__TVKData/__Global/Logs"));
  EXPECT_TRUE(std::filesystem::is_directory(s + "/__TVKData/__Global/RelayChain"));
  // A second call finds the folders in place and must still report success.
  EXPECT_TRUE(StorageLocations::EnsureClientFolders());
}

// What stands where the log folder belongs goes to the first free ".bak" name, with one line,
// and the folder is made; a folder there is left as it is.
TEST(StorageLocations, AFileWhereTheLogFolderBelongsIsMovedAside) {
  std::string s = Storage();
  const std::string logs = s + "/__TVKData/__Global/Logs";
  std::filesystem::create_directories(s + "/__TVKData/__Global");
  std::filesystem::remove_all(logs);
  // Leftovers of an earlier run are cleared, then ".bak" is taken by a folder while ".bak2" stays
  // free. The file in the way must therefore skip the first name and end up at ".bak2".
  std::filesystem::remove_all(logs + ".bak");
  std::filesystem::remove_all(logs + ".bak2");
  std::filesystem::create_directory(logs + ".bak");
  FILE* file = std::fopen(logs.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);

  // Static storage lets the lambda below reach the vector without a capture. It outlives the test,
  // hence the clear before use.
  static std::vector<std::string> lines;
  lines.clear();
  StoredInventory::InstallLineWriter([](UText line) { lines.push_back(line.ToStdString()); });
  EXPECT_TRUE(StorageLocations::EnsureClientFolders());
  EXPECT_TRUE(std::filesystem::is_directory(logs));
  EXPECT_TRUE(std::filesystem::is_regular_file(logs + ".bak2"));
  EXPECT_EQ(lines, std::vector<std::string>{logs + " was no folder: moved aside to " + logs + ".bak2 and the folder made."});
  // The log folder is a real folder by now, so this pass moves nothing and the count of lines
  // stays at one.
  EXPECT_TRUE(StorageLocations::EnsureClientFolders());
  EXPECT_EQ(lines.size(), 1u);
  StoredInventory::InstallLineWriter(nullptr);
}

TEST(StorageLocations, RemoveIfInClientData) {
  std::string s = Storage();
  std::string data = s + "/__TVKData";
  std::filesystem::create_directories(data + "/site/sub");
  FileTests::WriteFile(data + "/site/sub/f", "x");
  FileTests::WriteFile(data + "/loose", "x");
  std::string outside = FileTests::Root() + "/outside";
  std::filesystem::create_directories(outside + "/inner");
  FileTests::WriteFile(outside + "/inner/keep", "k");
  // A link left by an earlier run would make symlink fail, because it does not replace an existing
  // name.
  std::filesystem::remove(data + "/escape");
  ASSERT_EQ(::symlink(outside.c_str(), (data + "/escape").c_str()), 0);

  // Outside, through "..", or through a link to a folder outside: nothing goes.
  StorageLocations::RemoveIfInClientData(FileLocation(outside + "/inner"));
  StorageLocations::RemoveIfInClientData(FileLocation(data + "/../../../outside/inner"));
  StorageLocations::RemoveIfInClientData(FileLocation(data + "/escape/inner"));
  EXPECT_TRUE(PathExists(outside + "/inner/keep"));
  // The link itself is inside and goes as a link.
  StorageLocations::RemoveIfInClientData(FileLocation(data + "/escape"));
  EXPECT_FALSE(PathExists(data + "/escape"));
  EXPECT_TRUE(PathExists(outside + "/inner/keep"));

  FileLocation site(data + "/site");
  // The call hands back the location it was given, even though the whole tree below it has just
  // been removed.
  EXPECT_EQ(StorageLocations::RemoveIfInClientData(site).Text(), site.Text());
  EXPECT_FALSE(PathExists(data + "/site"));
  StorageLocations::RemoveIfInClientData(FileLocation(data + "/loose"));
  EXPECT_FALSE(PathExists(data + "/loose"));
  // Nothing stands at this path; the call must return without throwing.
  StorageLocations::RemoveIfInClientData(FileLocation(data + "/never-there"));
}

TEST(StorageLocations, RemoveIfInsideAnyFolder) {
  const std::string base = FileTests::Root() + "/guarded";
  std::filesystem::create_directories(base + "/inside/tree/deep");
  FileTests::WriteFile(base + "/inside/tree/deep/f", "x");
  std::filesystem::create_directories(base + "/beside/keep");
  std::filesystem::remove(base + "/inside/to-beside");
  ASSERT_EQ(::symlink((base + "/beside").c_str(), (base + "/inside/to-beside").c_str()), 0);
  const FileLocation folder(base + "/inside");

  StorageLocations::RemoveIfInside(folder, FileLocation(base + "/beside"));
  StorageLocations::RemoveIfInside(folder, FileLocation(base + "/inside/to-beside/keep"));
  // An empty folder location contains nothing, so the tree stays although it exists. The checks
  // below rely on this, and the same tree is removed later once the real folder is given.
  StorageLocations::RemoveIfInside(FileLocation(), FileLocation(base + "/inside/tree"));
  EXPECT_TRUE(PathExists(base + "/beside/keep"));
  EXPECT_TRUE(PathExists(base + "/inside/tree/deep/f"));
  // A link to a folder goes as a link; its target stays.
  StorageLocations::RemoveIfInside(folder, FileLocation(base + "/inside/to-beside"));
  EXPECT_FALSE(PathExists(base + "/inside/to-beside"));
  EXPECT_TRUE(PathExists(base + "/beside/keep"));
  StorageLocations::RemoveIfInside(folder, FileLocation(base + "/inside/tree"));
  EXPECT_FALSE(PathExists(base + "/inside/tree"));
  // Removing the tree must not take the guarding folder with it.
  EXPECT_TRUE(PathExists(base + "/inside"));
}

TEST(StorageLocations, NameRules) {
  uint32_t y = 0, m = 0, d = 0;
  EXPECT_TRUE(ParseDatedLogFileName(FileLocation("/l/20240131.log"), y, m, d));
  EXPECT_EQ(y, 2024u);
  EXPECT_EQ(m, 1u);
  EXPECT_EQ(d, 31u);
  // The digits are split from the right: the last two are the day, the two before them the month
  // and the rest the year. So 1234567 gives 123, 45 and 67, which also shows that month and day
  // are not checked against the calendar.
  EXPECT_TRUE(ParseDatedLogFileName(FileLocation("/l/1234567.log"), y, m, d));
  EXPECT_EQ(y, 123u);
  EXPECT_EQ(m, 45u);
  EXPECT_EQ(d, 67u);
  // A marker value: the three names below must be turned down without writing to y. They have no
  // dated form, no digits at all, and twenty digits, which is more than 32 bits can hold.
  y = 9;
  EXPECT_FALSE(ParseDatedLogFileName(FileLocation("/l/log.txt"), y, m, d));
  EXPECT_FALSE(ParseDatedLogFileName(FileLocation("/l/.log"), y, m, d));
  EXPECT_FALSE(ParseDatedLogFileName(FileLocation("/l/99999999999999999999.log"), y, m, d));
  EXPECT_EQ(y, 9u);

  struct {
    const char* name;
    bool reserved;
  } rows[] = {{"__Global", true}, {"__OK_files", false}, {"__ok", false}, {"_x", false}, {"__", true}};
  for (auto& row : rows)
    EXPECT_EQ(StorageLocations::IsReservedFolderName(FileLocation(std::string("/s/") + row.name)), row.reserved)
        << row.name;
  // The rule for files in a site lets "__metadata" through, although it starts with two
  // underscores.
  EXPECT_FALSE(IsReservedSiteFileName(FileLocation("/s/__metadata")));
  EXPECT_TRUE(IsReservedSiteFileName(FileLocation("/s/__Global")));

  // Only the first separator counts, so "b/c" keeps its own slash. Either kind of slash will do,
  // and text without one comes back whole.
  EXPECT_EQ(PathAfterFirstSeparator(UText("a/b/c")).ToStdString(), "b/c");
  EXPECT_EQ(PathAfterFirstSeparator(UText("abc")).ToStdString(), "abc");
  EXPECT_EQ(PathAfterFirstSeparator(UText("a\\b")).ToStdString(), "b");
  // The length of 4 makes the closing NUL part of the text; the result must come back without it.
  EXPECT_EQ(PathAfterFirstSeparator(UText("a/b\0", 4)).ToStdString(), "b");
  EXPECT_TRUE(PathAfterFirstSeparator(UText()).IsEmpty());
  EXPECT_EQ(DateText::Compact(2024, 3, 9), "20240309");
}

TEST(StorageLocations, ChildByNameTakesOneComponent) {
  FileLocation parent("/sites");
  EXPECT_EQ(StorageLocations::ChildByName(parent, FileName::FromText(UText("one"))).Text(), "/sites/one");
  // The parent folder's name and a path of several parts are both refused, so a child cannot end
  // up outside its parent. The check covers the whole expression, whichever of the two calls
  // throws.
  EXPECT_THROW(StorageLocations::ChildByName(parent, FileName::FromText(UText(".."))), IllegalFileName);
  EXPECT_THROW(StorageLocations::ChildByName(parent, FileName::FromText(UText("a/../../b"))), IllegalFileName);
}

}  // namespace
