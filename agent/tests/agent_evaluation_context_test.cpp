// The agent's evaluation context over its life. The agent program, run as a process under a
// fresh root, checks the common folder's identity files through its context at start-up and
// repairs their modes only when the check holds. In a child of this binary: the context made
// on first use and reached by the content list and registration, prepared with a tracker, the
// user's activity answers reaching the tracker through the loop's power-history step, the
// shutdown flush, and the context taken down again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "actions/action_work_step.h"
#include "actions/setting_notices.h"
#include "agent/agent_evaluation_context.h"
#include "agent/client_evaluation_context.h"
#include "agent/context/vantor_context.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/registration/registration_hooks.h"
#include "agent/tests/agent_process.h"
#include "platform/files/storage_locations.h"
#include "platform/threads/main_thread.h"
#include "sites/content/advice_list.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

using namespace AgentTests;

const char kAnyMasthead[] = "not a signed masthead\n";

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

void Make(const std::string& path, unsigned mode) {
  std::ofstream(path) << "ID = 1\n";
  ::chmod(path.c_str(), mode);
}

std::string ClientSetting(const std::string& name, const std::string& value) {
  return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue = " + value + "\n";
}

// Before the sites (the masthead is refused later, at the site initialisation) the agent asks
// its context whether others may write in the common folder; only a "True" makes the identity
// files owner-only again. The modes show which way the check went.
TEST(CommonFolderCheck, TheIdentityFilesAreRepairedOnlyWhenTheCheckHolds) {
  const struct {
    const char* name;
    bool folder;
    unsigned sharedMode;       // TVKShared.id; 0: not there
    unsigned strangerMode;     // a file of another component; 0: not there
    bool vistrelInstalled;
    bool repaired;
  } cases[] = {
      {"an identity file others may write", true, 0666, 0, false, true},
      {"another file others may write", true, 0644, 0646, false, true},
      {"nothing others may write", true, 0644, 0640, false, false},
      {"sibling reporting installed", true, 0666, 0, true, false},
      {"no common folder", false, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentRoot root;
    root.WriteMasthead(kAnyMasthead);
    const std::string common = root.Path() + "/var/opt/TVKCommon";
    if (c.folder) {
      std::filesystem::create_directories(common);
      ::chmod(common.c_str(), 0755);
      if (c.sharedMode) Make(common + "/TVKShared.id", c.sharedMode);
      Make(common + "/TVKLib.id", 0644);
      if (c.strangerMode) Make(common + "/other.cfg", c.strangerMode);
    }
    // The package database is found through the agent's own package.
    const std::string packages = root.Path() + "/var/sadm/pkg";
    std::filesystem::create_directories(packages + "/TVKagent");
    std::ofstream(packages + "/TVKagent/pkginfo") << "PKG=TVKagent\nNAME=Agent\nVERSION=11.0.5.203\n";
    if (c.vistrelInstalled) {
      std::filesystem::create_directories(packages + "/TVKVistrelServer");
      std::ofstream(packages + "/TVKVistrelServer/pkginfo") << "PKG=TVKVistrelServer\nNAME=Vistrel\nVERSION=11.0\n";
    }
    const std::string events = root.Path() + "/events.log";
    std::ofstream(root.StorageFolder() + "/tvkclient.config")
        << ClientSetting("_TVKClient_EMsg_Detail", "10000") << ClientSetting("_TVKClient_EMsg_File", events);

    AgentProcess agent(root);
    EXPECT_EQ(agent.Wait(), 21);
    if (!c.folder) {
      EXPECT_FALSE(std::filesystem::exists(common));
    } else if (c.repaired) {
      EXPECT_EQ(ModeOf(common), 0500u);
      if (c.sharedMode) {
        EXPECT_EQ(ModeOf(common + "/TVKShared.id"), 0400u);
      }
      EXPECT_EQ(ModeOf(common + "/TVKLib.id"), 0400u);
      // Only the identity files are the agent's to repair.
      if (c.strangerMode) {
        EXPECT_EQ(ModeOf(common + "/other.cfg"), c.strangerMode);
      }
    } else {
      EXPECT_EQ(ModeOf(common), 0755u);
      if (c.sharedMode) {
        EXPECT_EQ(ModeOf(common + "/TVKShared.id"), c.sharedMode);
      }
      EXPECT_EQ(ModeOf(common + "/TVKLib.id"), 0644u);
    }
    if (c.folder) ::chmod(common.c_str(), 0755);

    // The refused site initialisation still flushes the power history before the context and
    // the lock go.
    std::ifstream in(events);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t flushed = log.find("Flushing PowerHistory Events");
    const std::size_t released = log.find("Releasing Single Instance lock.");
    ASSERT_NE(flushed, std::string::npos) << log;
    ASSERT_NE(released, std::string::npos) << log;
    EXPECT_LT(flushed, log.find("StopActiveAction"));
    EXPECT_LT(log.find("SiteMapHolder::ReleaseAll"), released);
  }
}

TEST(AgentEvaluationContext, LivesFromStartUpToUninitialize) {
  const CoreTests::ChildResult child = CoreTests::RunChild("AgentEvaluationContextChild.DISABLED_Life");
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out << child.err;
}

constexpr std::int64_t kSecond = 1'000'000, kDay = 86400 * kSecond;
constexpr std::int64_t kNow = 1798000000LL * kSecond;

void PushAnswer(std::unique_ptr<UIData> message) {
  UIDataHolder holder = std::move(message);
  UIActionQueue::Instance().Push(holder);
}

std::vector<std::int32_t> Codes(const std::list<PowerHistoryEntry>& history) {
  std::vector<std::int32_t> codes;
  for (const PowerHistoryEntry& entry : history) codes.push_back(entry.code);
  return codes;
}

TEST(AgentEvaluationContextChild, DISABLED_Life) {
  AssertMainThread();
  StorageLocations::SetStorageLocation(FileLocation(UText(CoreTests::StorageFolder())));
  CoreTests::UseClientSettings({{"_TVKClient_PowerHistory_EnablePowerHistory", "1"},
                                {"_TVKClient_PowerHistory_TrackingWindowDays", "2"},
                                {"_TVKClient_PowerHistory_IdleThresholdSeconds", "120"}});
  EXPECT_EQ(ClientEvaluationContext::Instance(), nullptr);
  EXPECT_EQ(AgentEvaluationContext::Inspector(), nullptr);

  // Made once, on the first call; the content list and registration evaluate in it.
  ClientEvaluationContext& context = AgentEvaluationContext::Take();
  EXPECT_EQ(&AgentEvaluationContext::Take(), &context);
  ASSERT_NE(TheVantorContext(), nullptr);
  EXPECT_EQ(&context.Inspector(), &TheVantorContext()->Inspector());
  EXPECT_EQ(AgentEvaluationContext::Inspector(), &TheVantorContext()->Inspector());
  EXPECT_EQ(AdviceListHooks::Instance().EvaluationContext(), &TheVantorContext()->Inspector());
  EXPECT_EQ(TheClientEvaluationContext().Slot(), static_cast<EvaluationContext*>(&context));
  std::string answer;
  EXPECT_TRUE(EvaluateClientRelevanceAsText(UText("exists vistrel service"), answer));
  EXPECT_EQ(answer, "False");
  AutoUString<UTF8> substituted;
  EXPECT_TRUE(context.SubstituteRelevance(UText("{1 + 2} and {\"x\"}"), substituted));
  EXPECT_EQ(substituted.AsUText().ToStdString(), "3 and x");

  // Before it is prepared the power-history facet has no tracker.
  EXPECT_THROW(TheVantorContext()->GetTrackingWindow(), InvalidPowerHistory);
  PowerHistoryLogger logger;
  PowerHistory::Sources sources = AgentPowerHistorySources();
  sources.wallClock = [] { return kNow; };
  sources.apparentTime = [] { return kNow; };
  PowerHistory tracker(logger, sources);
  AgentEvaluationContext::Prepare(tracker, 45, true);
  EXPECT_EQ(AgentPowerHistory(), &tracker);
  EXPECT_EQ(TheClientEvaluationContext().PowerHistoryLogger(), &tracker);
  EXPECT_EQ(TheClientEvaluationContext().CompletionDialogTimeout(), 45u);
  EXPECT_EQ(TheClientEvaluationContext().SuppressCompletionDialog(), 1u);

  // The first pass initialises the tracker from the settings.
  EXPECT_FALSE(tracker.Enabled());
  RunPowerHistoryStep(tracker);
  EXPECT_TRUE(tracker.Enabled());
  EXPECT_EQ(TheVantorContext()->GetTrackingWindow(), 2 * kDay);
  EXPECT_EQ(tracker.IdleThreshold(), 120 * kSecond);
  EXPECT_EQ(Codes(tracker.SystemHistory()), std::vector<std::int32_t>({1}));

  // The user's answers go through the action manager's services to the tracker, and a later
  // pass folds them in; settings changed meanwhile wait for the next start.
  CoreTests::UseClientSettings({{"_TVKClient_PowerHistory_EnablePowerHistory", "1"},
                                {"_TVKClient_PowerHistory_TrackingWindowDays", "9"}});
  PushAnswer(std::make_unique<UIActivityTrackingLogOn>(7));
  auto active = std::make_unique<UIActivityTracking>();
  active->eventType = 101;
  active->eventTime = kNow;
  active->channelTag = 7;
  PushAnswer(std::move(active));
  ActionManager::HandleUIAnswers();
  EXPECT_FALSE(tracker.HasSession(7));
  RunPowerHistoryStep(tracker);
  EXPECT_EQ(tracker.TrackingWindow(), 2 * kDay);
  ASSERT_TRUE(tracker.HasSession(7));
  EXPECT_EQ(Codes(tracker.SessionHistory(7)), std::vector<std::int32_t>({1, 103, 101}));
  EXPECT_EQ(Codes(tracker.SystemHistory()), std::vector<std::int32_t>({1, 103}));

  // At shutdown the agent's stop reaches the history.
  FlushPowerHistory(tracker);
  EXPECT_EQ(tracker.SystemHistory().back().code, PowerEventCode::AgentStopping);

  // Taken down: nothing refers to it any more, and the next Take makes a new one.
  AgentEvaluationContext::Destroy();
  EXPECT_EQ(ClientEvaluationContext::Instance(), nullptr);
  EXPECT_EQ(TheVantorContext(), nullptr);
  EXPECT_EQ(AgentEvaluationContext::Inspector(), nullptr);
  EXPECT_EQ(AdviceListHooks::Instance().EvaluationContext(), nullptr);
  EXPECT_EQ(TheClientEvaluationContext().Slot(), nullptr);
  EXPECT_EQ(TheClientEvaluationContext().PowerHistoryLogger(), nullptr);
  EXPECT_EQ(AgentPowerHistory(), nullptr);
  EXPECT_FALSE(TheRegistrationHooks().evaluateAsText);
  // A user's answer with no tracker is dropped.
  PushAnswer(std::make_unique<UIActivityTrackingLogOff>(7));
  ActionManager::HandleUIAnswers();
  AgentEvaluationContext::Take();
  EXPECT_NE(ClientEvaluationContext::Instance(), nullptr);
  EXPECT_NE(TheVantorContext(), nullptr);
  EXPECT_THROW(TheVantorContext()->GetTrackingWindow(), InvalidPowerHistory);
  // The store the evaluation manager is handed reaches a context already made at once, and one
  // made later when it is made; Destroy forgets it.
  EvaluationManager& manager = EvaluationManager::Instance();
  manager.SetEvaluationContext(AgentEvaluationContext::ManagerPort());
  manager.SetPowerHistoryStore(&tracker);
  EXPECT_EQ(TheVantorContext()->GetTrackingWindow(), 2 * kDay);
  AgentEvaluationContext::Destroy();
  manager.SetPowerHistoryStore(&tracker);
  AgentEvaluationContext::Take();
  EXPECT_EQ(TheVantorContext()->GetTrackingWindow(), 2 * kDay);
  AgentEvaluationContext::Destroy();
  AgentEvaluationContext::Take();
  EXPECT_THROW(TheVantorContext()->GetTrackingWindow(), InvalidPowerHistory);
  AgentEvaluationContext::Destroy();
}

}  // namespace
