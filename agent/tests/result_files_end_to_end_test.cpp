// An action's result files damaged as the real agent writes and acknowledges them: a folder or a
// FIFO at the ".qid" its first acknowledgement moves to, a link at the ".qtp" its first answers
// are written to, the ".qid" of a completed action made immutable. A post the relay took is done:
// one line names the path, the report pace holds (no full report again and again), nothing
// outside the agent's folders is written, and across a SIGTERM or a kill -9 life the agent is the
// same computer and runs no completed action again. The probe action is relevant always: only its
// stored state keeps it from running again, and each run appends one line outside the root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/immutable_file.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

constexpr int kProbe = 71;

// A folder outside the agent's root, removed with the object.
class OutsideFolder {
 public:
  OutsideFolder() {
    char name[] = "/tmp/tvk_outside_XXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
  }
  ~OutsideFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

enum class Damage { FolderAtNextQid, FifoAtNextQid, LinkAtNextQtp, ImmutableCompletedQid };

struct ResultCase {
  const char* name;
  Damage damage;
  int signal;  // how the damaged life ends
};

void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }

class ResultFileFaults : public InNetworkNamespace,
                         public AgentEndToEndBase,
                         public ::testing::WithParamInterface<ResultCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
    ASSERT_FALSE(outside.Path().empty());
  }
  void TearDown() override { pinned.reset(); }

  // The relay serves the action site at `version`, holding the probe action or nothing; every
  // registration asks for a full report, which carries each stored result again.
  void Serve(int version, bool withProbe) {
    const std::vector<ScriptAction> actions = withProbe ? std::vector<ScriptAction>{Probe()} : std::vector<ScriptAction>{};
    const std::string content = ScriptActionsFile(deployment, actions);
    relay.SetScript(StandardRelayScript(
        deployment, Base(), content,
        {FullReportRegistrationRoute(), PrefixRoute("/files/actions.qvf", "", content),
         PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "",
                     deployment.Sign(VersionedFileList(Base(), version, {{"actions.qvf", content}})))}));
  }
  // Relevant until the test says otherwise (its run changes nothing of it); each run appends a
  // line outside the root.
  ScriptAction Probe() const {
    return {kProbe, "wait /bin/sh -c \"echo ran >> " + Runs() + "\"", "",
            "not exists file \"" + outside.Path() + "/irrelevant71\""};
  }
  std::string Runs() const { return outside.Path() + "/runs71"; }
  std::size_t RunCount() const { return CountOf(ReadFile(Runs()), "ran\n"); }
  void GatherNow() { SendDatagram(Tvk10(++commandId_, 2, 5)); }
  std::string ResultFile(const char* extension) const {
    return ActionSiteFolder() + "/__" + std::to_string(std::uint64_t{kProbe} | 0x80000000u) + extension;
  }
  // Whether every registration from the `after`th request on carried the computer's id.
  bool RegisteredAsTheSameComputer(std::size_t after) const {
    const std::vector<std::string> paths = RequestedPaths();
    std::size_t registrations = 0;
    for (std::size_t i = after; i < paths.size(); ++i) {
      if (paths[i].find("clientregister.exe?RequestType=RegisterMe") == std::string::npos) continue;
      ++registrations;
      if (paths[i].find("&Body=123&") == std::string::npos) return false;
    }
    return registrations > 0;
  }
  // Posts in a window long enough for one extra full report: the damaged agent posted one every
  // 11 seconds.
  std::size_t PostsOver(std::chrono::seconds window) const {
    const std::size_t before = Reports().size();
    std::this_thread::sleep_for(window);
    return Reports().size() - before;
  }
  void Dump() const {
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
    std::cout << root.LogText() << "\n";
    for (const std::string& report : Reports()) std::cout << report << "\n";
  }

  OutsideFolder outside;
  std::unique_ptr<TestPeer::ImmutableFile> pinned;

 private:
  std::uint32_t commandId_ = 700;
};

TEST_P(ResultFileFaults, APostTheRelayTookIsDoneAndTheAgentGoesOnAtItsPace) {
  const ResultCase& c = GetParam();
  const std::string target = outside.Path() + "/target";
  const std::string targetBytes = "a file outside the agent's folders\n";
  WriteFile(target, targetBytes);
  std::string line;
  Serve(1, false);
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Report posted successfully", std::chrono::seconds(120))) << root.LogText();
    switch (c.damage) {
      case Damage::FolderAtNextQid:
        fs::create_directories(ResultFile(".qid") + "/inside");
        line = ResultFile(".qid") + " was no regular file: moved aside to " + ResultFile(".qid") + ".bak";
        break;
      case Damage::FifoAtNextQid:
        ASSERT_EQ(::mkfifo(ResultFile(".qid").c_str(), 0600), 0);
        line = ResultFile(".qid") + " was no regular file: moved aside to " + ResultFile(".qid") + ".bak";
        break;
      case Damage::LinkAtNextQtp:
        fs::create_symlink(target, ResultFile(".qtp"));
        line = ResultFile(".qtp") + " was no regular file: moved aside to " + ResultFile(".qtp") + ".bak";
        break;
      case Damage::ImmutableCompletedQid:
        line = ResultFile(".qid") + " cannot be written (Operation not permitted)";
        break;
    }
    const std::size_t seen = Reports().size();
    Serve(2, true);
    GatherNow();
    // Still relevant after its run: "Failed", and done.
    ASSERT_TRUE(ReportedAfter(seen, kProbe, ":s=Failed:", std::chrono::seconds(120))) << root.LogText();
    if (c.damage == Damage::ImmutableCompletedQid) {
      // Completed and acknowledged; then its answer changes (it is no longer relevant) while its
      // ".qid" takes no write.
      ASSERT_TRUE(PollUntil([&] { return fs::is_regular_file(fs::symlink_status(ResultFile(".qid"))); },
                            std::chrono::seconds(60)))
          << root.LogText();
      pinned = std::make_unique<TestPeer::ImmutableFile>(ResultFile(".qid"));
      if (!pinned->Made()) GTEST_SKIP() << "chattr +i is refused here";
      const std::size_t before = Reports().size();
      WriteFile(outside.Path() + "/irrelevant71", "");
      // Its run is over once it is no longer relevant: "Executed".
      ASSERT_TRUE(ReportedAfter(before, kProbe, ":s=Executed:", std::chrono::seconds(60)))
        << LastResultLine(Reports(), kProbe) << "\n" << root.LogText();
    }
    EXPECT_TRUE(PollUntil([&] { return root.LogText().find(line) != std::string::npos; }, std::chrono::seconds(60)))
        << line << "\n" << root.LogText();
    // No flood: at most one more post while nothing changes.
    EXPECT_LE(PostsOver(std::chrono::seconds(30)), 1u) << root.LogText();
    EXPECT_EQ(CountOf(root.LogText(), line), 1u) << root.LogText();
    EXPECT_EQ(RunCount(), 1u);
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(c.signal);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), c.signal == SIGKILL ? 128 + SIGKILL : 0) << agent.StandardError();
    if (c.signal == SIGTERM) {
      EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    }
  }
  // The next life, the damage still there: the same computer, at its pace, and nothing run again.
  const std::size_t requested = RequestedPaths().size();
  {
    const std::size_t registered = CountOf(root.LogText(), "Registered with url '");
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Registered with url '") > registered; },
                          std::chrono::seconds(120)))
        << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return root.LogText().find("Report posted successfully") != std::string::npos; },
                          std::chrono::seconds(120)));
    EXPECT_LE(PostsOver(std::chrono::seconds(30)), 2u) << root.LogText();
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0) << agent.StandardError();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
  }
  EXPECT_TRUE(RegisteredAsTheSameComputer(requested));
  EXPECT_EQ(RunCount(), 1u) << "a completed action ran again";
  EXPECT_EQ(CountOf(root.LogText(), "(action:71) starting action"), 1u);
  EXPECT_EQ(ReadFile(target), targetBytes) << "the file a link pointed at was written";
  EXPECT_EQ(root.LogText().find("Unhandled error"), std::string::npos);
  if (HasFailure()) Dump();
}

const ResultCase kCases[] = {
    {"FolderAtNextQidSigterm", Damage::FolderAtNextQid, SIGTERM},
    {"FolderAtNextQidKill", Damage::FolderAtNextQid, SIGKILL},
    {"FifoAtNextQidSigterm", Damage::FifoAtNextQid, SIGTERM},
    {"FifoAtNextQidKill", Damage::FifoAtNextQid, SIGKILL},
    {"LinkAtNextQtpSigterm", Damage::LinkAtNextQtp, SIGTERM},
    {"LinkAtNextQtpKill", Damage::LinkAtNextQtp, SIGKILL},
    {"ImmutableCompletedQidSigterm", Damage::ImmutableCompletedQid, SIGTERM},
    {"ImmutableCompletedQidKill", Damage::ImmutableCompletedQid, SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResultFileFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

}  // namespace
