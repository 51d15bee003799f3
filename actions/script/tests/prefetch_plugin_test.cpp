// Prefetch plug-ins run as real /bin/sh scripts: their exit codes, a time-out that bans the
// program by name and digest, and the refusal of a banned program under another path.
#include "actions/script/prefetch_plugin.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "actions/script/tests/scratch_folder.h"
#include "inspectors/agent/client_context.h"
#include "testsupport/peer.h"
#include "text/strings/local_conversions.h"

namespace fs = std::filesystem;

namespace {

bool ToLocal(UText source, std::string& target, UText) {
  target = ConvertUTF8ToLocal8Bit(source).AsUText().ToStdString();
  return true;
}

class PrefetchPlugIn : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    SetSubstitutionTranscoders(ToLocal, nullptr, nullptr);
  }
  void TearDown() override {
    SetSubstitutionTranscoders(nullptr, nullptr, nullptr);
    ScratchFolderTest::TearDown();
  }

  std::string Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    const fs::path file = root_ / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), mode);
    return file.string();
  }
  // Runs `command` as the substituted text; the log lines, then "!" and the failure, if any.
  std::vector<std::string> Execute(const std::string& command, std::uint32_t timeout = 60) {
    std::vector<std::string> lines;
    PrefetchPlugInRequest request;
    request.line = 3;
    request.written = UText("{cmd}");
    request.substituted = UText(command);
    request.actionId = 42;
    request.timeoutSeconds = timeout;
    try {
      // How many one-second polls a quick program meets depends on the machine's load.
      ExecutePrefetchPlugIn(request, [&lines](const std::string& line) {
        lines.push_back(std::regex_replace(line, std::regex("completed\\.  It took [0-9]+ seconds"),
                                           "completed.  It took # seconds"));
      });
    } catch (const ActionSyntaxError& e) {
      lines.push_back(std::string("!") + e.Message() + " L" + std::to_string(e.LineNumber()));
    }
    return lines;
  }

};

const std::string kStart = "Starting PrefetchPlugIn 'execute prefetch plug-in' {cmd} (action 42)";

TEST_F(PrefetchPlugIn, ExitCodesBecomeLogLinesAndFailures) {
  const std::string marker = (root_ / "ran").string();
  struct Case {
    const char* label;
    std::string command;
    std::vector<std::string> lines;
  } cases[] = {
      {"exit 0", Script("ok.sh", "echo \"$1\" > '" + marker + "'; exit 0") + " \"an argument\"",
       {kStart, "execute prefetch plug-in command completed.  It took # seconds."}},
      {"exit 255", Script("bad.sh", "exit 255"),
       {kStart, "execute prefetch plug-in command completed.  It took # seconds.",
        "Hard failure exit code 'execute prefetch plug-in' {cmd} (action 42) Exited with exit code of -1",
        "!Execute prefetch plug-in returned non-zero exit code. L3"}},
      {"killed by a signal", Script("killed.sh", "kill -9 $$"),
       {kStart, "!Execute prefetch plug-in failed to launch process. L3"}},
      {"no such file", (root_ / "absent").string(), {kStart, "!Execute prefetch plug-in failed to launch process. L3"}},
      {"nothing to run", "", {kStart}},
  };
  for (const Case& c : cases) EXPECT_EQ(Execute(c.command), c.lines) << c.label;
  EXPECT_EQ(TestPeer::TrimTrailingNewlines(TestPeer::Run("cat '" + marker + "'")), "an argument");
}

TEST_F(PrefetchPlugIn, ProgramWithoutExecuteBitsRunsAndKeepsItsMode) {
  const std::string plain = Script("plain.sh", "exit 0", 0644);
  EXPECT_EQ(Execute(plain).size(), 2u);
  struct stat status {};
  ASSERT_EQ(::stat(plain.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(PrefetchPlugIn, SlowProgramIsBannedByDigestUnderAnyPath) {
  const std::string pidFile = (root_ / "pid").string();
  const std::string slow = Script("slow.sh", "echo $$ > '" + pidFile + "'; exec sleep 30");
  const std::vector<std::string> lines = Execute(slow, 2);
  const std::string pid = TestPeer::TrimTrailingNewlines(TestPeer::Run("cat '" + pidFile + "'"));
  ASSERT_FALSE(pid.empty());
  // Still running after the time-out: the agent leaves it alone.
  EXPECT_EQ(::kill(std::stoi(pid), 0), 0);
  ::kill(std::stoi(pid), SIGKILL);

  const std::string digest =
      TestPeer::Run("sha256sum '" + slow + "'").substr(0, 64);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "'execute prefetch plug-in' didn't complete within 2 seconds. Black listing plug-ins matching "
                      "the hash of 'sha256' or the name of 'slow.sh' until agent is restarted.");
  EXPECT_EQ(lines[2], "!Execute prefetch plug-in taking too long to execute. L3");
  std::vector<std::string> banned;
  ListBlacklistedPlugIns(banned);
  EXPECT_NE(std::find(banned.begin(), banned.end(), "slow.sh sha256: " + digest), banned.end());
  // The inspectors read the same list through their context.
  struct BanContext : InspectorPluginBlackListContext {
  } context;
  FillPluginBlackListContext(context);
  std::vector<std::string> listed{"stale"};
  context.ListBannedPrefetchPlugins(context, listed);
  EXPECT_EQ(listed, banned);

  fs::create_directories(root_ / "elsewhere");
  const fs::path copy = root_ / "elsewhere" / "renamed.sh";
  fs::copy_file(slow, copy);
  EXPECT_EQ(Execute(copy.string()),
            (std::vector<std::string>{kStart, "!Execute prefetch plug-in attempting to reuse plug-in which took too "
                                              "long earlier. L3"}));
  // Other content under another name still runs.
  EXPECT_EQ(Execute(Script("other.sh", "exit 0")).size(), 2u);
}

}  // namespace
