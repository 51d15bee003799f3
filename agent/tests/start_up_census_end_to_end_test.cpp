// The real agent's start-up fills every slot through which its lower layers call up into it:
// run against the fake relay with the census setting on, the agent writes the census into its
// log as it enters the service loop, and each slot must read filled there.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;


struct CensusLine {
  std::string name;
  bool filled = false;
};

std::vector<CensusLine> CensusOf(const std::string& log) {
  std::vector<CensusLine> lines;
  std::istringstream in(log);
  std::string line;
  const std::string head = "Slot census: ";
  while (std::getline(in, line)) {
    const std::size_t at = line.find(head);
    if (at == std::string::npos || line.find(" slots, ") != std::string::npos) continue;
    const std::string rest = line.substr(at + head.size());
    for (const char* state : {" filled", " empty"}) {
      const std::string tail = state;
      if (rest.size() > tail.size() && rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0)
        lines.push_back({rest.substr(0, rest.size() - tail.size()), tail == " filled"});
    }
  }
  return lines;
}

class StartUpCensus : public AgentEndToEndBase {};

TEST_F(StartUpCensus, EveryHookInstalledObjectAndFacetEntryIsFilledOnceTheAgentRuns) {
  AddDefaultSettings(SettingLine("_TVKClient_Debug_SlotCensus", "1"));
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n")));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog(" slots, ")) << root.LogText();
  const std::vector<CensusLine> census = CensusOf(root.LogText());

  // The census names every table and installed object the start-up fills.
  std::set<std::string> tables;
  for (const CensusLine& line : census) tables.insert(line.name.substr(0, line.name.find('.')));
  for (const char* table :
       {"UISessionHooks", "ControlHooks", "GatherHooks", "ContentChangeHooks", "SettingSideEffectHooks",
        "RegistrationHooks", "ListenerHooks", "OmbrelHooks", "PowerSaveHooks", "RestartHooks", "TakenActionHooks",
        "RestartActionHooks", "DashboardHooks", "FailureLog", "ClientFileRetryLog", "AdviceListHooks", "SiteLoader",
        "ClientEvaluationContext",
        "ActionCommandContext", "ActionReportHooks", "VantorContext", "InspectorSiteContext", "InspectorTarnelContext",
        "InspectorStorageContext", "InspectorProcessTableContext", "InspectorLibraryContext",
        "InspectorNetworkContext", "ClientTranscodeServices", "InspectorActionContext", "InspectorAnalysisContext",
        "InspectorSystemContext", "InspectorEvaluationManagerContext", "InspectorCharacterSetContext",
        "InspectorPluginBlackListContext"})
    EXPECT_TRUE(tables.count(table)) << table << " is missing from the census";
  EXPECT_GT(census.size(), 120u);

  std::vector<std::string> empty;
  for (const CensusLine& line : census)
    if (!line.filled) empty.push_back(line.name);
  std::string names;
  for (const std::string& name : empty) names += "  " + name + "\n";
  EXPECT_TRUE(empty.empty()) << "empty after start-up:\n" << names;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The action site's masthead, as the deployment signs it, with a relevance clause that only an
// evaluation with the agent's inspectors can answer (the storage folder is the agent's).
std::string MastheadWithRelevance(const LocalDeployment& deployment, const std::string& base,
                                  const std::string& relevance) {
  const std::string relay = base.substr(std::string("http://").size());
  return deployment.Sign(
      "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
      "X-Tarnel-Site-Name: ActionSite\r\nOrganization: Local Deployment\r\nFrom: operator@127.0.0.1\r\n"
      "X-Tarnel-Site-Gather-Url: http://" + relay + "/cgi-bin/gather.exe/vuzazuvede\r\n"
      "X-Tarnel-Site-Registration-Url: http://" + relay + "/cgi-bin/register.exe\r\n"
      "X-Tarnel-Site-Report-Url: http://" + relay + "/cgi-bin/post.exe\r\n"
      "X-Relevant-When: " + relevance + "\r\n\r\n--mh\r\nContent-Type: text/plain\r\n\r\nLocal deployment.\r\n--mh--\r\n");
}

// The stored action site is loaded again at the next start: its masthead's relevance is
// evaluated with the agent's inspectors and holds, so the site is not set up afresh.
TEST_F(StartUpCensus, AStoredSiteWhoseMastheadHoldsHereIsLoadedAgainAtTheNextStart) {
  CoreTests::WriteFile(root.MastheadPath(),
                       MastheadWithRelevance(deployment, Base(), "exists storage folder of client"));
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n")));
  for (int run = 1; run <= 2; ++run) {
    AgentProcess agent(root, LocalAgent());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (CountOf(root.LogText(), "Starting Service Loop.") < static_cast<std::size_t>(run) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(CountOf(root.LogText(), "Starting Service Loop."), static_cast<std::size_t>(run)) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string events = CoreTests::ReadFile(EventLog());
  EXPECT_EQ(events.find("MastheadNotRelevant"), std::string::npos) << events;
  EXPECT_EQ(events.find("Failed Loading Action Site"), std::string::npos) << events;
}

// A failure an inspector handles itself is written to the client log (a daemon's standard error
// goes nowhere): an action lock state nobody can read keeps actions locked, and says so.
TEST_F(StartUpCensus, AFailureAnInspectorHandlesItselfIsWrittenToTheClientLog) {
  AddDefaultSettings(SettingLine("__LockState", "no date at all"));
  relay.SetScript(StandardRelayScript(deployment, Base(),
                                      ActionFile(deployment, 17, "#!/bin/sh\ntrue\n", "", "locked of action lock state")));
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(agent.WaitForLog("Unreadable action lock state, kept locked: ")) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(agent.StandardError().find("Unreadable action lock state"), std::string::npos) << agent.StandardError();
}

}  // namespace
