// The one rule for stored things: what stands where a folder or a file belongs and cannot be
// used as one (of the wrong kind, or refused for lack of permission) goes to the first free
// ".bak" name, a folder is made anew, and what can be used (a link to the right kind included)
// is left where it is.
#include "platform/files/stored_inventory.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files/tests/test_root.h"
#include "testsupport/immutable_file.h"
#include "testsupport/permission_override.h"

namespace {

namespace fs = std::filesystem;

enum class Standing { Nothing, File, Folder, DanglingLink, LinkToFile, LinkToFolder, Fifo, Socket };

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
    case Standing::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Standing::Socket: {
      const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
      struct sockaddr_un address {};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path);
      path.copy(address.sun_path, path.size());
      EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ::close(socket);
      break;
    }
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
    // A FIFO where a file belongs is of the wrong kind: it goes aside, no reader waits on it.
    {"FileFifo", StoredKind::RegularFile, Standing::Fifo, true},
    {"FileSocket", StoredKind::RegularFile, Standing::Socket, true},
    // A lock is held on nothing but a regular file standing at the path itself.
    {"LockFileNothing", StoredKind::LockFile, Standing::Nothing, false},
    {"LockFileFile", StoredKind::LockFile, Standing::File, false},
    {"LockFileFolder", StoredKind::LockFile, Standing::Folder, true},
    {"LockFileDanglingLink", StoredKind::LockFile, Standing::DanglingLink, true},
    {"LockFileLinkToFile", StoredKind::LockFile, Standing::LinkToFile, true},
    {"LockFileFifo", StoredKind::LockFile, Standing::Fifo, true},
    {"LockFileSocket", StoredKind::LockFile, Standing::Socket, true},
    {"DatabaseFolder", StoredKind::Database, Standing::Folder, true},
    {"ContentFileLinkToFolder", StoredKind::ContentFile, Standing::LinkToFolder, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredRule, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// What root is refused once it gives up reading past permission bits, as the agent is when it
// runs without those capabilities: the rule runs in a child that gave them up.
struct RefusedCase {
  const char* name;
  StoredKind kind;
  bool makeFolder;
  bool folder;          // what stands there: a folder with one file, or a file
  unsigned mode;        // its permission bits
  bool throughLink;     // reached through a symbolic link
  bool immutable;       // made immutable (chattr +i): refused with EPERM, not for lack of permission
  const char* why;      // the line's reason when set aside, nullptr when left
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class StoredRuleRefused : public ::testing::TestWithParam<RefusedCase> {};

// The rule's line in the child, or "kept", or "failed: ..." when it could not run.
std::string RuleWithoutOverride(const std::string& path, StoredKind kind, bool makeFolder) {
  return TestPeer::AnswerWithoutPermissionOverride([&]() -> std::string {
    try {
      const FileLocation aside = StoredInventory::SetAsideUnusable(FileLocation(path), kind, 0777, makeFolder);
      return aside.IsEmpty() ? "kept" : StoredInventory::SetAsideText(FileLocation(path), kind, aside);
    } catch (const DebuggableException& failure) {
      return "failed: " + failure.GetMessage().ToStdString();
    }
  });
}

TEST_P(StoredRuleRefused, SetsAsideWhatThisProcessMayNotUseForLackOfPermissionOnly) {
  const RefusedCase& c = GetParam();
  const std::string folder = FileTests::Root() + "/refused_" + c.name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string path = folder + "/thing";
  const std::string real = c.throughLink ? path + ".target" : path;
  if (c.folder) {
    fs::create_directory(real);
    FileTests::WriteFile(real + "/inside", "x");
  } else {
    FileTests::WriteFile(real, "x");
  }
  if (c.throughLink) fs::create_symlink(real, path);
  fs::permissions(real, static_cast<fs::perms>(c.mode));
  std::optional<TestPeer::ImmutableFile> pinned;
  if (c.immutable) {
    pinned.emplace(real);
    if (!pinned->Made()) GTEST_SKIP() << "chattr +i is not available here";
  }

  const std::string said = RuleWithoutOverride(path, c.kind, c.makeFolder);
  if (!c.why) {
    EXPECT_EQ(said, "kept");
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    return;
  }
  const std::string made = c.kind == StoredKind::Folder ? " and the folder made." : ", and the file is made anew.";
  EXPECT_EQ(said, path + c.why + ": moved aside to " + path + ".bak" + made);
  // What went aside keeps what it held.
  const std::string held = c.throughLink ? real : path + ".bak";
  fs::permissions(held, fs::perms::owner_all);
  EXPECT_EQ(FileTests::ReadFile(c.folder ? held + "/inside" : held), "x");
  if (c.kind == StoredKind::Folder && c.makeFolder) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  }
}

constexpr char kFolderRefused[] = " could not be read, written or searched";
constexpr char kFileRefused[] = " could not be read or written";

const RefusedCase kRefusedCases[] = {
    {"FolderNoPermissions", StoredKind::Folder, true, true, 0000, false, false, kFolderRefused},
    {"FolderNotSearchable", StoredKind::Folder, true, true, 0600, false, false, kFolderRefused},
    {"FolderReadOnly", StoredKind::Folder, true, true, 0500, false, false, kFolderRefused},
    {"FolderByWriterNoPermissions", StoredKind::Folder, false, true, 0000, false, false, kFolderRefused},
    {"FolderLinkToRefused", StoredKind::Folder, true, true, 0000, true, false, kFolderRefused},
    {"FolderOwnerOnly", StoredKind::Folder, true, true, 0700, false, false, nullptr},
    {"FileNoPermissions", StoredKind::RegularFile, true, false, 0000, false, false, kFileRefused},
    {"FileReadOnly", StoredKind::RegularFile, true, false, 0400, false, false, kFileRefused},
    {"FileLinkToRefused", StoredKind::RegularFile, true, false, 0000, true, false, kFileRefused},
    {"FileOwnerReadWrite", StoredKind::RegularFile, true, false, 0600, false, false, nullptr},
    {"FileImmutable", StoredKind::RegularFile, true, false, 0600, false, true, nullptr},
    {"DatabaseNoPermissions", StoredKind::Database, true, false, 0000, false, false, kFileRefused},
    {"ContentFileWriteOnly", StoredKind::ContentFile, true, false, 0200, false, false, kFileRefused},
    // A refused folder where a file belongs is told as of the wrong kind.
    {"FolderWrongKindStaysWrongKind", StoredKind::RegularFile, true, true, 0000, false, false, " was no regular file"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredRuleRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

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
