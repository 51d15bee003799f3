// Plug-in children (/bin/sh and python3) run with their argument vector, their standard input
// and no inherited descriptors beyond 0 to 2; a missing program reaches the failure handler.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/downloads/download_plugin_process.h"
#include "data/tests/scratch_folder.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RecordingHandler : UnixDownloadPluginBaseProcessFailureHandler {
  void ReportFailure(UText message) override { messages.emplace_back(message.begin, message.Length()); }
  std::vector<std::string> messages;
};

bool WaitLong(const DownloadPluginProcess& process) {
  static const std::atomic<std::int32_t> never{0};
  return process.WaitForExit(never, 20000);
}

}  // namespace

TEST(BuildArgumentVector, SplitsAtBlanksOutsideQuotes) {
  const struct {
    const char* arguments;
    std::vector<std::string> expected;
  } cases[] = {
      {"one \"two words\" three", {"prog", "one", "two words", "three"}},
      {"--download=\"/var/tmp/a b/args.json\"", {"prog", "--download=/var/tmp/a b/args.json"}},
      {"say \\\"hi\\\" back\\slash", {"prog", "say", "\"hi\"", "back\\slash"}},
      {"\"unmatched rest of text", {"prog", "unmatched rest of text"}},
      {"a \"\" b", {"prog", "a", "", "b"}},
      {"", {"prog"}},
      {" \t  ", {"prog"}},
      {"\ttabbed\targs ", {"prog", "tabbed", "args"}},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildArgumentVector(UText("prog"), UText(c.arguments)), c.expected) << c.arguments;
}

TEST(DownloadPluginProcess, ShellChildGetsItsArgumentsAndInput) {
  ScratchFolder folder;
  const std::string out = folder.Path() + "/out";
  RecordingHandler handler;
  DownloadPluginProcess process = DownloadPluginProcess::Start(
      FileLocation("/bin/sh"),
      UText("-c \"printf '%s|' \\\"$0\\\" \\\"$1\\\" > " + out + "; read line; echo \\\"$line\\\" >> " + out +
            "; ls /proc/self/fd >> " + out + "\" zero \"first arg\""),
      handler, true);
  process.SetPollInterval(10);
  ASSERT_GT(process.Pid(), 0);
  EXPECT_TRUE(process.WriteLine(UText("PauseAndExit")));
  EXPECT_TRUE(WaitLong(process));
  EXPECT_TRUE(handler.messages.empty());
  const std::string written = ReadFile(out);
  EXPECT_EQ(written.substr(0, written.find('\n') + 1), "zero|first arg|PauseAndExit\n");
  // ls lists 0, 1, 2 and the descriptor of its own listing: nothing of the agent's.
  std::string fds = written.substr(written.find('\n') + 1);
  std::vector<int> numbers;
  for (std::size_t at = 0; at < fds.size();) {
    const std::size_t end = fds.find('\n', at);
    numbers.push_back(std::stoi(fds.substr(at, end - at)));
    at = end + 1;
  }
  ASSERT_GE(numbers.size(), 3u);
  EXPECT_EQ(numbers[0], 0);
  EXPECT_EQ(numbers[1], 1);
  EXPECT_EQ(numbers[2], 2);
  EXPECT_LE(numbers.size(), 4u) << fds;
}

// A plug-in that ended just before its stop line was written: the write fails, and the agent
// (which does not ignore SIGPIPE) lives on with no SIGPIPE left pending or blocked.
TEST(DownloadPluginProcess, StopLineToAnEndedChildFailsWithoutSigpipe) {
  ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL);
  RecordingHandler handler;
  DownloadPluginProcess process = DownloadPluginProcess::Start(FileLocation("/bin/true"), UText(), handler, true);
  process.SetPollInterval(10);
  ASSERT_TRUE(WaitLong(process));
  EXPECT_FALSE(process.WriteLine(UText("CancelAndExit")));
  sigset_t pending;
  sigset_t mask;
  sigpending(&pending);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

TEST(DownloadPluginProcess, PythonChildSeesNoAgentDescriptor) {
  ScratchFolder folder;
  const std::string out = folder.Path() + "/out";
  // An open descriptor of the agent that is not close-on-exec must still not reach the child.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  RecordingHandler handler;
  // The listing's own descriptor (3) is the only one above 2.
  const std::string script = "import sys,os; fds=sorted(int(f) for f in os.listdir('/proc/self/fd')); "
                             "line=sys.stdin.readline().strip(); "
                             "open(sys.argv[1],'w').write(repr(sys.argv[1:]) + ' ' + line + ' ' + repr(fds))";
  DownloadPluginProcess process = DownloadPluginProcess::Start(
      FileLocation("python3"), UText("-c \"" + script + "\" " + out + " \"--download=" + folder.Path() + "/a b\""),
      handler, true);
  process.SetPollInterval(10);
  EXPECT_TRUE(process.WriteLine(UText("CancelAndExit")));
  EXPECT_TRUE(WaitLong(process));
  ::close(leaked);
  EXPECT_EQ(ReadFile(out), "['" + out + "', '--download=" + folder.Path() + "/a b'] CancelAndExit [0, 1, 2, 3]");
}

TEST(DownloadPluginProcess, MissingProgramReachesTheHandler) {
  RecordingHandler handler;
  DownloadPluginProcess process =
      DownloadPluginProcess::Start(FileLocation("/nonexistent/plugin"), UText("--download=x"), handler, false);
  process.SetPollInterval(10);
  ASSERT_EQ(handler.messages.size(), 1u);
  EXPECT_EQ(handler.messages[0], FormatSystemError(ENOENT));
  EXPECT_FALSE(process.WriteLine(UText("CancelAndExit")));  // started without input
  EXPECT_TRUE(WaitLong(process));
  EXPECT_TRUE(WaitLong(process));  // reaped already: true at once
}

TEST(DownloadPluginProcess, WaitGivesUpOnStopAndCountAndKillSignalsOnce) {
  RecordingHandler handler;
  DownloadPluginProcess process =
      DownloadPluginProcess::Start(FileLocation("/bin/sh"), UText("-c \"read line\""), handler, true);
  process.SetPollInterval(20);
  std::atomic<std::int32_t> stop{0};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(process.WaitForExit(stop, 0));  // one poll, one sleep
  EXPECT_FALSE(process.WaitForExit(stop, 4));  // five polls
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, std::chrono::milliseconds(6 * 20));
  stop = 2;
  EXPECT_FALSE(process.WaitForExit(stop, 1000000));
  const pid_t pid = process.Pid();
  const DownloadPluginProcess copy = process;  // shares the input
  process.Kill();
  EXPECT_EQ(process.Pid(), 0);
  process.Kill();  // nothing more
  EXPECT_FALSE(process.WaitForExit(std::atomic<std::int32_t>{0}, 0));  // no child of its own now
  EXPECT_TRUE(copy.WaitForExit(std::atomic<std::int32_t>{0}, 20000));
  EXPECT_EQ(::kill(pid, 0), -1);
}

// A plug-in's scratch file lies in its action's folder of the download area.
TEST(DeleteFileQuietly, RemovesAndSwallows) {
  ScratchFolder folder;
  StorageLocations::SetStorageLocation(FileLocation(folder.Path()));
  std::filesystem::create_directories(folder.Path() + "/__Download/Site/5");
  const std::string file = folder.Write("__Download/Site/5/args.json", "{}");
  DeleteFileQuietly(StoredRow::DownloadArea, FileLocation(file));
  EXPECT_FALSE(std::filesystem::exists(file));
  DeleteFileQuietly(StoredRow::DownloadArea, FileLocation(file));
  const std::string action = folder.Path() + "/__Download/Site/5";
  DeleteFileQuietly(StoredRow::DownloadArea, FileLocation(action));  // a folder: the failure is dropped
  EXPECT_TRUE(std::filesystem::exists(action));
}
