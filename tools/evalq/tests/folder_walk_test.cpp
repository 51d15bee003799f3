// Folder walks as a user of evalq meets them: a tree deeper than the process's descriptor limit
// is counted whole (or the evaluation fails), never short, and a name that is not text does not
// hide its file nor is shown as text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

// The soft descriptor limit of this process (and so of evalq, which it starts) for a scope.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// A chain of `depth` nested folders "d" under `top`, a file "f" at each depth of `files`, and at
// each depth of `siblings` a folder "s" beside the next "d" holding a file: made relative to each
// level, since the deepest paths are longer than the system takes.
void MakeChain(const std::string& top, int depth, const std::set<int>& files, const std::set<int>& siblings) {
  std::filesystem::create_directories(top);
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(at, 0);
  for (int level = 1; level <= depth; ++level) {
    if (siblings.count(level)) {
      ASSERT_EQ(::mkdirat(at, "s", 0755), 0);
      const int file = ::openat(at, "s/f", O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
    }
    ASSERT_EQ(::mkdirat(at, "d", 0755), 0);
    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY);
    ::close(at);
    ASSERT_GE(next, 0);
    at = next;
    if (files.count(level)) {
      const int file = ::openat(at, "f", O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
    }
  }
  ::close(at);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

class EvalqFolderWalks : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root + "/var/opt/TVKClient"); }
  // rm takes a tree of any depth; the temporary folder's own removal does not.
  void TearDown() override { std::system(("rm -rf '" + folder.Path() + "/trees'").c_str()); }

  // evalq's answers, one line each ("A: …" or "E: …"), to the questions.
  std::string Answers(const std::string& questions, const std::map<std::string, std::string>& environment = {}) {
    const ProgramResult result = RunEvalq({folder.Write("in.qna", questions)}, "", root, folder.Path(), environment);
    std::string answers;
    for (std::size_t at = 0; at < result.out.size();) {
      std::size_t end = result.out.find('\n', at);
      if (end == std::string::npos) end = result.out.size();
      const std::string line = result.out.substr(at, end - at);
      if (line.rfind("A: ", 0) == 0 || line.rfind("E: ", 0) == 0) answers += line + "\n";
      at = end + 1;
    }
    return answers;
  }

  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  const std::string trees = folder.Path() + "/trees";
};

// Deeper than the limit: every file is counted, by the count and by the values alike, the chain
// read once and the comb (a sibling folder with a file at every level) going back up through
// each level again.
TEST_F(EvalqFolderWalks, ATreeDeeperThanTheDescriptorLimitIsCountedWhole) {
  ASSERT_NO_FATAL_FAILURE(MakeChain(trees + "/chain", 1500, {1, 200, 750, 1500}, {}));
  std::set<int> everyLevel;
  for (int level = 1; level <= 600; ++level) everyLevel.insert(level);
  ASSERT_NO_FATAL_FAILURE(MakeChain(trees + "/comb", 600, {600}, everyLevel));
  std::string questions;
  for (const char* tree : {"chain", "comb"})
    for (const char* what : {"number of descendants of folder ", "number of descendant folders of folder ",
                             "number of (descendants of folder ", "number of (descendant folders of folder "}) {
      const bool values = std::string(what).find('(') != std::string::npos;
      questions += std::string("Q: ") + what + "\"" + trees + "/" + tree + "\"" + (values ? ") whose (true)" : "") + "\n";
    }
  const std::string expected = "A: 4\nA: 1500\nA: 4\nA: 1500\nA: 601\nA: 1200\nA: 601\nA: 1200\n";
  for (const rlim_t limit : {rlim_t{64}, rlim_t{256}}) {
    DescriptorLimit lowered(limit);
    ASSERT_TRUE(lowered.Ok());
    EXPECT_EQ(Answers(questions), expected) << "descriptor limit " << limit;
  }
#if !defined(__SANITIZE_ADDRESS__)
  // With hardly a descriptor to spare, an answer is whole or an error that says why. (Not in the
  // sanitizer build: the undefined-behaviour checker probes memory through a pipe when it checks
  // an object's type, so with no descriptor left it reports a false fault and ends the program.)
  DescriptorLimit starved(16);
  ASSERT_TRUE(starved.Ok());
  const std::vector<std::string> got = Lines(Answers(questions)), wanted = Lines(expected);
  ASSERT_EQ(got.size(), wanted.size());
  std::size_t errors = 0;
  for (std::size_t at = 0; at < got.size(); ++at) {
    if (got[at].rfind("E: ", 0) != 0) {
      EXPECT_EQ(got[at], wanted[at]);
    } else {
      ++errors;
      EXPECT_NE(got[at].find("Too many open files"), std::string::npos) << got[at];
    }
  }
  EXPECT_GT(errors, 0u) << "16 descriptors sufficed: the case shows nothing";
#endif
}

// A chain whose paths outgrow what the system takes: the count, made level by level, is whole;
// the values, which carry whole paths, are whole or fail, never short.
TEST_F(EvalqFolderWalks, AChainPastThePathLimitIsCountedWholeOrFails) {
  ASSERT_NO_FATAL_FAILURE(MakeChain(trees + "/chain", 3000, {1, 200, 750, 1500, 3000}, {}));
  const std::string in = "folder \"" + trees + "/chain\"";
  DescriptorLimit lowered(256);
  ASSERT_TRUE(lowered.Ok());
  const std::vector<std::string> answers = Lines(Answers("Q: number of descendants of " + in +
                                                        "\nQ: number of descendant folders of " + in +
                                                        "\nQ: number of (descendants of " + in + ") whose (true)\n"));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], "A: 5");
  EXPECT_EQ(answers[1], "A: 3000");
  EXPECT_TRUE(answers[2] == "A: 5" || answers[2].rfind("E: ", 0) == 0) << answers[2];
}

// A file whose name is not text is among the descendants (in byte form) and the binary named
// files, in the C locale and in a UTF-8 one; plain "files" leave it out, as they always have.
TEST_F(EvalqFolderWalks, ANameThatIsNotTextDoesNotHideItsFile) {
  std::filesystem::create_directories(trees + "/names");
  folder.Write("trees/names/bad\xff", "");
  folder.Write("trees/names/ok", "");
  const std::string in = "folder \"" + trees + "/names\"";
  const std::string questions = "Q: number of descendants of " + in + "\nQ: number of (descendants of " + in +
                                ") whose (true)\nQ: number of binary named files of " + in +
                                "\nQ: number of files of " + in + "\n";
  for (const char* locale : {"C", "C.UTF-8"})
    EXPECT_EQ(Answers(questions, {{"LC_ALL", locale}}), "A: 2\nA: 2\nA: 2\nA: 1\n") << locale;
}

// Such a name, or a path through a folder so named, is never shown as text: "name", "pathname",
// "location" and the file's own text fail as not UTF-8 in either locale (which ends the list),
// while the binary forms keep its bytes, the file reads as any other, and so does the other.
TEST_F(EvalqFolderWalks, ANameThatIsNotTextIsNoString) {
  const std::string names = trees + "/names";
  std::filesystem::create_directories(names + "/sub\xff");
  folder.Write("trees/names/bad\xff", "k=v\n");
  folder.Write("trees/names/ok", "");
  folder.Write("trees/names/sub\xff/in", "");
  const std::string in = " of descendants of folder \"" + names + "\"";
  const std::string notUTF8 = "E: Unrepresentable binary data in binary_string. Not UTF-8.\n";
  const struct {
    std::string question;
    std::string answers;
  } cases[] = {
      {"names" + in, notUTF8},
      {"pathnames" + in, notUTF8},
      {"(it as string)" + in, notUTF8},
      {"locations" + in, "A: " + names + "\nA: " + names + "\n" + notUTF8},
      {"names of binary named files of folder \"" + names + "\"", notUTF8},
      {"names of descendants whose (name of it = \"ok\") of folder \"" + names + "\"", "A: ok\n"},
      {"(binary name of it = binary_string \"626164ff\")" + in, "A: True\nA: False\nA: False\n"},
      // The file itself is read as any other.
      {"key \"k\" of descendants whose (binary name of it = binary_string \"626164ff\") of folder \"" + names + "\"",
       "A: v\n"},
      {"lengths of binary pathnames" + in, "A: " + std::to_string(names.size() + 5) + "\nA: " +
                                               std::to_string(names.size() + 3) + "\nA: " +
                                               std::to_string(names.size() + 8) + "\n"},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    for (const auto& c : cases)
      EXPECT_EQ(Answers("Q: " + c.question + "\n", {{"LC_ALL", locale}}), c.answers) << locale << ": " << c.question;
  }
}

}  // namespace
