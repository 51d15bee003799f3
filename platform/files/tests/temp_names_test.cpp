/*
 * Checks the making of uniquely named files, folders and FIFOs on the real file system, together
 * with mode changes and the write protection test. Each test works in its own empty `dir` below
 * the process-wide root, and Suffix splits a made name into the requested prefix and the generated
 * part. Where the umask applies, the expected mode is worked out from ProcessUmask and so follows
 * the mask of the run.
 */
#include "platform/files/temp_names.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files/file_status.h"
#include "platform/files/lower_level.h"
#include "platform/files/process_umask.h"
#include "platform/files/tests/test_root.h"

namespace {

using FileTests::ModeOf;
using FileTests::PathExists;

class TempNamesTest : public FileTests::ScratchTest {};

// The part of `made` after `prefix`, checked to sit directly in `folder`.
std::string Suffix(const FileLocation& made, const std::string& folder, const std::string& prefix) {
  std::string text = made.Text();
  // rfind with position 0 can match only at the start, so this is a prefix test. With folder /r/s
  // and prefix x, /r/s/xAb12Cd passes and gives Ab12Cd, skipping 4 + 1 + 1 characters.
  EXPECT_EQ(text.rfind(folder + "/" + prefix, 0), 0u) << text;
  return text.substr(folder.size() + 1 + prefix.size());
}

TEST_F(TempNamesTest, TempFolderLivesUnderTheRoot) {
  FileLocation folder = TempFolder();
  EXPECT_EQ(folder.Text(), FileTests::Root() + "/var/tmp");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Text()));
  EXPECT_EQ(ClientUIFolder(UText()).Text(), FileTests::Root() + "/var/tmp/TVK/ClientUI");
  EXPECT_EQ(ClientUIFolder(UText("1000")).Text(), FileTests::Root() + "/var/tmp/TVK/ClientUI/.1000");
  // Asking for the ClientUI folders only names them. The root is shared by the whole process, so
  // this also needs that no earlier test made TVK there.
  EXPECT_FALSE(PathExists(FileTests::Root() + "/var/tmp/TVK"));
}

TEST_F(TempNamesTest, UniqueFilesAndFolders) {
  FileLocation file = UniqueFileIn(FileLocation(dir), UText("x"));
  EXPECT_EQ(Suffix(file, dir, "x").size(), 6u);
  EXPECT_TRUE(std::filesystem::is_regular_file(file.Text()));
  EXPECT_EQ(std::filesystem::file_size(file.Text()), 0u);
  EXPECT_EQ(ModeOf(file.Text()), 0600u);

  FileLocation folder = UniqueFolderIn(FileLocation(dir), UText("d"));
  EXPECT_EQ(Suffix(folder, dir, "d").size(), 6u);
  EXPECT_TRUE(std::filesystem::is_directory(folder.Text()));
  // The mask counts for the folder but not for the 0600 expected of the file. A mask of 022 leaves
  // 0700 as it is; 0277 would give 0500.
  EXPECT_EQ(ModeOf(folder.Text()), 0700u & ~ProcessUmask::Get());

  EXPECT_THROW(UniqueFileIn(FileLocation(), UText("x")), EmptyFileLocationError);
  EXPECT_THROW(UniqueFolderIn(FileLocation(), UText("x")), EmptyFileLocationError);
}

TEST_F(TempNamesTest, UniqueFileKeptOpen) {
  UnixPlatform::FileWritingPath opened;
  FileLocation file = UniqueFileIn(FileLocation(dir), UText("o"), opened);
  ASSERT_TRUE(opened.IsOpen());
  EXPECT_TRUE(::fcntl(opened.descriptor, F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(::write(opened.descriptor, "data", 4), 4);
  opened.Close();
  EXPECT_EQ(FileTests::ReadFile(file.Text()), "data");
  EXPECT_EQ(ModeOf(file.Text()), 0600u);
}

TEST_F(TempNamesTest, OverlongTemplateTouchesNothing) {
  std::string prefix(1100, 'p');
  try {
    UniqueFolderIn(FileLocation(dir), UText(prefix));
    ADD_FAILURE();
  } catch (const CreateUniqueFileLocationFailed& e) {
    // The code is 1 rather than ENAMETOOLONG, which Linux gives for a name above 255 bytes. The
    // exception is caught by hand because EXPECT_THROW does not look at its contents.
    EXPECT_EQ(e.Code(), 1);
  }
  EXPECT_THROW(UniqueFileIn(FileLocation(dir), UText(prefix)), CreateUniqueFileLocationFailed);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(TempNamesTest, PipesAndNamesNextToLocations) {
  FileTests::WriteFile(Path("anchor"), "a");
  FileLocation pipe = UniqueFifoIn(At("anchor"), UText("p"));
  EXPECT_EQ(Suffix(pipe, dir, "p").size(), 6u);
  struct stat s;
  ASSERT_EQ(::lstat(pipe.Text().c_str(), &s), 0);
  EXPECT_TRUE(S_ISFIFO(s.st_mode));

  FileLocation next = UniqueFileNextTo(At("anchor"), UText("n"));
  EXPECT_EQ(Suffix(next, dir, "n").size(), 6u);
  // Given a folder, the new file goes inside it; given the regular file `anchor` above, it became
  // a sibling.
  FileLocation inside = UniqueFileNextTo(FileLocation(dir), UText("i"));
  EXPECT_EQ(Suffix(inside, dir, "i").size(), 6u);

  FileLocation free = UniqueNameNextTo(At("anchor"));
  EXPECT_EQ(Suffix(free, dir, "temp").size(), 6u);
  EXPECT_FALSE(PathExists(free.Text()));
  FileLocation tempName = UniqueTempName();
  EXPECT_FALSE(PathExists(tempName.Text()));
  EXPECT_THROW(UniqueFileNextTo(FileLocation(), UText("n")), EmptyFileLocationError);
}

TEST_F(TempNamesTest, TemporaryFiles) {
  FileLocation made;
  ASSERT_TRUE(TryUniqueTempFile(made, UText()));
  EXPECT_EQ(Suffix(made, TempFolder().Text(), "vantor").size(), 6u);
  EXPECT_TRUE(PathExists(made.Text()));
  FileLocation fifo = UniqueTempFifo(UText("f"));
  EXPECT_TRUE(PathExists(fifo.Text()));
  // The Try form answers false where UniqueFileIn throws, and leaves the caller's location as it
  // was.
  FileLocation unchanged("/kept");
  EXPECT_FALSE(TryUniqueTempFile(unchanged, UText(std::string(1100, 'p'))));
  EXPECT_EQ(unchanged.Text(), "/kept");
}

TEST_F(TempNamesTest, ReadOnlyAndExecutableBits) {
  const unsigned mask = ProcessUmask::Get();
  FileTests::WriteFile(Path("f"), "x");
  ASSERT_EQ(::chmod(Path("f").c_str(), 0664), 0);
  FileLayerAccess::SetReadOnly(At("f"), true);
  EXPECT_EQ(ModeOf(Path("f")), 0444u);
  FileLayerAccess::SetReadOnly(At("f"), false);
  // Clearing read-only adds write for everyone, then applies the mask to the whole mode and not
  // just to the added bits: 0666 becomes 0644 under 022 and 0640 under 027. Setting read-only
  // ignores the mask.
  EXPECT_EQ(ModeOf(Path("f")), (0444u | 0222u) & ~mask);
  ASSERT_EQ(::chmod(Path("f").c_str(), 0644), 0);
  FileLayerAccess::SetExecutable(At("f"), true);
  EXPECT_EQ(ModeOf(Path("f")), (0644u | 0111u) & ~mask);
  ASSERT_EQ(::chmod(Path("f").c_str(), 0755), 0);
  FileLayerAccess::SetExecutable(At("f"), false);
  EXPECT_EQ(ModeOf(Path("f")), 0644u);
  ChangeFileMode(At("f"), 0600);
  EXPECT_EQ(ModeOf(Path("f")), 0600u);
  EXPECT_THROW(ChangeFileMode(At("none"), 0600), FileNotFoundError);
  ChangeFileOwner(At("f"), ::getuid(), ::getgid());
  EXPECT_THROW(FileLayerAccess::SetReadOnly(FileLocation(), true), EmptyFileLocationError);
}

TEST_F(TempNamesTest, WriteProtection) {
  FileTests::WriteFile(Path("f"), "x");
  EXPECT_FALSE(At("f").IsWriteProtected());
  EXPECT_THROW(At("none").IsWriteProtected(), FileNotFoundError);
  EXPECT_THROW(FileLocation().IsWriteProtected(), EmptyFileLocationError);
  // An unprivileged process may not write the superuser's 0644 file.
  if (::getuid() != 0) GTEST_SKIP() << "needs a privileged test run";
  ASSERT_EQ(::chmod(Path("f").c_str(), 0644), 0);
  // mkdtemp made both folders 0700. Without search permission on them the child could not reach
  // the file, and its mode would never be tested.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(FileTests::Root().c_str(), 0755), 0);
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The group goes first: after setuid the process may no longer change it. Exit code 10 stands
    // apart from the answers 0 and 1, so the parent can skip, and _exit keeps the child from
    // running the parent's exit handlers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    ::_exit(At("f").IsWriteProtected() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
