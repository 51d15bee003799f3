// A file a user names is read with that user's rights and only when it is a regular file of
// the user's own: root, reading for the user, never follows a link, blocks on a FIFO, reads a
// file the user could not reach, or takes one the user does not own.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "data/system/tests/scratch_tree.h"
#include "data/system/user_file_read.h"

namespace {

struct passwd Nobody() {
  const struct passwd* entry = ::getpwnam("nobody");
  return entry ? *entry : passwd{};
}

struct ReadCase {
  const char* name;
  const char* path;  // in the scratch tree
  UserFileReadResult result;
  int errorNumber;
};

TEST(UserFileRead, OnlyARegularFileOfTheUsersOwnIsRead) {
  ASSERT_EQ(::geteuid(), 0u) << "reading as another user needs root";
  const struct passwd user = Nobody();
  ASSERT_NE(user.pw_name, nullptr);
  const ScratchTree tree;
  ::chmod(tree.Path().c_str(), 0755);
  const auto own = [&](const std::string& path, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), user.pw_uid, user.pw_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  own(tree.Write("own", "cookie bytes"), 0600);
  own(tree.Write("empty", ""), 0600);
  tree.Write("root-readable", "root's");
  ::chmod(tree.At("root-readable").c_str(), 0644);
  tree.Write("root-only", "root's secret");
  ::chmod(tree.At("root-only").c_str(), 0600);
  // The user's own file in a folder the user cannot enter.
  own(tree.Write("closed/own", "out of reach"), 0644);
  ::chmod(tree.At("closed").c_str(), 0700);
  tree.Link("link-to-own", tree.At("own"));
  ASSERT_EQ(::lchown(tree.At("link-to-own").c_str(), user.pw_uid, user.pw_gid), 0);
  ASSERT_EQ(::mkfifo(tree.At("fifo").c_str(), 0600), 0);
  own(tree.At("fifo"), 0600);
  own(tree.Folder("folder"), 0755);

  const ReadCase cases[] = {
      {"TheUsersOwnFile", "own", UserFileReadResult::Read, 0},
      {"AnEmptyFileOfTheUsers", "empty", UserFileReadResult::Read, 0},
      {"RootsReadableFile", "root-readable", UserFileReadResult::NotOwnedByUser, 0},
      {"RootsPrivateFile", "root-only", UserFileReadResult::NotOwnedByUser, 0},
      {"OutOfTheUsersReach", "closed/own", UserFileReadResult::CannotOpen, EACCES},
      {"ALinkToTheUsersFile", "link-to-own", UserFileReadResult::SymbolicLink, 0},
      {"AFifoOfTheUsers", "fifo", UserFileReadResult::NotRegularFile, 0},
      {"AFolderOfTheUsers", "folder", UserFileReadResult::NotRegularFile, 0},
      {"Missing", "missing", UserFileReadResult::CannotOpen, ENOENT},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const UserFileRead read = ReadOwnFileAsUser(user, tree.At(c.path), 1024, std::chrono::seconds(20));
    EXPECT_EQ(read.result, c.result) << UserFileReadReason(read, 1024);
    EXPECT_EQ(read.errorNumber, c.errorNumber);
    EXPECT_EQ(read.bytes, c.result == UserFileReadResult::Read ? ScratchTree::Contents(tree.At(c.path)) : "");
  }

  // A file past the limit is refused whole; one at the limit is read.
  EXPECT_EQ(ReadOwnFileAsUser(user, tree.At("own"), 11, std::chrono::seconds(20)).result, UserFileReadResult::TooLarge);
  EXPECT_EQ(ReadOwnFileAsUser(user, tree.At("own"), 12, std::chrono::seconds(20)).bytes, "cookie bytes");
}

TEST(UserFileRead, TheReasonNamesTheRefusal) {
  UserFileRead read;
  read.result = UserFileReadResult::CannotOpen;
  read.errorNumber = EACCES;
  EXPECT_EQ(UserFileReadReason(read, 10), "cannot be read by the user (Permission denied)");
  read = {UserFileReadResult::SymbolicLink, 0, ""};
  EXPECT_EQ(UserFileReadReason(read, 10), "is a symbolic link");
  read = {UserFileReadResult::TooLarge, 0, ""};
  EXPECT_EQ(UserFileReadReason(read, 1048576), "is larger than 1048576 bytes");
}

}  // namespace
