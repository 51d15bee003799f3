// The file inspectors as a user of evalq meets them: links, their targets, special files and
// a group id the system does not know, whose failure is reported with its own text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "program_run.h"

// Builds one folder holding a plain file, two links and a pipe, asks evalq six questions about it
// in one run, and compares the whole report, so wording, answer order and blank lines all count.
TEST(EvalqFileInspectors, QueryFileAnswers) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  const std::string files = folder.Path() + "/files";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  std::filesystem::create_directories(files);
  folder.Write("files/data", "x");
  // The target is relative to the link's own folder, so "link" leads to files/data, while
  // "dangling" leads to nothing and must answer False.
  std::filesystem::create_symlink("data", files + "/link");
  std::filesystem::create_symlink("gone", files + "/dangling");
  ASSERT_EQ(::mkfifo((files + "/pipe").c_str(), 0600), 0);
  // 0754 gives the expected triple: rwxr-xr--, user mask 7, and group write False because 5 is
  // r-x.
  ASSERT_EQ(::chmod((files + "/data").c_str(), 0754), 0);
  // Giving a file to an arbitrary group takes privilege; without it the test stops here. The id
  // exceeds 2147483647, so it also needs unsigned handling.
  ASSERT_EQ(::chown((files + "/data").c_str(), 0, 3999999999u), 0);
  const std::string in = "folder \"" + files + "\"";
  const std::string questions = "Q: names of symlinks of " + in + "\nQ: value accessible of symlink \"dangling\" of " +
                                in + "\nQ: (mode of it, user mask of it, group write of it) of file (symlink \"link\" of " +
                                in + ")\nQ: names of fifo files of " + in + "\nQ: device type of device file \"/dev/null\"" +
                                "\nQ: group name of file \"data\" of " + in + "\n";
  const ProgramResult result = RunEvalq({folder.Write("in.qna", questions)}, "", root, folder.Path());
  EXPECT_EQ(result.status, 0);
  // "dangling" precedes "link" although it was created second.
  EXPECT_EQ(result.out, "Q: names of symlinks of " + in + "\nA: dangling\nA: link\n\n" +
                            "Q: value accessible of symlink \"dangling\" of " + in + "\nA: False\n\n" +
                            "Q: (mode of it, user mask of it, group write of it) of file (symlink \"link\" of " + in +
                            ")\nA: rwxr-xr--, 7, False\n\n" + "Q: names of fifo files of " + in + "\nA: pipe\n\n" +
                            "Q: device type of device file \"/dev/null\"\nA: char\n\n" + "Q: group name of file \"data\" of " +
                            in + "\nE: No group found for data\n\n");
}
