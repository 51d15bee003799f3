// The door to stored things: a reader takes only the row's kind and never waits on what stands
// in its place; a private link of the agent's own is read and written through where the row
// says so; a place that cannot be written is told once; a zero-length site database beside
// sites with content is taken as missing; every path of the inventory is its row's; and what
// another user could change in the place of a row that keeps identity or state stops the start.
#include "platform/files/stored_door.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_paths.h"
#include "platform/files/lower_level.h"
#include "platform/files/storage_locations.h"
#include "platform/files/tests/test_root.h"
#include "testsupport/immutable_file.h"

namespace {

namespace fs = std::filesystem;
using FileTests::ReadFile;
using FileTests::WriteFile;

std::vector<std::string>& Said() {
  static std::vector<std::string> lines;
  return lines;
}

void Collect(UText line) { Said().push_back(line.ToStdString()); }

class StoredDoorTest : public FileTests::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    StoredInventory::InstallLineWriter(Collect);
    Said().clear();
  }
  void TearDown() override {
    StoredInventory::InstallLineWriter(nullptr);
    ScratchTest::TearDown();
  }
  std::size_t SaidWith(const std::string& part) const {
    std::size_t count = 0;
    for (const std::string& line : Said()) count += line.find(part) != std::string::npos;
    return count;
  }
};

enum class Standing { Nothing, File, Folder, Fifo, Socket, LinkToFile, LinkToOpenFile, LinkToDevice, DanglingLink };

struct ReadCase {
  const char* name;
  StoredRow row;
  Standing standing;
  StoredFound found;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class StoredDoorRead : public StoredDoorTest, public ::testing::WithParamInterface<ReadCase> {};

void Place(const std::string& path, Standing standing) {
  switch (standing) {
    case Standing::Nothing:
      break;
    case Standing::File:
      WriteFile(path, "held");
      break;
    case Standing::Folder:
      fs::create_directory(path);
      break;
    case Standing::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Standing::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path);
      std::strcpy(address.sun_path, path.c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
      break;
    }
    case Standing::LinkToFile:
      WriteFile(path + ".target", "held");
      fs::permissions(path + ".target", fs::perms::owner_read | fs::perms::owner_write);
      fs::create_symlink(path + ".target", path);
      break;
    case Standing::LinkToOpenFile:
      WriteFile(path + ".target", "held");
      fs::permissions(path + ".target", fs::perms::all);
      fs::create_symlink(path + ".target", path);
      break;
    case Standing::LinkToDevice:
      fs::create_symlink("/dev/zero", path);
      break;
    case Standing::DanglingLink:
      fs::create_symlink(path + ".gone", path);
      break;
  }
}

TEST_P(StoredDoorRead, TakesOnlyTheRowsKindAndNeverWaits) {
  const ReadCase& c = GetParam();
  const std::string path = Path("thing");
  Place(path, c.standing);
  if (HasFatalFailure()) return;
  UnixPlatform::FileReadingPath reading;
  EXPECT_EQ(StoredDoor::OpenForReading(c.row, FileLocation(path), reading), c.found);
  EXPECT_EQ(reading.IsOpen(), c.found == StoredFound::Opened);
  if (c.found == StoredFound::Opened) {
    char bytes[8] = {};
    EXPECT_EQ(::read(reading.descriptor, bytes, sizeof bytes), 4);
    EXPECT_STREQ(bytes, "held");
  }
  if (c.found == StoredFound::SetAside) {
    // One line naming the path and where it went; nothing is left in the file's place.
    EXPECT_EQ(SaidWith(path + " was no regular file: moved aside to " + path + ".bak, and the file is made anew."), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(path + ".bak")));
  } else {
    EXPECT_TRUE(Said().empty()) << Said().front();
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.standing != Standing::Nothing);
  }
}

const ReadCase kReadCases[] = {
    {"Nothing", StoredRow::PropertyList, Standing::Nothing, StoredFound::Missing},
    {"RegularFile", StoredRow::PropertyList, Standing::File, StoredFound::Opened},
    {"Folder", StoredRow::PropertyList, Standing::Folder, StoredFound::SetAside},
    {"Fifo", StoredRow::PropertyList, Standing::Fifo, StoredFound::SetAside},
    {"Socket", StoredRow::ResultsFile, Standing::Socket, StoredFound::SetAside},
    {"LinkNeverFollowed", StoredRow::PropertyList, Standing::LinkToFile, StoredFound::SetAside},
    {"DanglingLink", StoredRow::InstalledMasthead, Standing::DanglingLink, StoredFound::SetAside},
    {"PrivateLinkFollowed", StoredRow::SettingsFile, Standing::LinkToFile, StoredFound::Opened},
    {"LinkToAFileOthersMayWrite", StoredRow::InstalledMasthead, Standing::LinkToOpenFile, StoredFound::SetAside},
    // Where identity or state is kept, a link that is not followed is left as it is.
    {"DanglingLinkWhereIdentityIsKept", StoredRow::SettingsFile, Standing::DanglingLink, StoredFound::Refused},
    {"LinkToAFileOthersMayWriteWhereIdentityIsKept", StoredRow::SettingsFile, Standing::LinkToOpenFile,
     StoredFound::Refused},
    {"LinkToADeviceWhereStateIsKept", StoredRow::ReportSequenceData, Standing::LinkToDevice, StoredFound::Refused},
    {"FifoWhereALinkIsFollowed", StoredRow::ReportSequenceNext, Standing::Fifo, StoredFound::SetAside},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredDoorRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Any reader of a path, stored or not, is refused a FIFO at once instead of waiting for a writer.
TEST_F(StoredDoorTest, APlainOpenRefusesAFifoWithoutWaiting) {
  const std::string path = Path("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  UnixPlatform::FileReadingPath reading;
  EXPECT_THROW(FileLayerAccess::Open(reading, FileLocation(path)), FileIOError);
  EXPECT_FALSE(reading.IsOpen());
}

// A private link of the agent's own is written through: the file it ends at is replaced and keeps
// its mode, and the link stays in place.
TEST_F(StoredDoorTest, AWriteThroughAPrivateLinkKeepsTheLinkAndTheFilesMode) {
  const std::string path = Path("settings");
  const std::string target = Path("placed/settings");
  fs::create_directory(Path("placed"));
  WriteFile(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(target, path);

  EXPECT_TRUE(StoredDoor::Write(StoredRow::SettingsFile, FileLocation(path), UText(std::string("new"))));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(FileTests::ModeOf(target) & 07777, 0600u);
  EXPECT_TRUE(Said().empty());

  // A row that never follows a link sets the link aside and writes its own file.
  const std::string other = Path("list");
  fs::create_symlink(target, other);
  EXPECT_TRUE(StoredDoor::Write(StoredRow::PropertyList, FileLocation(other), UText(std::string("own"))));
  EXPECT_FALSE(fs::is_symlink(other));
  EXPECT_EQ(ReadFile(other), "own");
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(SaidWith(other + " was no regular file: moved aside to " + other + ".bak"), 1u);
}

// An immutable file cannot be replaced: told once with the path and what the agent does
// instead, however often it is tried; told again only after a write there succeeded.
TEST_F(StoredDoorTest, APlaceThatCannotBeWrittenIsToldOnceUntilAWriteSucceeds) {
  const std::string path = Path("sequence");
  WriteFile(path, "old");
  const FileLocation location(path);
  {
    TestPeer::ImmutableFile pinned(path);
    if (!pinned.Made()) GTEST_SKIP() << "chattr +i is not available here";
    for (int pass = 0; pass < 5; ++pass)
      EXPECT_FALSE(StoredDoor::Write(StoredRow::ReportSequenceData, location, UText(std::string("new"))));
  }
  ASSERT_EQ(Said().size(), 1u);
  EXPECT_EQ(Said().front(), path + " cannot be written (Operation not permitted): the agent holds the report "
                                   "sequence in memory and goes on.");
  EXPECT_EQ(ReadFile(path), "old");

  EXPECT_TRUE(StoredDoor::Write(StoredRow::ReportSequenceData, location, UText(std::string("new"))));
  EXPECT_EQ(ReadFile(path), "new");
  TestPeer::ImmutableFile again(path);
  EXPECT_FALSE(StoredDoor::Write(StoredRow::ReportSequenceData, location, UText(std::string("newer"))));
  EXPECT_EQ(Said().size(), 2u);
}

// A marker whose place holds a folder: the folder goes aside and the marker is made; removing
// it goes the same way.
TEST_F(StoredDoorTest, AFolderInAMarkersPlaceGoesAsideForTheMarker) {
  const std::string path = Path("marker");
  fs::create_directory(path);
  EXPECT_TRUE(StoredDoor::Touch(StoredRow::FullReportMarker, FileLocation(path)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_TRUE(fs::is_directory(path + ".bak"));
  EXPECT_TRUE(StoredDoor::Remove(StoredRow::FullReportMarker, FileLocation(path)));
  EXPECT_FALSE(fs::exists(path));
  fs::create_directory(path);
  EXPECT_TRUE(StoredDoor::Remove(StoredRow::FullReportMarker, FileLocation(path)));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_directory(path + ".bak2"));
}

// What a crash leaves: a site database of no bytes while the site folders still hold their
// content is taken as missing, its journals with it; with no site content it is a new database.
TEST_F(StoredDoorTest, AZeroLengthSiteDatabaseBesideSitesWithContentIsTakenAsMissing) {
  const std::string database = Path("SiteData.db");
  WriteFile(database, "");
  EXPECT_TRUE(StoredDoor::PrepareDatabase(StoredRow::SiteDatabase, FileLocation(database)));
  EXPECT_TRUE(fs::exists(database)) << "no site holds anything yet";

  fs::create_directories(Path("ActionSite/__Local"));
  WriteFile(database + "-wal", "");
  ::mkfifo((database + "-shm").c_str(), 0600);
  EXPECT_TRUE(StoredDoor::PrepareDatabase(StoredRow::SiteDatabase, FileLocation(database)));
  EXPECT_FALSE(fs::exists(database));
  EXPECT_FALSE(fs::exists(fs::symlink_status(database + "-wal")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(database + "-shm")));
  EXPECT_TRUE(fs::exists(database + ".bak"));
  EXPECT_EQ(SaidWith(database + " holds no bytes beside site folders with content: taken as missing, moved aside to " +
                     database + ".bak, and the database is made anew."),
            1u);
  // The FIFO among the journals went aside by the rule, with its own line.
  EXPECT_EQ(SaidWith(database + "-shm was no regular file"), 1u);
}

// Every row names its path once, and the path of each row (and what the rule sets aside there,
// and what lies below a row that owns it) is found to be that row's.
TEST(StoredInventoryRows, EachRowsPathIsFoundAsItsOwn) {
  StorageLocations::SetStorageLocation(FileLocation(FileTests::Root() + "/var/opt/TVKClient"));
  for (const StoredEntry& entry : StoredInventory::Entries()) {
    const FileLocation location = StoredInventory::LocationOf(entry, "ActionSite", "20240131.log");
    const StoredEntry* found = StoredInventory::RowOf(location);
    ASSERT_NE(found, nullptr) << location.Text();
    EXPECT_EQ(found->row, entry.row) << location.Text() << " is found as " << found->path;
    // A base folder itself is set aside outside every base.
    if (*entry.path == '\0') continue;
    const StoredEntry* aside = StoredInventory::RowOf(FileLocation(location.Text() + ".bak2"));
    ASSERT_NE(aside, nullptr) << location.Text();
    EXPECT_EQ(aside->row, entry.row) << location.Text() << ".bak2 is found as " << aside->path;
    if (entry.ownsBelow) {
      const StoredEntry* below = StoredInventory::RowOf(FileLocation(location.Text() + "/any/name"));
      ASSERT_NE(below, nullptr);
      EXPECT_EQ(below->row, entry.row) << location.Text();
    }
  }
  const std::string storage = FileTests::Root() + "/var/opt/TVKClient";
  for (const char* journal : {"-journal", "-wal", "-shm"}) {
    const StoredEntry* found = StoredInventory::RowOf(FileLocation(storage + "/__TVKData/SiteData.db" + journal));
    ASSERT_NE(found, nullptr) << journal;
    EXPECT_EQ(found->row, StoredRow::SiteDatabase);
  }
  for (const char* stray : {"/stray", "/__TVKData/__Global/stray", "/__Cache/stray"})
    EXPECT_EQ(StoredInventory::RowOf(FileLocation(storage + stray)), nullptr) << stray;
}

// ---- The link rule where identity or state is kept.

// Another user of the computer.
constexpr uid_t kOther = 65534;

void Private(const std::string& path) { FileTests::WritePrivateFile(path); }
void Link(const std::string& target, const std::string& at) { FileTests::MakeLink(target, at); }
void Folder(const std::string& path, mode_t mode, uid_t owner = 0) { FileTests::MakeFolder(path, mode, owner); }

struct StopCase {
  const char* name;
  StoredRow row;
  std::function<void(const std::string& dir, const std::string& place)> build;
  const char* line;  // after "<place> "
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase kStopCases[] = {
    {"SettingsFileThroughAFolderOthersMayWrite", StoredRow::SettingsFile,
     [](auto& d, auto& p) {
       Private(d + "/open/file");
       Folder(d + "/open", 01777);
       Link(d + "/open/file", p);
     },
     "is a symbolic link the agent does not follow, as <dir>/open is a folder others may write (mode 1777, owner 0): "
     "the settings file is kept as it is and the agent stops."},
    {"ProtectedSettingsThatNameNothing", StoredRow::ProtectedSettings, [](auto& d, auto& p) { Link(d + "/gone", p); },
     "is a symbolic link the agent does not follow, as <dir>/gone is not there: the protected settings is kept as it "
     "is and the agent stops."},
    {"ReportSequenceToADevice", StoredRow::ReportSequenceNext, [](auto&, auto& p) { Link("/dev/zero", p); },
     "is a symbolic link the agent does not follow, as /dev/zero is no regular file or folder (mode 0666, owner 0): "
     "the next report number is kept as it is and the agent stops."},
    {"DataFolderToAFolderOfAnotherUser", StoredRow::DataFolder,
     [](auto& d, auto& p) {
       Folder(d + "/theirs", 0700, kOther);
       Link(d + "/theirs", p);
     },
     "is a symbolic link the agent does not follow, as <dir>/theirs belongs to another user (mode 0700, owner 65534): "
     "the data folder is kept as it is and the agent stops."},
    {"SiteDatabaseThroughAnyLink", StoredRow::SiteDatabase,
     [](auto& d, auto& p) {
       Private(d + "/a/SiteData.db");
       Link(d + "/a/SiteData.db", p);
     },
     "is a symbolic link the agent does not follow (mode 0777, owner 0): the site database is kept as it is and the "
     "agent stops."},
    {"SettingsFileOthersMayWrite", StoredRow::SettingsFile,
     [](auto&, auto& p) {
       Private(p);
       ASSERT_EQ(::chmod(p.c_str(), 0664), 0);
     },
     "may be written by others (mode 0664, owner 0): the settings file is kept as it is and the agent stops."},
    {"DataFolderOfAnotherUser", StoredRow::DataFolder, [](auto&, auto& p) { Folder(p, 0755, kOther); },
     "belongs to another user (mode 0755, owner 65534): the data folder is kept as it is and the agent stops."},
};

class StoredRowOnAnUntrustedWay : public StoredDoorTest, public ::testing::WithParamInterface<StopCase> {};

// What another user could change in the place of a row that carries identity or state stops the
// start with one line; nothing is moved aside or made in its place.
TEST_P(StoredRowOnAnUntrustedWay, StopsTheStartWithOneLineAndMovesNothing) {
  const StopCase& c = GetParam();
  const std::string place = Path("place");
  c.build(dir, place);
  if (HasFatalFailure()) return;
  struct stat before {};
  ASSERT_EQ(::lstat(place.c_str(), &before), 0);
  EXPECT_FALSE(StoredInventory::Prepare(c.row, FileLocation(place)));
  std::string line = c.line;
  if (const std::size_t at = line.find("<dir>"); at != std::string::npos) line.replace(at, 5, dir);
  EXPECT_EQ(Said(), std::vector<std::string>{place + " " + line});
  struct stat after {};
  ASSERT_EQ(::lstat(place.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(FileTests::PathExists(place + ".bak"));
  // The door's writers leave it as it is too.
  if (c.row != StoredRow::DataFolder && c.row != StoredRow::SiteDatabase && S_ISLNK(before.st_mode)) {
    Said().clear();
    EXPECT_FALSE(StoredDoor::Write(c.row, FileLocation(place), UText("mine")));
    UnixPlatform::FileReadingPath reading;
    EXPECT_EQ(StoredDoor::OpenForReading(c.row, FileLocation(place), reading), StoredFound::Refused);
    EXPECT_EQ(Said().size(), 1u);
    ASSERT_EQ(::lstat(place.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(FileTests::PathExists(place + ".bak"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredRowOnAnUntrustedWay, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
