// What stands in a site's "__Local" folder in place of its staging folder or its own masthead
// (a file where the folder belongs, a folder or a dangling link where the file belongs, nothing
// at all) is set aside with one line and made anew; the site keeps its stored state, so an
// action that completed before is not run again, and a new one runs and is reported. A stop in
// the middle (SIGTERM or kill -9) and the next start find nothing more to set aside.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

class SiteScratchEndToEnd : public AgentEndToEndBase {
 public:
  SiteScratchEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
  std::string Local() const { return ActionSiteFolder() + "/__Local"; }
  std::size_t Registrations() const { return CountOf(root.LogText(), "Registered with url '"); }
  std::size_t Synchronizations() const { return CountOf(root.LogText(), "Successful Synchronization"); }
};

struct ScratchDamage {
  const char* name;
  int stop;  // how the damaged life ends
  void (*damage)(const std::string& local);
  std::string (*line)(const std::string& local);
};
void PrintTo(const ScratchDamage& c, std::ostream* out) { *out << c.name; }

class SiteScratch : public SiteScratchEndToEnd, public ::testing::WithParamInterface<ScratchDamage> {};

// Clears the way for the damage (a link goes as a link).
void Replace(const std::string& path) { std::filesystem::remove_all(path); }

std::string FolderLine(const std::string& path) {
  return path + " was no folder: moved aside to " + path + ".bak and the folder made.";
}

// A masthead of the wrong kind goes aside by the stored-things rule, and its line tells it.
std::string MastheadSetAsideLine(const std::string& local) {
  return local + "/Masthead was no regular file: moved aside to " + local + "/Masthead.bak, and the file is made anew.";
}

std::string MastheadLine(const std::string& local, const std::string& was) {
  return local + "/Masthead " + was + " and copied again from " + local + "/masthead.";
}

TEST_P(SiteScratch, IsMadeAnewAndTheSiteKeepsItsActionsStates) {
  const ScratchDamage& c = GetParam();
  const std::string r = root.Path();
  std::vector<ScriptAction> actions = RunOnceActions(r);
  actions.push_back(TriggeredAction(r));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(ReportedAfter(0, 91, ":s=", std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(ReportedAfter(0, 92, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  ASSERT_EQ(ReadFile(r + "/runs91"), "ran\n");
  c.damage(Local());
  const std::string line = c.line(Local());

  const std::size_t logged = root.LogText().size();
  const std::size_t registered = Registrations(), synchronized = Synchronizations();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog(line, std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return Registrations() > registered; }, std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return Synchronizations() > synchronized; }, std::chrono::seconds(120)))
        << root.LogText();
    const std::size_t seen = Reports().size();
    WriteFile(r + "/go61", "go\n");
    ASSERT_TRUE(ReportedAfter(seen, 61, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(c.stop);
    agent.Wait(std::chrono::seconds(60));
  }
  std::string life = root.LogText().substr(logged);
  EXPECT_EQ(CountOf(life, line), 1u) << life;
  // The stored site loaded: it was not made again from the masthead, nor the client reset over
  // a masthead copy that went with the folder.
  EXPECT_EQ(life.find("Failed Loading Action Site"), std::string::npos) << life;
  EXPECT_EQ(life.find("Client resetting"), std::string::npos) << life;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;

  life = LifeThatRegistersAndGathers();
  EXPECT_EQ(life.find(" was no f"), std::string::npos) << life;
  EXPECT_EQ(life.find("Failed Loading Action Site"), std::string::npos) << life;
  const std::string log = root.LogText();
  // Each action ran once, whatever the stop.
  EXPECT_EQ(ReadFile(r + "/runs91"), "ran\n");
  EXPECT_EQ(CountOf(log, "(action:91) ending action"), 1u) << log;
  EXPECT_EQ(CountOf(log, "(action:92) ending action"), 1u) << log;
  EXPECT_EQ(ReadFile(r + "/runs61"), "ran\n");
}

const ScratchDamage kCases[] = {
    {"StagingFolderAFile", SIGKILL,
     [](const std::string& local) {
       Replace(local + "/Get");
       WriteFile(local + "/Get", "in the way\n");
     },
     [](const std::string& local) { return FolderLine(local + "/Get"); }},
    {"StagingFolderADanglingLink", SIGTERM,
     [](const std::string& local) {
       Replace(local + "/Get");
       std::filesystem::create_symlink(local + "/nowhere", local + "/Get");
     },
     [](const std::string& local) { return FolderLine(local + "/Get"); }},
    // All it held goes with it: the list is fetched again, the masthead copied from the deployment's.
    {"ScratchFolderAFile", SIGTERM,
     [](const std::string& local) {
       Replace(local);
       WriteFile(local, "in the way\n");
     },
     [](const std::string& local) { return FolderLine(local); }},
    {"MastheadAFolder", SIGTERM,
     [](const std::string& local) {
       Replace(local + "/Masthead");
       std::filesystem::create_directories(local + "/Masthead/inside");
     },
     MastheadSetAsideLine},
    {"MastheadADanglingLink", SIGKILL,
     [](const std::string& local) {
       Replace(local + "/Masthead");
       std::filesystem::create_symlink(local + "/nowhere", local + "/Masthead");
     },
     MastheadSetAsideLine},
    {"MastheadMissing", SIGKILL, [](const std::string& local) { Replace(local + "/Masthead"); },
     [](const std::string& local) { return MastheadLine(local, "was missing"); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SiteScratch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScratchDamage>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
