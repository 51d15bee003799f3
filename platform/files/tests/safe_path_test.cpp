// The way of a link in a stored thing's place: followed only when every link, every folder it
// passes and the thing it ends at belong to root or the agent's user and no one else may write
// them, each step that is not so named with its mode and owner; and what is then written goes
// through the folder the way was checked in, whatever is done to the path afterwards.
#include "platform/files/safe_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "platform/files/tests/test_root.h"

namespace {

namespace fs = std::filesystem;
using FileTests::ReadFile;
using FileTests::WriteFile;
using SafePath::Fault;

// Another user of the computer.
constexpr uid_t kOther = 65534;

struct WayCase {
  const char* name;
  // Builds the way below `dir`; `place` is where the link of the row stands.
  std::function<void(const std::string& dir, const std::string& place)> build;
  SafePath::Want want;
  Fault fault;        // None: followed
  const char* where;  // the step named, below `dir` ("" for none, "/" and the like as they stand)
};

void PrintTo(const WayCase& c, std::ostream* out) { *out << c.name; }

void Private(const std::string& path, const std::string& bytes = "held") { FileTests::WritePrivateFile(path, bytes); }
void Link(const std::string& target, const std::string& at) { FileTests::MakeLink(target, at); }
void Folder(const std::string& path, mode_t mode, uid_t owner = 0) { FileTests::MakeFolder(path, mode, owner); }

using SafePath::Want;

const WayCase kWayCases[] = {
    {"ToAPrivateFile", [](auto& d, auto& p) { Private(d + "/a/file"); Link(d + "/a/file", p); }, Want::File,
     Fault::None, ""},
    {"RelativeToAPrivateFile", [](auto& d, auto& p) { Private(d + "/a/file"); Link("a/file", p); }, Want::File,
     Fault::None, ""},
    {"ThroughAChainOfLinks",
     [](auto& d, auto& p) {
       Private(d + "/a/file");
       Link("../a/file", d + "/a/hop");
       Link(d + "/a/hop", p);
     },
     Want::File, Fault::None, ""},
    {"ToAPrivateFolder", [](auto& d, auto& p) { Folder(d + "/a", 0755); Link(d + "/a", p); }, Want::Folder,
     Fault::None, ""},
    {"ThroughAFolderAnotherUserOwns",
     [](auto& d, auto& p) {
       Private(d + "/theirs/file");
       Folder(d + "/theirs", 0755, kOther);
       Link(d + "/theirs/file", p);
     },
     Want::File, Fault::FolderOfAnotherUser, "/theirs"},
    {"DownFromAFolderAnotherUserOwns",
     [](auto& d, auto& p) {
       Private(d + "/theirs/deep/file");
       Folder(d + "/theirs", 0755, kOther);
       Link(d + "/theirs/deep/file", p);
     },
     Want::File, Fault::FolderOfAnotherUser, "/theirs"},
    {"ThroughAFolderItsGroupMayWrite",
     [](auto& d, auto& p) {
       Private(d + "/shared/file");
       Folder(d + "/shared", 0775);
       Link(d + "/shared/file", p);
     },
     Want::File, Fault::FolderOthersMayWrite, "/shared"},
    {"ThroughAStickyFolderAnyoneMayWrite",
     [](auto& d, auto& p) {
       Private(d + "/tmp/file");
       Folder(d + "/tmp", 01777);
       Link(d + "/tmp/file", p);
     },
     Want::File, Fault::FolderOthersMayWrite, "/tmp"},
    {"ALinkOfAnotherUser",
     [](auto& d, auto& p) {
       Private(d + "/a/file");
       Link(d + "/a/file", d + "/hop");
       ASSERT_EQ(::lchown((d + "/hop").c_str(), kOther, kOther), 0);
       Link(d + "/hop", p);
     },
     Want::File, Fault::LinkOfAnotherUser, "/hop"},
    {"ALinkInAFolderOthersMayWrite",
     [](auto& d, auto& p) {
       Private(d + "/a/file");
       Folder(d + "/open", 01777);
       Link(d + "/a/file", d + "/open/hop");
       Link(d + "/open/hop", p);
     },
     Want::File, Fault::FolderOthersMayWrite, "/open"},
    {"AFileOfAnotherUser",
     [](auto& d, auto& p) {
       Private(d + "/a/file");
       ASSERT_EQ(::chown((d + "/a/file").c_str(), kOther, kOther), 0);
       Link(d + "/a/file", p);
     },
     Want::File, Fault::ThingOfAnotherUser, "/a/file"},
    {"AFileOthersMayWrite",
     [](auto& d, auto& p) {
       Private(d + "/a/file");
       ASSERT_EQ(::chmod((d + "/a/file").c_str(), 0646), 0);
       Link(d + "/a/file", p);
     },
     Want::File, Fault::ThingOthersMayWrite, "/a/file"},
    {"AFolderItsGroupMayWrite", [](auto& d, auto& p) { Folder(d + "/a", 0770); Link(d + "/a", p); }, Want::Folder,
     Fault::ThingOthersMayWrite, "/a"},
    {"AFolderWhereAFileBelongs", [](auto& d, auto& p) { Folder(d + "/a", 0700); Link(d + "/a", p); }, Want::File,
     Fault::OtherKind, "/a"},
    {"ADevice", [](auto&, auto& p) { Link("/dev/null", p); }, Want::File, Fault::OtherKind, "!/dev/null"},
    {"Nothing", [](auto& d, auto& p) { Link(d + "/gone", p); }, Want::File, Fault::NothingThere, "/gone"},
    {"AFileWhereAFolderIsPassed",
     [](auto& d, auto& p) {
       Private(d + "/a/file");
       Link(d + "/a/file/below", p);
     },
     Want::File, Fault::NothingThere, "/a/file"},
    {"ALinkToItself", [](auto&, auto& p) { Link("place", p); }, Want::File, Fault::TooManyLinks, "/place"},
    // Above the root in use only its own way down into it is the test's: /tmp is anyone's.
    {"OutsideTheRootInAFolderAnyoneMayWrite",
     [](auto&, auto& p) {
       char name[] = "/tmp/tvk_outside_XXXXXX";
       const std::string outside = ::mkdtemp(name);
       Private(outside + "/file");
       Link(outside + "/file", p);
     },
     Want::File, Fault::FolderOthersMayWrite, "!/tmp"},
};

class SafePathWalk : public FileTests::ScratchTest, public ::testing::WithParamInterface<WayCase> {};

TEST_P(SafePathWalk, FollowsOnlyAlongASafeWayAndNamesTheStepThatIsNot) {
  const WayCase& c = GetParam();
  const std::string place = Path("place");
  c.build(dir, place);
  if (HasFatalFailure()) return;
  const SafePath::Way way = SafePath::Walk(FileLocation(place), c.want);
  EXPECT_TRUE(way.link);
  EXPECT_EQ(way.Followed(), c.fault == Fault::None);
  EXPECT_EQ(static_cast<int>(way.unsafe.fault), static_cast<int>(c.fault)) << SafePath::Describe(way.unsafe);
  const std::string where = c.where;
  if (c.fault == Fault::None) {
    ASSERT_TRUE(way.folder);
    EXPECT_FALSE(way.RealPath().empty());
    EXPECT_EQ(fs::canonical(place).string(), way.RealPath());
  } else {
    EXPECT_FALSE(way.folder);
    // "!" names a path as it stands, the rest one below the test's folder.
    EXPECT_EQ(way.unsafe.where, where[0] == '!' ? where.substr(1) : dir + where) << SafePath::Describe(way.unsafe);
  }
  EXPECT_TRUE(way.origin);
  if (std::string(c.name) == "OutsideTheRootInAFolderAnyoneMayWrite") {
    std::error_code ignored;
    fs::remove_all(fs::read_symlink(place).parent_path(), ignored);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SafePathWalk, ::testing::ValuesIn(kWayCases),
                         [](const ::testing::TestParamInfo<WayCase>& info) { return std::string(info.param.name); });

// The words a line names the step with: its path, what it is, its mode and owner.
TEST(SafePathWords, NameTheStepItsModeAndOwner) {
  EXPECT_EQ(SafePath::Describe({Fault::FolderOthersMayWrite, "/x/open", S_IFDIR | 01777, 0}),
            "/x/open is a folder others may write (mode 1777, owner 0)");
  EXPECT_EQ(SafePath::Describe({Fault::FolderOfAnotherUser, "/x/theirs", S_IFDIR | 0755, kOther}),
            "/x/theirs is a folder of another user (mode 0755, owner 65534)");
  EXPECT_EQ(SafePath::Describe({Fault::ThingOfAnotherUser, "/x/cfg", S_IFREG | 0600, kOther}),
            "/x/cfg belongs to another user (mode 0600, owner 65534)");
  EXPECT_EQ(SafePath::Describe({Fault::ThingOthersMayWrite, "/x/cfg", S_IFREG | 0666, 0}),
            "/x/cfg may be written by others (mode 0666, owner 0)");
  EXPECT_EQ(SafePath::Describe({Fault::NothingThere, "/x/gone"}), "/x/gone is not there");
}

class SafePathWrite : public FileTests::ScratchTest {};

// The way is checked and its folder held; a folder of the way swapped for a link to another
// folder before the write (another user's doing, were the way not safe) changes nothing: the file
// is written, made and renamed in the folder that was checked.
TEST_F(SafePathWrite, AFolderSwappedForALinkAfterTheCheckDoesNotRedirectTheWrite) {
  const std::string place = Path("place");
  Private(Path("a/file"), "before");
  Private(Path("elsewhere/file"), "not the agent's");
  Link(Path("a/file"), place);
  const StoredPlace reached = StoredDoor::Reach(StoredRow::SettingsFile, FileLocation(place));
  ASSERT_EQ(reached.How(), StoredPlace::Reached::ThroughLink);
  // The folder of the checked way goes, and a link to another folder takes its name.
  ASSERT_EQ(::rename(Path("a").c_str(), Path("a.checked").c_str()), 0);
  Link(Path("elsewhere"), Path("a"));

  const int fd = reached.CreateNew(".tmp", 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "after", 5), 5);
  ::close(fd);
  ASSERT_TRUE(reached.Rename(".tmp", ""));
  EXPECT_EQ(ReadFile(Path("a.checked/file")), "after");
  EXPECT_EQ(ReadFile(Path("elsewhere/file")), "not the agent's");
  EXPECT_FALSE(FileTests::PathExists(Path("elsewhere/file.tmp")));
  const int read = reached.OpenForReading();
  ASSERT_GE(read, 0);
  char bytes[8] = {};
  EXPECT_EQ(::read(read, bytes, sizeof bytes), 5);
  ::close(read);
  EXPECT_STREQ(bytes, "after");
  struct stat status {};
  ASSERT_EQ(reached.Status("", status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(reached.Real().NativePath(), Path("a/file"));
}

// The door's own write through a followed link replaces the file the way ends at in its folder,
// keeping its owner and mode; the link and the folder's other names stay as they were.
TEST_F(SafePathWrite, TheDoorsWriteThroughALinkReplacesTheFileInItsOwnFolderKeepingItsOwnerAndMode) {
  const std::string place = Path("place");
  Private(Path("a/file"), "before");
  ASSERT_EQ(::chown(Path("a/file").c_str(), 0, 12), 0);
  Link(Path("a/file"), place);
  EXPECT_TRUE(StoredDoor::Write(StoredRow::ReportSequenceData, FileLocation(place), UText("after")));
  EXPECT_TRUE(fs::is_symlink(place));
  EXPECT_EQ(ReadFile(Path("a/file")), "after");
  struct stat status {};
  ASSERT_EQ(::stat(Path("a/file").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_gid, 12u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Path("a"))) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"file"});
}

}  // namespace
