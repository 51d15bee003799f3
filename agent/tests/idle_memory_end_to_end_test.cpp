// Once its work is done and it idles, the real agent gives back what start-up left resident of
// its program's file (code, constants, unwind tables): the idle loop faults back only the pages
// it runs. The agent runs from a copy of its own, so that no other test's agent maps those pages
// too (the kernel keeps shared pages).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

// kB of the program's mappings that come from its file: resident and in all.
struct FilePages {
  long resident = 0;
  long size = 0;
};

FilePages ProgramFilePages(pid_t pid, const std::string& program) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  FilePages pages;
  bool ours = false;
  long rss = 0;
  std::string line;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first, second;
    fields >> first >> second;
    if (first.find('-') != std::string::npos && first.back() != ':') {
      std::string offset, device, inode, path;
      fields >> offset >> device >> inode >> path;
      ours = path == program;
      if (ours) {
        const std::size_t dash = first.find('-');
        pages.size += static_cast<long>((std::stoul(first.substr(dash + 1), nullptr, 16) -
                                         std::stoul(first.substr(0, dash), nullptr, 16)) / 1024);
      }
    } else if (ours && first == "Rss:") {
      rss = std::stol(second);
    } else if (ours && first == "Anonymous:") {
      // Pages written since the load (relocations) are the process's own, not the file's.
      pages.resident += rss - std::stol(second);
    }
  }
  return pages;
}

class AgentIdleMemory : public AgentEndToEndBase {
 protected:
  ~AgentIdleMemory() override {
    std::error_code ignored;
    if (!copyFolder_.empty()) std::filesystem::remove_all(copyFolder_, ignored);
  }
  std::string Events() const { return ReadFile(EventLog()); }
  // The program copied beside the build's own, on the build's disk (a temporary folder may be
  // memory, whose pages no file backs), written out so that the kernel can drop its cached
  // pages, and linked where an installation puts it.
  std::string InstallOwnCopy() {
    const std::filesystem::path built(TVKCLIENT_LOCAL_PROGRAM);
    copyFolder_ = (built.parent_path() / ("idle-memory-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(copyFolder_);
    const std::string program = copyFolder_ + "/TVKClient";
    std::filesystem::copy_file(built, program, std::filesystem::copy_options::overwrite_existing);
    const int file = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(file, 0);
    EXPECT_EQ(::fsync(file), 0);
    ::close(file);
    std::filesystem::create_symlink(TVK_SCF_STANDIN, copyFolder_ + "/libscf.so");
    const std::string installed = root.Path() + "/opt/TVKClient/bin/TVKClient";
    std::filesystem::remove(installed);
    std::filesystem::create_symlink(program, installed);
    // As the kernel names the mapping.
    return std::filesystem::canonical(program).string();
  }

 private:
  std::string copyFolder_;
};

TEST_F(AgentIdleMemory, AfterItsActionTheIdleAgentKeepsOnlyWhatItRunsOfItsProgram) {
  const std::string program = InstallOwnCopy();
  const std::string done = root.Path() + "/done";
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ActionFile(deployment, 41, "#!/bin/sh\ntouch '" + done + "'\n", "",
                                     "not exists file \"" + done + "\"")));
  AgentOptions options = LocalAgent();
  options.program = root.Path() + "/opt/TVKClient/bin/TVKClient";
  AgentProcess agent(root, options);
  ASSERT_TRUE(EventLogged("ActionDebugMessage: (action:41) DoWork: Action completed.", std::chrono::seconds(60)))
      << Events() << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return !Reports().empty(); }, std::chrono::seconds(60))) << root.LogText();

  // Start-up ran through nearly all of the program; the idle loop, some ten seconds after the
  // action and the report, needs well under two thirds of it.
  const FilePages working = ProgramFilePages(agent.Pid(), program);
  ASSERT_GT(working.size, 0) << "the agent does not run from " << program;
  long least = working.resident;
  const bool released = PollUntil(
      [&] {
        least = std::min(least, ProgramFilePages(agent.Pid(), program).resident);
        return least * 3 < working.resident * 2;
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(released) << "resident " << least << " kB of " << working.size << " kB, " << working.resident
                        << " kB after the action";

  // What was given back is read again when it is needed: the shutdown runs through it.
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_NE(root.LogText().find("   Client shutdown (Service manager stop request)\n"), std::string::npos)
      << root.LogText();
}

}  // namespace
