// Ctrl-C typed at evalq's prompt on a terminal, alone and under `make run`: it abandons the
// question being answered and the prompt comes back; a second one before the next line, or
// Ctrl-D, ends evalq with status 0, and make never takes it as an interruption of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "program_run.h"
#include "testsupport/terminal.h"

namespace {

using TestPeer::Terminal;

// Long enough that only an interruption ends it within the test's time.
constexpr char kSlowQuestion[] = "number of (integers in (1, 2000000000)) whose (it mod 7 = 8)";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The processor time of a process so far, in clock ticks (user and system).
long ProcessorTicks(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long user = 0, system = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stol(field);
    if (index == 15) system = std::stol(field);
  }
  return user + system;
}

// The evalq process whose TVK_ROOT is `root`, or 0.
pid_t EvalqWithRoot(const std::string& root) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadFile(entry.path().string() + "/environ").find("TVK_ROOT=" + root + '\0') == std::string::npos) continue;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "exe", error).filename() == "evalq")
      return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// A root the run script finds ready: no package fixture to make.
void PrepareRoot(const std::string& root) {
  std::filesystem::create_directories(root + "/var/sadm/pkg/TVKagent");
  std::ofstream(root + "/var/sadm/pkg/TVKagent/pkginfo") << "PKG=TVKagent\nVERSION=11.0.5.203\n";
  std::filesystem::create_directories(root + "/var/pkg");
  std::ofstream(root + "/var/pkg/pkg5.image") << "";
}

// Types the slow question and presses Ctrl-C once evalq is busy answering it: the question is
// abandoned, the prompt comes back and the next question is answered.
void InterruptASlowQuestion(Terminal& terminal, pid_t evalq) {
  std::size_t from = terminal.Shown().size();
  terminal.Type(std::string(kSlowQuestion) + "\n");
  const long before = ProcessorTicks(evalq);
  // Busy answering: a fifth of a second of processor time spent since the line went in.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProcessorTicks(evalq) < before + 20 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  terminal.TypeCtrlC();
  ASSERT_TRUE(terminal.WaitForShown("E: Inspector interrupted.\n", from)) << terminal.Shown();
  from = terminal.Shown().find("E: Inspector interrupted.\n", from);
  ASSERT_TRUE(terminal.WaitForShown("Q: ", from)) << terminal.Shown();
  terminal.Type("1 + 1\n");
  ASSERT_TRUE(terminal.WaitForShown("A: 2\n", from)) << terminal.Shown();
}

TEST(EvalqInterrupt, CtrlCAbandonsTheQuestionAndASecondOneOrCtrlDEnds) {
  const struct {
    const char* name;
    bool editor;         // else the line editor cannot be loaded: lines read as they are
    const char* ending;  // after a Ctrl-C at the prompt
  } cases[] = {
      {"editor, Ctrl-C twice", true, "\x03"},
      {"editor, Ctrl-D", true, "\x04"},
      {"plain reading, Ctrl-C twice", false, "\x03"},
      {"plain reading, Ctrl-D", false, "\x04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder root;
    // A library of the editor's names that does not load stands first in the search.
    for (const char* name : {"libedit.so.2", "libedit.so"}) root.Write(name, "");
    Terminal terminal({EVALQ_PROGRAM}, [&] {
      ::setenv("TVK_ROOT", root.Path().c_str(), 1);
      if (!c.editor) ::setenv("LD_LIBRARY_PATH", root.Path().c_str(), 1);
    });
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitForShown("Q: ")) << terminal.Shown();
    InterruptASlowQuestion(terminal, terminal.Pid());

    // At the prompt the first Ctrl-C drops what is typed and says how to leave.
    ASSERT_TRUE(terminal.WaitForShown("Q: ", terminal.Shown().rfind("A: 2\n"))) << terminal.Shown();
    const std::size_t from = terminal.Shown().size();
    terminal.Type("3");
    terminal.TypeCtrlC();
    ASSERT_TRUE(terminal.WaitForShown("(Ctrl-C again or Ctrl-D ends evalq)\n", from)) << terminal.Shown();
    terminal.Type(c.ending);
    const int status = terminal.Wait();
    const std::string shown = terminal.Shown();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << shown;
    EXPECT_EQ(shown.find("A: 3"), std::string::npos) << "the dropped line was answered\n" << shown;
  }
}

// Under make, the terminal's Ctrl-C reaches evalq alone: make neither waits for it to end and
// then dies of the key, nor says "Interrupt".
TEST(EvalqInterrupt, MakeRunSurvivesCtrlCAndEndsWithStatusZero) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  PrepareRoot(root);
  const std::string build = folder.Path() + "/build";
  std::filesystem::create_directories(build + "/bin");
  std::filesystem::create_symlink(EVALQ_PROGRAM, build + "/bin/evalq");
  folder.Write("Makefile", ".PHONY: run\nrun:\n\t@bash '" + std::string(TVK_SOURCE_DIR) + "/scripts/run.sh' '" + build +
                               "' $(ARGS)\n");
  Terminal terminal({"make", "-s", "-f", folder.Path() + "/Makefile", "run"}, [&] {
    ::setenv("TVK_ROOT", root.c_str(), 1);
    ::unsetenv("MAKEFLAGS");
  });
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitForShown("Q: ")) << terminal.Shown();
  // The script runs evalq as a job of its own.
  const pid_t evalq = EvalqWithRoot(root);
  ASSERT_NE(evalq, 0);
  InterruptASlowQuestion(terminal, evalq);
  terminal.Type("\x04");
  const int status = terminal.Wait();
  const std::string shown = terminal.Shown();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << shown;
  EXPECT_EQ(shown.find("make: ***"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Interrupt"), std::string::npos) << shown;
}

}  // namespace
