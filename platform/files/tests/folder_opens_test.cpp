// The faces' opens for the archives, registration, peers, the HTTPS server and queries: a stored
// folder opened by its row and what lies below it opened from its descriptor, never through a
// link and never waiting; a folder copied with its links as links; a named file opened never
// through a link at its last name; a named file replaced in one rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/tests/test_root.h"

namespace {

namespace fs = std::filesystem;
using FileTests::ReadFile;
using FileTests::WriteFile;

class FolderOpensTest : public FileTests::ScratchTest {
 protected:
  // A storage folder of the test's own, and a file outside it.
  void SetUp() override {
    ScratchTest::SetUp();
    StorageLocations::SetStorageLocation(At("storage"));
    outside = Path("outside");
    WriteFile(outside, "not the agent's");
  }
  std::string outside;
};

struct Opened {
  explicit Opened(int fd) : fd(fd), error(fd < 0 ? errno : 0) {}
  ~Opened() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  int error;
};

// Below the peer cache's descriptor: a file and a folder of their kinds are opened; a link (to a
// file or to a folder), a FIFO and a thing of the other kind are refused at once.
TEST_F(FolderOpensTest, BelowAStoredFoldersDescriptorOnlyWhatIsOfItsKind) {
  const FileLocation cache = StoredInventory::LocationOf(StoredRow::PeerCacheFolder);
  const std::string root = cache.NativePath();
  fs::create_directories(root + "/sub");
  WriteFile(root + "/sub/file", "served");
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/sub/link").c_str()), 0);
  ASSERT_EQ(::symlink(Path("").c_str(), (root + "/linked-folder").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/sub/fifo").c_str(), 0600), 0);

  const Opened folder(StoredDoor::OpenFolderDescriptor(StoredRow::PeerCacheFolder, cache));
  ASSERT_GE(folder.fd, 0) << folder.error;
  const Opened sub(StoredDoor::OpenBelow(folder.fd, "sub", O_DIRECTORY));
  ASSERT_GE(sub.fd, 0) << sub.error;
  const Opened file(StoredDoor::OpenBelow(sub.fd, "file"));
  ASSERT_GE(file.fd, 0) << file.error;
  char bytes[16] = {};
  EXPECT_EQ(::read(file.fd, bytes, sizeof bytes), 6);
  EXPECT_EQ(std::string(bytes), "served");
  EXPECT_EQ(::fcntl(file.fd, F_GETFD), FD_CLOEXEC);

  const auto started = std::chrono::steady_clock::now();
  const struct {
    int parent;
    const char* name;
    int flags;
    int error;
  } refused[] = {
      {sub.fd, "link", 0, ELOOP},
      {sub.fd, "fifo", 0, EINVAL},
      {sub.fd, "file", O_DIRECTORY, ENOTDIR},
      {folder.fd, "sub", 0, EINVAL},
      {folder.fd, "linked-folder", O_DIRECTORY, ENOTDIR},
      {sub.fd, "missing", 0, ENOENT},
  };
  for (const auto& c : refused) {
    const Opened below(StoredDoor::OpenBelow(c.parent, c.name, c.flags));
    EXPECT_EQ(below.fd, -1) << c.name;
    EXPECT_EQ(below.error, c.error) << c.name;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(ReadFile(outside), "not the agent's");

  // A link the row does not follow below it is no folder of the row's; a path of another row is
  // the program's own fault.
  const Opened linked(
      StoredDoor::OpenFolderDescriptor(StoredRow::PeerCacheFolder, FileLocation(root + "/linked-folder")));
  EXPECT_EQ(linked.fd, -1);
  EXPECT_THROW(StoredDoor::OpenFolderDescriptor(StoredRow::PeerCacheFolder, FileLocation(Path(""))), StoredRowMismatch);
}

// The copy keeps bytes, modes and folders, takes a link as a link (the file it names untouched)
// and leaves out what is no file; what stood at the copy's place goes first.
TEST_F(FolderOpensTest, AFolderCopiedWithItsLinksAsLinks) {
  const FileLocation keys = StoredInventory::LocationOf(StoredRow::KeyStorage);
  const std::string from = keys.NativePath();
  const std::string to = from + ".previous";
  fs::create_directories(from + "/inner");
  WriteFile(from + "/key", "secret");
  ::chmod((from + "/key").c_str(), 0600);
  WriteFile(from + "/inner/cert", "certificate");
  ASSERT_EQ(::symlink(outside.c_str(), (from + "/extra.pem").c_str()), 0);
  ASSERT_EQ(::mkfifo((from + "/fifo").c_str(), 0600), 0);
  fs::create_directories(to);
  WriteFile(to + "/stale", "old");

  StoredDoor::CopyFolder(StoredRow::KeyStorage, keys, StoredRow::KeyStorageSnapshot, FileLocation(to));
  EXPECT_EQ(ReadFile(to + "/key"), "secret");
  EXPECT_EQ(FileTests::ModeOf(to + "/key"), 0600u);
  EXPECT_EQ(ReadFile(to + "/inner/cert"), "certificate");
  EXPECT_TRUE(fs::is_symlink(to + "/extra.pem"));
  EXPECT_EQ(fs::read_symlink(to + "/extra.pem").string(), outside);
  EXPECT_FALSE(fs::exists(fs::symlink_status(to + "/fifo")));
  EXPECT_FALSE(fs::exists(to + "/stale"));
  EXPECT_EQ(FileTests::ModeOf(to), 0700u);
  EXPECT_EQ(ReadFile(outside), "not the agent's");
  EXPECT_THROW(StoredDoor::CopyFolder(StoredRow::KeyStorage, FileLocation(from + "/missing"),
                                      StoredRow::KeyStorageSnapshot, FileLocation(to)),
               DirectoryNotFoundError);
}

// A named file's descriptor: never through a link at its last name and never waiting on a FIFO;
// a regular file is appended to. A replacement's rename takes a link's place, not its file's.
TEST_F(FolderOpensTest, ANamedFileNeverThroughALinkAndReplacedInOneRename) {
  ASSERT_EQ(::symlink(outside.c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  for (const char* name : {"link", "fifo"}) {
    const Opened opened(ActionPaths::OpenDescriptor(At(name), O_WRONLY | O_CREAT | O_APPEND));
    EXPECT_EQ(opened.fd, -1) << name;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  {
    const Opened day(ActionPaths::OpenDescriptor(At("day"), O_WRONLY | O_CREAT | O_APPEND));
    ASSERT_GE(day.fd, 0) << day.error;
    EXPECT_EQ(::write(day.fd, "line\n", 5), 5);
  }
  {
    const Opened day(ActionPaths::OpenDescriptor(At("day"), O_WRONLY | O_CREAT | O_APPEND));
    EXPECT_EQ(::write(day.fd, "more\n", 5), 5);
  }
  EXPECT_EQ(ReadFile(Path("day")), "line\nmore\n");

  UnixPlatform::FileWritingPath opened;
  const FileLocation working = ActionPaths::UniqueFileIn(At(""), UText("work"), opened);
  EXPECT_EQ(FileTests::ModeOf(working.NativePath()), 0600u);
  ASSERT_TRUE(opened.IsOpen());
  EXPECT_EQ(::write(opened.descriptor, "new", 3), 3);
  opened.Close();
  ActionPaths::MoveReplacing(working, At("link"));
  EXPECT_FALSE(fs::is_symlink(Path("link")));
  EXPECT_EQ(ReadFile(Path("link")), "new");
  EXPECT_EQ(ReadFile(outside), "not the agent's");
  EXPECT_THROW(ActionPaths::MoveReplacing(working, At("again")), FileMoveError);
}

}  // namespace
