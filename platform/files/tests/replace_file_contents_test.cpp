/*
 * Checks that replacing a file's contents is all or nothing: afterwards the name holds either the
 * complete new bytes or the untouched old ones, and no working file is left beside it. The tests
 * read the file back and list its folder after each replacement. Failure is brought about in a
 * child process under a file size limit, which reports what it caught through its exit code while
 * the parent looks at the disk.
 */
#include "platform/files/replace_file_contents.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/process_umask.h"
#include "platform/files/tests/test_root.h"

namespace {

using FileTests::ModeOf;
using FileTests::ReadFile;
using FileTests::WriteFile;

class ReplaceFileContentsTest : public FileTests::ScratchTest {
 protected:
  // Lists the whole folder, so a working file left behind shows up as a second name whatever it is
  // called.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
  }
};

TEST_F(ReplaceFileContentsTest, WritesTheWholeFileAndLeavesNothingBeside) {
  struct Case {
    const char* name;
    std::string before;  // empty: no file yet
    std::string after;
  };
  // The shorter case would show an old tail left after the new byte, and the binary one a write
  // that stops at a zero byte.
  const Case cases[] = {
      {"new file", "", "fresh"},
      {"longer than before", "ab", std::string(70000, 'x')},
      {"shorter than before", std::string(5000, 'y'), "z"},
      {"emptied", "something", ""},
      {"binary", "old", std::string("\0\xFF\n", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("state");
    // Removes what the case before left, so that "new file" and the others start from the state
    // they name.
    std::filesystem::remove(path);
    if (!c.before.empty()) WriteFile(path, c.before);
    ReplaceFileContents(FileLocation(path), UText(c.after));
    EXPECT_EQ(ReadFile(path), c.after);
    EXPECT_EQ(Names(), std::vector<std::string>{"state"});
  }
}

TEST_F(ReplaceFileContentsTest, TheFileGetsTheUmaskModeWhateverItHadBefore) {
  const std::string path = Path("state");
  WriteFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ReplaceFileContents(FileLocation(path), UText("new"));
  // The new file does not take over the old 0600: with a umask of 022 it ends up as 0644.
  EXPECT_EQ(ModeOf(path), 0666u & ~static_cast<unsigned>(ProcessUmask::Get()));
}

TEST_F(ReplaceFileContentsTest, AFailedWriteKeepsTheOldFileAndRemovesTheNewOne) {
  const std::string path = Path("state");
  const std::string before = "the old contents";
  WriteFile(path, before);
  // The limit holds for a whole process and a lowered hard limit cannot in general be raised
  // again, so it is set in a child and the other tests are not affected.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // A file size limit makes the write fail even for root.
    std::signal(SIGXFSZ, SIG_IGN);
    // Eight bytes are allowed and 4096 are written. With the signal ignored, going over the limit
    // makes the write fail with an error and does not kill the child.
    const rlimit limit{8, 8};
    // 90 keeps a failed setup apart from the results 0, 1 and 2. _exit leaves without running the
    // exit handlers copied from the parent.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
    try {
      ReplaceFileContents(FileLocation(path), UText(std::string(4096, 'n')));
    } catch (const FileIOError&) {
      ::_exit(0);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure raised, 2: not a file error";
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"state"});
}

TEST_F(ReplaceFileContentsTest, AMissingFolderRaisesAFileError) {
  EXPECT_THROW(ReplaceFileContents(At("no/such/state"), UText("x")), FileIOError);
}

}  // namespace
