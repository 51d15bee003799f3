// The product's component services over a fixture package database under TVK_ROOT: the
// accepted names, the package and version of each component, its program found running
// (a copy of sleep under the program's name) and its image file and folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "inspectors/general/process_record.h"
#include "inspectors/os/tests/package_fixture.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

class ServiceFixture : public PackageFixture {
 public:
  ServiceFixture() {
    Add("TVKagent", "NAME=Agent\nVERSION=11.0.5.203\n");
    Add("TVKRelay", "NAME=Relay\nVERSION=10.0.1.5\n");
    Add("TVKApexrel", "NAME=Server\nVERSION=9.5\n");
    Add("TVKVistrelServer", "NAME=Vistrel\nVERSION=1.2\n");
    Add("TVKPontrel", "NAME=Pontrel without a version\n");
  }
  std::string Root() const { return tree.Path(); }
};

// A system that runs nothing: no service runs, whatever this computer and the tests beside
// this one run.
class NothingRuns {
 public:
  explicit NothingRuns(const ServiceFixture& fixture) : facts_(fixture.tree.Folder("empty")) {}

 private:
  LinuxProcessFacts facts_;
  ProcessInspectors::ScopedInspectedProcessFacts scope_{facts_};
};

// A copy of sleep running under another program name, killed and reaped when it goes.
class RunningCopy {
 public:
  explicit RunningCopy(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Running once the kernel names the process after the copy.
    const std::string name = std::filesystem::path(path).filename().string().substr(0, 15);
    for (int i = 0; i < 500 && Comm() != name; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~RunningCopy() { Stop(); }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string Comm() const {
    std::string comm;
    std::getline(std::ifstream("/proc/" + std::to_string(pid_) + "/comm"), comm);
    return comm;
  }
  pid_t pid_ = -1;
};

TEST(ProductServices, NamesPackagesAndVersions) {
  ServiceFixture fixture;
  NothingRuns nothing(fixture);
  const std::string stopped = "string: \"TVKRelay\" \"TVKRelay\" \"Stopped\"";
  CheckAnswers({
      {"service \"TVKRelay\" as string", stopped},
      {"service \"tvkrelay\" as string", stopped},
      {"service \"tvkrelay.service\" as string", stopped},
      {"relay service as string", stopped},
      {"version of relay service", "version: 10.0.1.5"},
      {"exists service \".service\"", "boolean: False"},
      {"exists service \"TVKRELAY\"", "boolean: False"},
      {"exists service \"TVKRelay.SERVICE\"", "boolean: False"},
      {"exists service \"sshd\"", "boolean: False"},
      {"service \"tvkserver\" as string", "string: \"TVKApexrel\" \"TVKApexrel\" \"Stopped\""},
      {"main gather service as string", "string: \"TVKApexrel\" \"TVKApexrel\" \"Stopped\""},
      {"service \"Collrel\" as string", "string: \"Collrel\" \"TVKCollrel\" \"Stopped\""},
      {"version of service \"tvkcollrel\"", "version: 9.5"},
      {"version of service \"Stockrel\" = version of main gather service", "boolean: True"},
      // The agent's component is the package TVKagent.
      {"version of service \"TVKClient\"", "version: 11.0.5.203"},
      {"version of vistrel service", "version: 1.2"},
      // Not installed, and installed without a version.
      {"service \"TVKConsrel\"", "Error: ArgumentDoesNotExist"},
      {"exists consrel service", "boolean: False"},
      {"exists delvrel service", "boolean: False"},
      {"exists pontrel service", "boolean: False"},
      {"exists proxy agent service", "boolean: False"},
      {"state of relay service", "string: Stopped"},
      {"running of relay service", "boolean: False"},
      {"exists running service \"TVKRelay\"", "boolean: False"},
  });
}

TEST(ProductServices, ImagePathFileAndFolderAreBelowTheRoot) {
  ServiceFixture fixture;
  NothingRuns nothing(fixture);
  const std::string root = fixture.Root();
  CheckAnswers({
      {"image path of relay service", "string: " + root + "/opt/TVKRelay/bin/TVKRelay"},
      {"image path of service \"Collrel\"", "string: " + root + "/opt/TVKServer/bin/TVKCollrel"},
      {"file of relay service", "Error: ArgumentDoesNotExist"},
      {"folder of relay service", "Error: ArgumentDoesNotExist"},
  });
  fixture.tree.Write("opt/TVKRelay/bin/TVKRelay", "#!/bin/sh\n");
  fixture.tree.Folder("opt/TVKServer/bin/TVKCollrel");
  CheckAnswers({
      {"pathname of file of relay service", "string: " + root + "/opt/TVKRelay/bin/TVKRelay"},
      {"pathname of folder of relay service", "string: " + root + "/opt/TVKRelay"},
      {"exists folder of service \"Collrel\"", "boolean: True"},
      // A folder where the program should be is no image file.
      {"file of service \"Collrel\"", "Error: ArgumentDoesNotExist"},
  });
}

TEST(ProductServices, RunningWhileItsProgramRuns) {
  ServiceFixture fixture;
  RunningCopy relay(fixture.tree.At("opt/TVKRelay/bin/TVKRelay"));
  CheckAnswers({
      {"state of relay service", "string: Running"},
      {"running of service \"tvkrelay.service\"", "boolean: True"},
      {"relay service as string", "string: \"TVKRelay\" \"TVKRelay\" \"Running\""},
      {"running service \"tvkrelay\" as string", "string: \"TVKRelay\" \"TVKRelay\" \"Running\""},
      {"exists file of relay service", "boolean: True"},
      // Another component's program is not this one.
      {"state of main gather service", "string: Stopped"},
  });
  relay.Stop();
  CheckAnswers({
      {"state of relay service", "string: Stopped"},
      {"exists running service \"tvkrelay\"", "boolean: False"},
  });
}

// The kernel keeps 15 bytes of a program's name; a longer one is told by its executable.
TEST(ProductServices, ALongProgramNameIsFoundByItsExecutable) {
  ServiceFixture fixture;
  {
    RunningCopy lookalike(fixture.tree.At("elsewhere/TVKVistrelServeX"));
    EXPECT_EQ(Evaluate("state of vistrel service"), "string: Stopped");
  }
  RunningCopy vistrel(fixture.tree.At("opt/TVKVistrelServer/bin/TVKVistrelServer"));
  EXPECT_EQ(Evaluate("vistrel service as string"),
            "string: \"TVKVistrelServer\" \"TVKVistrelServer\" \"Running\"");
}

}  // namespace
