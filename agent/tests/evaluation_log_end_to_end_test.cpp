// The evaluation log of the real agent: with "_TVKClient_EMsg_EvalLog" on, every step that
// evaluates relevance for a content item writes its "EvalLog" line to the event log, naming the
// site, the item and the step: the background evaluation of plain items, the properties of an
// analysis, and an action with its relevance substitution and its analysis. After a restart the
// background evaluation of the restored items logs again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;

std::string ContentFile(const LocalDeployment& deployment, const std::string& root) {
  const ScriptAction action(17, "wait /bin/sh -c \"echo {computer id} >> " + root + "/ran17\"");
  return "Content-Type: multipart/digest; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\nx-tarnel-id: 41\r\nx-relevant-when: true\r\nSubject: Fact\r\n\r\n"
         "A fact.\r\n"
         "--b\r\nContent-Type: multipart/related; boundary=item\r\nx-tarnel-id: 300\r\nx-relevant-when: true\r\n"
         "Subject: Inventory\r\n\r\n--item\r\nContent-Type: text/plain\r\n\r\nAn analysis\r\n"
         "--item\r\nContent-Type: application/x-vantor-analysis-template\r\n\r\n"
         "Content-Type: multipart/digest; boundary=props\r\n\r\n"
         "--props\r\nContent-Type: application/x-vantor-zozureva-property\r\nx-property-id: 1\r\n\r\ncomputer id\r\n"
         "--props--\r\n--item--\r\n"
         "--b\r\nContent-Type: multipart/related; type=\"application/x-vantor-zozureva-analysis\"; boundary=act\r\n"
         "x-tarnel-id: 301\r\nx-relevant-when: true\r\nSubject: Activation\r\n\r\n"
         "--act\r\nContent-Type: text/plain\r\n\r\nActivates\r\n"
         "--act\r\nContent-Type: application/x-vantor-zozureva-property-reference\r\ntarnel-context: 300\r\n"
         "site-context: ActionSite\r\nx-property-id: 1\r\nx-result-id: 1001\r\n\r\nref\r\n--act--\r\n"
         "--b\r\n" + ScriptActionMessage(deployment, action) + "--b--\r\n";
}

class EvaluationLogEndToEnd : public AgentEndToEndBase {
 protected:
  // The evaluation-log lines of the event log from byte `from` on.
  std::string EvalLogLines(std::size_t from = 0) const {
    const std::string log = CoreTests::ReadFile(EventLog());
    std::string lines;
    for (std::size_t at = log.find("DebugMessage EvalLog ", from); at != std::string::npos;
         at = log.find("DebugMessage EvalLog ", at + 1))
      lines += log.substr(at, log.find('\n', at) - at + 1);
    return lines;
  }
  bool Logged(const std::string& trace, std::size_t from = 0) const {
    return PollUntil([&] { return EvalLogLines(from).find(trace) != std::string::npos; }, std::chrono::seconds(90));
  }
};

TEST_F(EvaluationLogEndToEnd, EachEvaluationStepLogsItsTraceAndTheBackgroundStepsAgainAfterARestart) {
  AddDefaultSettings(SettingLine("_TVKClient_EMsg_EvalLog", "1"));
  relay.SetScript(StandardRelayScript(deployment, Base(), ContentFile(deployment, root.Path())));
  {
    AgentProcess agent(root, LocalAgent());
    // Each trace names the site, the item and the step; a property's adds its id.
    for (const char* trace : {".41:Background Evaluation \n", ".300:Evaluate Property 1 \n",
                              ".17:Relevance Substitution \n", ".17:Single Action Analysis Relevance \n",
                              ".17:Single Action Analysis \n"})
      EXPECT_TRUE(Logged(trace)) << trace << "\n" << EvalLogLines();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::size_t restartedAt = CoreTests::ReadFile(EventLog()).size();
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(Logged(".41:Background Evaluation \n", restartedAt)) << EvalLogLines(restartedAt);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace

namespace {

// The walk's stop lines of the event log from byte `from` on.
std::string StopLines(const std::string& log, std::size_t from = 0) {
  std::string lines;
  for (std::size_t at = log.find("Evaluation stopped, saving site and file: ", from); at != std::string::npos;
       at = log.find("Evaluation stopped, saving site and file: ", at + 1))
    lines += log.substr(at, log.find('\n', at) - at + 1);
  return lines;
}

// Items slow enough to evaluate that the walk over them takes seconds.
std::string LongContentFile(const std::string& root) {
  std::string text = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
  for (int id = 1000; id < 1200; ++id)
    text += "--b\r\nContent-Type: text/plain\r\nx-tarnel-id: " + std::to_string(id) +
            "\r\nx-relevant-when: number of descendants of folder \"/usr/include\" > " + std::to_string(id) +
            " or exists file \"" + root + "/none\"\r\nSubject: Fact " + std::to_string(id) + "\r\n\r\nA fact.\r\n";
  return text + "--b--\r\n";
}

}  // namespace

// A stop of the agent while its first walk after start-up, which processes the action site, is
// inside the content file saves the walk's place as the action site's resume point, and its
// line says so; the next start does the same.
TEST_F(EvaluationLogEndToEnd, AStopInTheWalkAfterStartUpSavesTheActionSiteResumePoint) {
  // The stop lines are written from event message detail 20 on.
  SetEventDetail(20);
  // Slices of 1 ms a fifth of a second apart: the walk takes seconds.
  for (const char* mode : {"Normal", "Idle", "UI"})
    AddDefaultSettings(SettingLine(std::string("_TVKClient_Resource_Work") + mode, "1") +
                       SettingLine(std::string("_TVKClient_Resource_Sleep") + mode, "200"));
  relay.SetScript(StandardRelayScript(deployment, Base(), LongContentFile(root.Path())));
  const std::string marked = " (Action site resume point)";
  std::size_t from = 0;
  for (int life = 0; life < 2; ++life) {
    AgentProcess agent(root, LocalAgent());
    // Each life's walk starts after its gather, however long the start-up took; ten seconds on,
    // a slow start of the walk is inside the file, which takes minutes.
    ASSERT_TRUE(PollUntil(
        [&] { return CoreTests::ReadFile(EventLog()).find("Successful Synchronization", from) != std::string::npos; },
        std::chrono::seconds(180)))
        << root.LogText();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
    const std::string lines = StopLines(CoreTests::ReadFile(EventLog()), from);
    EXPECT_NE(lines.find("Evaluation stopped, saving site and file: ActionSite, actions.qvf, offset = "),
              std::string::npos) << life << "\n" << lines;
    EXPECT_NE(lines.find(marked), std::string::npos) << life << "\n" << lines;
    if (HasFailure()) std::cout << CoreTests::ReadFile(EventLog()).substr(from);
    from = CoreTests::ReadFile(EventLog()).size();
  }
}
