// Running an action's script as one process: real /bin/sh scripts in a temporary folder, the
// line-end conversion, exit codes, start failures, and the contract layer's calls.
#include <ostream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/action_script_run.h"
#include "actions/active_action.h"
#include "actions/process_contracts.h"
#include "actions/script/action_parameter_table.h"
#include "agent/core/tests/core_test_support.h"
#include "xml/mime/media_type.h"

namespace {

struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvk_active_action_XXXXXX").string();
    path = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::int32_t ApplicationSubtype(const char* name) {
  return MediaType::FindSubtype(MediaType::Find(UText("application")), UText(name));
}

// Steps the action until it has ended, allowing the child generous time on a loaded machine.
void RunToEnd(ActiveAction& action) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!action.Ended() && std::chrono::steady_clock::now() < deadline) {
    action.Step();
    if (action.State() == ActiveActionState::Running)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(action.Ended());
}

ActiveActionSpec ShellSpec(const TempFolder& folder, std::string script) {
  ActiveActionSpec spec;
  spec.actionId = 42;
  spec.itemIndex = 7;
  spec.script = std::move(script);
  spec.scriptType = ApplicationSubtype("x-sh");
  spec.siteFolder = FileLocation(UText(folder.path));
  // The script file is one of the storage folder's.
  spec.storageFolder = FileLocation(UText(CoreTests::StorageFolder()));
  return spec;
}

struct ScriptCase {
  const char* name;
  std::string script;
  std::string fileText;       // what the script file holds; empty: not checked
  std::uint16_t lineCount;
  std::string statusLine;     // the whole line, or its start when `prefixOnly`
  bool prefixOnly;
  bool failed;
};
// Named in test names by its name, not its bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// The action names itself in the settings of the test root.
class ShellScripts : public CoreTests::CoreTest, public ::testing::WithParamInterface<ScriptCase> {};
class ActiveActionTest : public CoreTests::CoreTest {};

TEST_P(ShellScripts, EndWithTheirStatusLine) {
  const ScriptCase& c = GetParam();
  TempFolder folder;
  ActiveAction action(ShellSpec(folder, c.script));
  std::string written;
  // The file exists from the first step until the action goes.
  action.Step();
  ASSERT_FALSE(action.ScriptFile().IsEmpty());
  written = ReadFile(action.ScriptFile().NativePath());
  RunToEnd(action);

  if (!c.fileText.empty()) {
    EXPECT_EQ(written, c.fileText);
  }
  EXPECT_EQ(action.ScriptLineCount(), c.lineCount);
  EXPECT_EQ(action.Failed(), c.failed);
  EXPECT_EQ(action.State(), ActiveActionState::Ended);
  ASSERT_EQ(action.StatusLines().size(), 1u);
  std::string expected = c.statusLine;
  const std::string path = action.ScriptFile().NativePath();
  if (const auto at = expected.find("{path}"); at != std::string::npos) {
    expected.replace(at, 6, path);
  }
  if (c.prefixOnly) {
    EXPECT_EQ(action.StatusLines()[0].substr(0, expected.size()), expected) << action.StatusLines()[0];
  } else {
    EXPECT_EQ(action.StatusLines()[0], expected);
    EXPECT_EQ(action.CurrentLine(), c.lineCount + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ActiveAction, ShellScripts,
    ::testing::Values(
        ScriptCase{"CrLf", "#!/bin/sh\r\nexit 0", "#!/bin/sh\nexit 0", 2, "Script ended (exit code = 0) (tarnel 42)",
                   false, false},
        ScriptCase{"LoneCr", "#!/bin/sh\rexit 4\r\n", "#!/bin/sh\nexit 4\n", 3,
                   "Script ended (exit code = 4) (tarnel 42)", false, false},
        ScriptCase{"ExitThree", "#!/bin/sh\nexit 3\n", "", 3, "Script ended (exit code = 3) (tarnel 42)", false, false},
        ScriptCase{"Exit255ReadsMinusOne", "#!/bin/sh\nexit 255", "", 2, "Script ended (exit code = -1) (tarnel 42)",
                   false, false},
        ScriptCase{"KilledBySignal", "#!/bin/sh\nkill -KILL $$\n", "", 3, "Script ended no valid exit code (tarnel 42)",
                   false, false},
        ScriptCase{"NoInterpreterLine", "exit 0\n", "", 2,
                   "Error executing script {path}: child exec() failed (errno is 8", true, true}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST_F(ActiveActionTest, ScriptFileIsMadeOwnerOnlyWhateverTheUmask) {
  TempFolder folder;
  const mode_t old = ::umask(0);
  std::uint16_t lines = 0;
  FileLocation file;
  WriteScriptFile(FileLocation(UText(folder.path)), "#!/bin/sh\n", lines, file);
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::lstat(file.NativePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(ActiveActionTest, ScriptFileNeverWritesThroughALink) {
  TempFolder folder;
  const std::string victim = folder.path + "/victim";
  std::ofstream(victim) << "keep";
  // Every name the next file may take points at the victim.
  std::uint16_t lines = 0;
  FileLocation probe;
  WriteScriptFile(FileLocation(UText(folder.path)), "x", lines, probe);
  const std::string probeName = probe.NativePath();
  std::filesystem::remove(probeName);
  const std::string stem = probeName.substr(0, probeName.rfind("__tvk") + 5);
  const unsigned next = std::stoul(probeName.substr(stem.size())) + 1;
  std::filesystem::create_symlink(victim, stem + std::to_string(next));
  FileLocation file;
  WriteScriptFile(FileLocation(UText(folder.path)), "#!/bin/sh\n", lines, file);
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(file.NativePath()));
  EXPECT_EQ(ReadFile(file.NativePath()), "#!/bin/sh\n");
}

bool FailingToLocal(UText, std::string&, UText) { return false; }

TEST_F(ActiveActionTest, AScriptThatCannotBeTranscodedEndsAtOnce) {
  TempFolder folder;
  SetActionCallbacks(FailingToLocal, nullptr, nullptr);
  ActiveAction action(ShellSpec(folder, "#!/bin/sh\necho \xc3\xa9\n"));
  action.Step();
  SetActionCallbacks(nullptr, nullptr, nullptr);
  EXPECT_TRUE(action.Ended());
  EXPECT_TRUE(action.Failed());
  EXPECT_EQ(action.State(), ActiveActionState::Ended);
  ASSERT_EQ(action.StatusLines().size(), 1u);
  EXPECT_EQ(action.StatusLines()[0], "Error transcoding script " + action.ScriptFile().NativePath());
  EXPECT_FALSE(std::filesystem::exists(action.ScriptFile().NativePath()));
}

TEST_F(ActiveActionTest, UnsupportedTypeEndsWithStatus226) {
  TempFolder folder;
  ActiveActionSpec spec = ShellSpec(folder, "print('x')\n");
  spec.scriptType = ApplicationSubtype("x-python");
  ActiveAction action(std::move(spec));
  action.Step();
  EXPECT_EQ(action.State(), ActiveActionState::EndedWithStatus);
  EXPECT_EQ(action.StatusCode(), kUnsupportedScriptStatus);
  EXPECT_TRUE(action.Failed());
  EXPECT_TRUE(action.ScriptFile().IsEmpty());
  action.Step();
  EXPECT_TRUE(action.Ended());
}

TEST_F(ActiveActionTest, ScriptFileGoesWithTheAction) {
  TempFolder folder;
  std::string path;
  {
    ActiveAction action(ShellSpec(folder, "#!/bin/sh\nexit 0\n"));
    RunToEnd(action);
    path = action.ScriptFile().NativePath();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ActiveActionTest, ChildInheritsNoDescriptorOfTheAgent) {
  TempFolder folder;
  // A descriptor left open without close-on-exec, far above any the process had before.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 900), 900);
  ::close(leaked);
  ActiveAction action(ShellSpec(folder, "#!/bin/sh\nif [ -e /proc/$$/fd/900 ]; then exit 7; fi\nexit 0\n"));
  RunToEnd(action);
  ::close(900);
  EXPECT_TRUE(action.ExitCodeValid());
  EXPECT_EQ(action.ExitCode(), 0);
}

class RecordingContracts final : public ProcessContracts {
 public:
  int ActivateTemplate() override {
    calls.push_back("activate");
    return -1;
  }
  void CloseTemplate(int descriptor) override {
    // Also runs in the child, where only the parent's copy is seen again.
    if (::getpid() == parent) calls.push_back("close " + std::to_string(descriptor));
  }
  void AbandonLatest() override { calls.push_back("abandon"); }

  pid_t parent = ::getpid();
  std::vector<std::string> calls;
};

TEST_F(ActiveActionTest, ScriptStartsInANewContractThatIsAbandoned) {
  TempFolder folder;
  RecordingContracts contracts;
  ProcessContracts::Install(&contracts);
  {
    ActiveAction action(ShellSpec(folder, "#!/bin/sh\nexit 0\n"));
    RunToEnd(action);
  }
  ProcessContracts::Install(nullptr);
  EXPECT_EQ(contracts.calls, (std::vector<std::string>{"activate", "close -1", "abandon"}));
}

}  // namespace
