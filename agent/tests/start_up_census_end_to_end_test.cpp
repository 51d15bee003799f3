// The real agent's start-up fills every slot through which its lower layers call up into it:
// run against the fake relay with the census setting on, the agent writes the census into its
// log as it enters the service loop, and each slot must read filled there.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;

// Slots whose installers the other wiring branches of this release lay; emptied once they are in.
const std::set<std::string> kLaidByTheOtherWiringBranches = {
    "UISessionHooks.pendingRestart",
    "ControlHooks.waitingFastQueries",
    "ControlHooks.checkLockStateTime",
    "OmbrelHooks.cpuBudgetWait",
    "SettingSideEffectHooks.appUsage",
    "RegistrationHooks.noteRelayAuthority",
    "ClientTranscodeServices.ensureClientSettings",
    "ClientTranscodeServices.logToUserInterface",
};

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
        "RegistrationHooks", "ListenerHooks", "OmbrelHooks", "PowerSaveHooks", "RestartHooks", "RestartActionHooks",
        "DashboardHooks", "FailureLog", "ClientFileRetryLog", "AdviceListHooks", "SiteLoader", "ClientEvaluationContext",
        "ActionCommandContext", "ActionReportHooks", "VantorContext", "InspectorSiteContext", "InspectorTarnelContext",
        "InspectorStorageContext", "InspectorProcessTableContext", "InspectorLibraryContext",
        "InspectorNetworkContext", "ClientTranscodeServices", "InspectorActionContext", "InspectorAnalysisContext",
        "InspectorSystemContext", "InspectorEvaluationManagerContext", "InspectorCharacterSetContext",
        "InspectorPluginBlackListContext"})
    EXPECT_TRUE(tables.count(table)) << table << " is missing from the census";
  EXPECT_GT(census.size(), 120u);

  std::vector<std::string> empty;
  for (const CensusLine& line : census)
    if (!line.filled && !kLaidByTheOtherWiringBranches.count(line.name)) empty.push_back(line.name);
  std::string names;
  for (const std::string& name : empty) names += "  " + name + "\n";
  EXPECT_TRUE(empty.empty()) << "empty after start-up:\n" << names;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
