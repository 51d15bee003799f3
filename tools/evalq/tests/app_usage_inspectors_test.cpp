// The application-usage inspectors of the query tool over a fixture usage folder: the
// summaries merge the agent's statistics files with what the tool itself saw, write nothing,
// and answer with the summary's own failures while it refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>

#include "program_run.h"

namespace {

const std::int64_t kT = 1709283600LL * 1000000;  // Fri, 01 Mar 2024 09:00:00 UTC
const std::int64_t kMinute = 60LL * 1000000;

std::string BigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
  return out;
}

std::string Record(std::uint32_t runs, std::int64_t first, std::int64_t last, std::int64_t seen, std::int64_t duration,
                   std::int64_t size, const std::string& version) {
  std::string r = BigEndian(runs, 4) + BigEndian(0, 4);
  for (std::int64_t v : {first, last, seen, duration, size}) r += BigEndian(static_cast<std::uint64_t>(v), 8);
  return r + version + std::string(32 - version.size(), '\0') + BigEndian(0, 8);
}

// A version-5 file: two records, the first with a path.
std::string StatFile() {
  return BigEndian(5, 4) + BigEndian(2, 4) +
         Record(3, kT, kT + kMinute, kT + 2 * kMinute, 5 * kMinute, 4096, "1.2.3.4") +
         Record(2, kT - kMinute, kT, kT, kMinute, 8192, "2.0") + BigEndian(8, 4) + "/opt/app" + BigEndian(0, 4);
}

std::string Setting(const std::string& name, const std::string& value) {
  return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_UsageManager_" + name + "]\nvalue=" + value +
         "\n";
}

class EvalqAppUsageInspectors : public ::testing::Test {
 protected:
  EvalqAppUsageInspectors() { std::filesystem::create_directories(root + "/var/opt/TVKClient/__TVKData/__Global"); }
  void MakeUsageFolder() { std::filesystem::create_directories(folder.Path() + "/" + usage); }

  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  const std::string usage = "root/var/opt/TVKClient/__TVKData/__Global/UsageData/";

  void Configure(const std::string& settings) { folder.Write("root/var/opt/TVKClient/tvkclient.config", settings); }
  // Each question's answer lines, one question per line of `questions`.
  std::string Ask(const std::vector<std::string>& questions, const std::string& program = EVALQ_PROGRAM) {
    std::string input;
    for (const std::string& q : questions) input += "Q: " + q + "\n";
    ProgramResult result = RunEvalqAt(program, {folder.Write("in.qna", input)}, "", root, folder.Path());
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }
  static std::string Answer(const std::string& question, const std::string& lines) {
    return "Q: " + question + "\n" + lines + "\n\n";
  }
};

}  // namespace

TEST_F(EvalqAppUsageInspectors, SummaryMergesTheFileWithWhatTheToolSawAndWritesNothing) {
  // The tool runs under a name of its own, so that no other evalq running at the same time
  // joins its instances.
  const std::string self = "evalq" + std::to_string(::getpid());
  std::filesystem::create_directories(folder.Path() + "/bin");
  const std::string program = folder.Path() + "/bin/" + self;
  std::filesystem::copy_file(EVALQ_PROGRAM, program);
  Configure(Setting("EnableAppUsageSummary", "1") + Setting("EnableAppUsageSummaryApps", "+:app:" + self + ":x.y:"));
  MakeUsageFolder();
  folder.Write(usage + "app.stat", StatFile());
  folder.Write(usage + self + ".stat", StatFile());
  folder.Write(usage + "other.stat", StatFile());          // not tracked
  folder.Write(usage + "x.y.stat", std::string(8, '\0'));  // fails its header check
  folder.Write(usage + "notes.txt", "x");
  const auto before = FolderContents(root + "/var/opt/TVKClient/__TVKData/__Global/UsageData");
  const std::vector<std::string> questions = {
      "names of application usage summaries",
      "total run count of application usage summary \"app\"",
      "first start time of application usage summary \"app\"",
      "last start time of application usage summary \"app\"",
      "total duration of application usage summary \"app\"",
      "running of application usage summary \"app\"",
      "(total run counts of it, sizes of it, string versions of it, image paths of it) of instances of "
      "application usage summary \"app\"",
      "number of instances of application usage summary \"app\"",
      // The tool runs itself: its own instance joins the file's two records.
      "running of application usage summary \"" + self + "\"",
      "number of instances of application usage summary \"" + self + "\"",
  };
  EXPECT_EQ(Ask(questions, program), Answer(questions[0], "A: app\nA: " + self) + Answer(questions[1], "A: 5") +
                                Answer(questions[2], "A: Fri, 01 Mar 2024 08:59:00 +0000") +
                                Answer(questions[3], "A: Fri, 01 Mar 2024 09:01:00 +0000") +
                                Answer(questions[4], "A: 00:06:00") + Answer(questions[5], "A: False") +
                                Answer(questions[6], "A: 3, 4096, 1.2.3.4, /opt/app") + Answer(questions[7], "A: 2") +
                                Answer(questions[8], "A: True") + Answer(questions[9], "A: 3"));
  EXPECT_EQ(FolderContents(root + "/var/opt/TVKClient/__TVKData/__Global/UsageData"), before);
}

// A program whose file an upgrade replaced while it runs is still that program: it runs under
// its own name and path, for the running applications and for its summary alike.
TEST_F(EvalqAppUsageInspectors, AProgramReplacedWhileItRunsKeepsItsName) {
  const std::string name = "replaced" + std::to_string(::getpid());
  std::filesystem::create_directories(folder.Path() + "/bin");
  const std::string program = folder.Path() + "/bin/" + name;
  std::filesystem::copy_file("/bin/sleep", program);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string exe = "/proc/" + std::to_string(child) + "/exe";
  for (int i = 0; i < 5000; ++i) {
    std::error_code error;
    if (std::filesystem::read_symlink(exe, error) == program) break;
    ::usleep(1000);
  }
  // Replaced as a package upgrade does it: a new file renamed over the old one.
  std::filesystem::copy_file("/bin/sleep", program + ".new");
  std::filesystem::rename(program + ".new", program);
  Configure(Setting("EnableAppUsageSummary", "1") + Setting("EnableAppUsageSummaryApps", "+:" + name + ":"));
  const std::vector<std::string> questions = {
      "exists running application \"" + name + "\"",
      "names of running applications whose (name of it starts with \"" + name + "\")",
      "running of application usage summary \"" + name + "\"",
  };
  const std::string answers = Ask(questions);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(answers, Answer(questions[0], "A: True") + Answer(questions[1], "A: " + name) +
                         Answer(questions[2], "A: True"));
}

TEST_F(EvalqAppUsageInspectors, FailuresOfTheSummaryAndOfApplicationUsage) {
  Configure(Setting("EnableAppUsageSummary", "1") + Setting("EnableAppUsageSummaryApps", "+:app:"));
  MakeUsageFolder();
  folder.Write(usage + "other.stat", StatFile());
  const std::vector<std::string> questions = {
      "exists application usage summary \"other\"",
      "exists application usage summary \"app\"",
      "application usages \"x\"",
  };
  EXPECT_EQ(Ask(questions), Answer(questions[0], "E: application usage summary <name> not configured for tracking") +
                                Answer(questions[1], "A: False") +
                                Answer(questions[2], "E: application usage inspector is disabled"));

  Configure(Setting("EnableAppUsageSummary", "0") + Setting("EnableAppUsage", "1") +
            Setting("EnableAppUsageSummaryApps", "-"));
  const std::vector<std::string> off = {
      "exists application usage summary \"other\"",
      "number of application usage summaries",
      "application usages \"x\"",
  };
  EXPECT_EQ(Ask(off), Answer(off[0], "E: application usage summary inspector is disabled") + Answer(off[1], "A: 0") +
                          Answer(off[2], "E: No inspector context."));
}

TEST_F(EvalqAppUsageInspectors, NamesThatLeaveTheFolderHaveNoValue) {
  Configure(Setting("EnableAppUsageSummary", "1") + Setting("EnableAppUsageSummaryApps", "-"));
  folder.Write("root/var/opt/TVKClient/__TVKData/__Global/app.stat", StatFile());
  const std::vector<std::string> questions = {
      "exists application usage summary \"../app\"",
      "exists application usage summary \"a/b\"",
      "exists application usage summary \"a\\b\"",
      "exists application usage summary \"a..b\"",
      // No "UsageData" folder: nothing to list.
      "number of application usage summaries",
  };
  std::string expected;
  for (std::size_t i = 0; i + 1 < questions.size(); ++i) expected += Answer(questions[i], "A: False");
  EXPECT_EQ(Ask(questions), expected + Answer(questions.back(), "A: 0"));
}
