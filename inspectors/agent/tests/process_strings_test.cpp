// Run levels from login records written with utmpdump, the context kinds and the decimal
// readers, and the arguments and environments of a child started with env -i.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/agent/decimal_parsing.h"
#include "inspectors/agent/process_strings.h"
#include "inspectors/general/process_record.h"
#include "platform/sys/process_facts.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

std::string Answer(const std::string& text) {
  const std::string out = Evaluate(text);
  const std::size_t colon = out.find(": ");
  return colon == std::string::npos ? out : out.substr(colon + 2);
}

// A utmp file made by utmpdump from its text form, under a fixture root.
class LoginRecordsFixture : public testing::Test {
 protected:
  void Records(const std::string& text) {
    const std::string source = tree.Write("records.txt", text);
    tree.Folder("var/run");
    TestPeer::Run("utmpdump -r < '" + source + "' > '" + tree.At("var/run/utmp") + "' 2>/dev/null");
  }
  ScratchTree tree;
  LinuxProcessFacts facts{tree.At("")};
  ProcessInspectors::ScopedInspectedProcessFacts scope{facts};
};

const char* Record(int type, int pid, const char* user, const char* line, const char* time) {
  static std::string text;
  // utmpdump reads the process id only with five digits.
  char pidText[16];
  std::snprintf(pidText, sizeof pidText, "%05d", pid);
  text = "[" + std::to_string(type) + "] [" + pidText + "] [~~  ] [" + user + "] [" + line + "] [6.1.0] [0.0.0.0] [" +
         time + "]\n";
  return text.c_str();
}

TEST_F(LoginRecordsFixture, RunLevelIsTheFirstRunLevelRecords) {
  std::string text = Record(2, 0, "reboot", "~", "2026-12-27T01:00:00,000000+00:00");
  text += Record(1, '3', "runlevel", "~", "2026-12-27T01:00:05,000000+00:00");
  text += Record(1, '5', "runlevel", "~", "2026-12-27T01:30:00,000000+00:00");
  Records(text);
  EXPECT_EQ(Answer("value of runlevel"), "3");
  EXPECT_EQ(Answer("runlevel as string"), "3");
  EXPECT_EQ(Answer("effective time of runlevel = \"Sun, 27 Dec 2026 01:00:05 +0000\" as time"), "True");
}

TEST_F(LoginRecordsFixture, MalformedFirstRunLevelRecordIsNoRunLevel) {
  std::string text = Record(1, 0, "runlevel", "~", "2026-12-27T01:00:05,000000+00:00");
  text += Record(1, '3', "runlevel", "~", "2026-12-27T01:30:00,000000+00:00");
  Records(text);
  EXPECT_EQ(Answer("runlevel"), "ArgumentDoesNotExist");
}

TEST_F(LoginRecordsFixture, NoRunLevelRecordIsNoRunLevel) {
  Records(Record(2, 0, "reboot", "~", "2026-12-27T01:00:00,000000+00:00"));
  EXPECT_EQ(Answer("runlevel"), "ArgumentDoesNotExist");
}

TEST(EvaluationContextKinds, AreFixed) {
  EXPECT_EQ(Answer("in agent context"), "True");
  EXPECT_EQ(Answer("in proxy agent context"), "False");
  EXPECT_EQ(Answer("in pontrel context"), "False");
}

TEST(DecimalParsing, SkippingSpaces) {
  struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {{"1 024", 1024}, {"   ", 0}, {"12a", 0}, {"4294967295", 4294967295u}, {"4294967296", 0},
               {"\t5", 0},      {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalSkippingSpaces(UText(std::string_view(c.text))), c.value) << c.text;
}

TEST(DecimalParsing, UInt32) {
  std::uint32_t value = 99;
  EXPECT_FALSE(ParseDecimalUInt32(UText(), value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(ParseDecimalUInt32(UText(std::string_view("007")), value));
  EXPECT_EQ(value, 7u);
  for (const char* bad : {"4294967296", " 1", "+1", "1x"}) {
    value = 42;
    EXPECT_FALSE(ParseDecimalUInt32(UText(std::string_view(bad)), value)) << bad;
    EXPECT_EQ(value, 42u) << bad;
  }
  EXPECT_TRUE(ParseDecimalUInt32(UText(std::string_view("4294967295")), value));
  EXPECT_EQ(value, 4294967295u);
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A child that sleeps with exactly the given environment and arguments.
class Child {
 public:
  Child() {
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/bin/env", "env", "-i", "A=1", "X=a=b", "=hidden", "A=2", "sleep", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until env has become sleep and the new program's arguments and environment are in
    // place: the kernel renames the process before it lays out the new strings, so a reader that
    // sees "sleep" in comm can still find an empty environment.
    using namespace std::string_literals;
    const std::string proc = "/proc/" + std::to_string(pid_) + "/";
    for (int i = 0; i < 3000; ++i) {
      if (Contents(proc + "cmdline") == "sleep\0" "30\0"s &&
          Contents(proc + "environ") == "A=2\0X=a=b\0=hidden\0"s)
        break;
      usleep(10000);
    }
  }
  ~Child() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

TEST(ProcessEnvironment, OfAChildStartedWithEnvI) {
  Child child;
  const EnvironmentVariableMap map = ProcessEnvironment::Read(child.Pid(), SystemProcessFacts());
  // env sets A twice, so the child holds its last value.
  const EnvironmentVariableMap expected = {{"A", "2"}, {"X", "a=b"}};
  EXPECT_EQ(map, expected);

  const std::string process = "(process whose (pid of it = " + std::to_string(child.Pid()) + "))";
  EXPECT_EQ(Evaluate("names of variables of environment of " + process), "string: A; X");
  EXPECT_EQ(Answer("variable \"X\" of environment of " + process + " as string"), "X = a=b");
  EXPECT_EQ(Evaluate("command line arguments of " + process), "string: sleep; 30");
  EXPECT_EQ(Answer("command line argument 2 of " + process), "30");
  EXPECT_EQ(Answer("command line argument 0 of " + process), "ArgumentDoesNotExist");
  EXPECT_EQ(Answer("command line argument 3 of " + process), "ArgumentDoesNotExist");
}

TEST(ProcessEnvironment, EndedProcessHasNone) {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  EXPECT_THROW(ProcessEnvironment::Read(pid, SystemProcessFacts()), NoSuchObject);
  StringList list(pid, SystemProcessFacts());
  EXPECT_THROW(list.ItemAt(1), NoSuchObject);
}

// A process whose argument vector is gone (a zombie, a kernel thread) has the words of the
// system's argument summary of it as its arguments.
TEST(ProcessEnvironment, ArgumentsWithoutAnArgumentVectorAreTheSummaryWords) {
  Child child;
  kill(child.Pid(), SIGKILL);
  // Not reaped: the process stays listed as a zombie, without an argument vector.
  const std::string cmdline = "/proc/" + std::to_string(child.Pid()) + "/cmdline";
  for (int i = 0; i < 3000 && !Contents(cmdline).empty(); ++i) usleep(10000);
  ASSERT_EQ(Contents(cmdline), "");
  const std::string process = "(process whose (pid of it = " + std::to_string(child.Pid()) + "))";
  EXPECT_EQ(Evaluate("command line arguments of " + process), "string: sleep");
  EXPECT_EQ(Answer("command line argument 2 of " + process), "ArgumentDoesNotExist");

  // The summary is cut to 80 bytes and split at runs of spaces.
  ScratchTree tree;
  const std::string name = "  sh -c  ls" + std::string(70, ' ') + "gone";
  tree.Write("proc/77/stat", "77 (" + name + ") S 1 77 77 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n");
  tree.Write("proc/77/status", "Uid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n");
  tree.Write("proc/77/cmdline", "");
  LinuxProcessFacts facts{tree.At("")};
  StringList list(77, facts);
  EXPECT_EQ(list.ItemAt(1), "sh");
  EXPECT_EQ(list.ItemAt(2), "-c");
  EXPECT_EQ(list.ItemAt(3), "ls");
  EXPECT_THROW(list.ItemAt(4), NoSuchObject);
}

TEST(ProcessEnvironment, OwnIsTheWorldEnvironment) {
  setenv("TVK_ENV_TEST", "/root", 1);
  setenv("TVK_ENV_EMPTY", "", 1);
  EXPECT_EQ(ProcessEnvironment::Read(getpid(), SystemProcessFacts()), OwnEnvironment());
  EXPECT_EQ(Answer("variable \"TVK_ENV_TEST\" of environment as string"), "TVK_ENV_TEST = /root");
  EXPECT_EQ(Answer("variable \"TVK_ENV_EMPTY\" of environment as string"), "TVK_ENV_EMPTY = ");
  EXPECT_EQ(Answer("variable \"tvk_env_test\" of environment"), "ArgumentDoesNotExist");
  EXPECT_EQ(Answer("value of variable \"TVK_ENV_TEST\" of environment"), "/root");
  unsetenv("TVK_ENV_TEST");
  unsetenv("TVK_ENV_EMPTY");
}

TEST(ProcessEnvironment, FirstOccurrenceWinsAndMalformedEntriesAreSkipped) {
  ScratchTree tree;
  tree.Write("proc/77/environ", std::string("HOME=/a\0PATH\0=x\0E=\0HOME=/b\0LC_ALL=C\0a=1\0LANG=en\0", 48));
  LinuxProcessFacts facts{tree.At("")};
  const EnvironmentVariableMap expected = {{"E", ""}, {"HOME", "/a"}, {"LANG", "en"}, {"LC_ALL", "C"}, {"a", "1"}};
  EXPECT_EQ(ProcessEnvironment::Read(77, facts), expected);
}

TEST(ProcessEnvironment, TextOfExactlyTheLimitIsReadAndOneMoreIsTooLarge) {
  ScratchTree tree;
  // Two strings whose own bytes, terminators not counted, come to `size`.
  auto environ = [&](std::size_t size) {
    std::string bytes = "A=" + std::string(size - 2 - 3, 'x') + '\0' + "B=1" + '\0';
    tree.Write("proc/77/environ", bytes);
  };
  LinuxProcessFacts facts{tree.At("")};
  environ(ProcessStringsLimit);
  EXPECT_EQ(ProcessEnvironment::Read(77, facts).size(), 2u);
  environ(ProcessStringsLimit + 1);
  EXPECT_THROW(ProcessEnvironment::Read(77, facts), ProcessEnvTooLarge);
}

}  // namespace
