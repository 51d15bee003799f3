// The running agent judges its content against the computer as it is now, not as it was when it
// started: a clock that runs past midnight, or is moved two days on, makes an action relevant on
// the new day's date run within a pass and the next report's answer name the day; a user added
// to the root's password file makes an action relevant on that user run and the report's answer
// change. evalq on the same
// root, under the same clock, is the control. A stop and a start in the middle change nothing:
// the action does not run again and the agent started again still sees each change.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

constexpr char kFakeTime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr std::int64_t kDay = 86400;

// An action of the agent's script language that notes each run in <root>/runs<id>.
ScriptAction NotingAction(const std::string& root, int id, const std::string& relevance) {
  const std::string n = std::to_string(id);
  return {id, "wait /bin/sh -c \"echo ran >> " + root + "/runs" + n + "\"", "", relevance};
}

// The action site's content: the actions, then analysis 300 whose property 1 asks `question`,
// and its activation 301. The report answers the property at every report that carries news.
std::string ContentWithAnalysis(const LocalDeployment& deployment, const std::vector<ScriptAction>& actions,
                                const std::string& question) {
  std::string content = ScriptActionsFile(deployment, actions);
  content.insert(content.rfind("--b--"),
                 "--b\r\nContent-Type: multipart/related; boundary=item\r\nx-tarnel-id: 300\r\n"
                 "x-relevant-when: true\r\nSubject: Facts of now\r\n\r\n--item\r\nContent-Type: text/plain\r\n\r\n"
                 "Now\r\n--item\r\nContent-Type: application/x-vantor-analysis-template\r\n\r\n"
                 "Content-Type: multipart/digest; boundary=props\r\n\r\n--props\r\n"
                 "Content-Type: application/x-vantor-zozureva-property\r\nx-property-id: 1\r\n\r\n" +
                     question +
                     "\r\n--props--\r\n--item--\r\n"
                     "--b\r\nContent-Type: multipart/related; type=\"application/x-vantor-zozureva-analysis\"; "
                     "boundary=act\r\nx-tarnel-id: 301\r\nx-relevant-when: true\r\nSubject: Activation\r\n\r\n"
                     "--act\r\nContent-Type: text/plain\r\n\r\nActivates\r\n--act\r\n"
                     "Content-Type: application/x-vantor-zozureva-property-reference\r\ntarnel-context: 300\r\n"
                     "site-context: ActionSite\r\nx-property-id: 1\r\nx-result-id: 1001\r\n\r\nref\r\n--act--\r\n");
  return content;
}

// The answer to property 1 in the last of `reports` that carries one ("" when none does).
std::string LastAnswer(const std::vector<std::string>& reports) {
  const std::regex line("(^|\r\n)1: ([^\r]*)");
  std::string answer;
  for (const std::string& report : reports) {
    std::smatch match;
    if (std::regex_search(report, match, line)) answer = match[2];
  }
  return answer;
}

// The day `seconds` since 1970 falls on, as a date's text ("Tue, 02 Jan 2024"), in universal time.
std::string DayText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%a, %d %b %Y", &parts);
  return text;
}

class CurrentFactsEndToEnd : public AgentEndToEndBase {
 protected:
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    WriteFile(Passwd(), "root:x:0:0:root:/root:/bin/sh\n");
  }
  std::string Passwd() const { return root.Path() + "/etc/passwd"; }
  std::string Runs(int id) const {
    const std::string path = root.Path() + "/runs" + std::to_string(id);
    return std::filesystem::exists(path) ? ReadFile(path) : std::string();
  }
  // Reports posted after the first `seen`.
  std::vector<std::string> ReportsAfter(std::size_t seen) const {
    const std::vector<std::string> all = Reports();
    if (all.size() <= seen) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()};
  }
  bool AnswerBecomes(std::size_t seen, const std::string& answer) const {
    return PollUntil([&] { return LastAnswer(ReportsAfter(seen)) == answer; }, std::chrono::seconds(60));
  }
  // What evalq answers on the agent's root, with the agent's environment.
  std::string Evalq(const std::string& question, const std::vector<std::string>& environment = {}) const {
    const std::string input = root.Path() + "/control.qna";
    WriteFile(input, "Q: " + question + "\n");
    std::string command = "env TVK_ROOT='" + root.Path() + "'";
    for (const std::string& assignment : environment) command += " '" + assignment + "'";
    command += " '" TVK_BINARY_DIR "/bin/evalq' '" + input + "' 2>/dev/null";
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
      ::pclose(pipe);
    }
    std::smatch match;
    return std::regex_search(output, match, std::regex("\nA: ([^\n]*)")) ? std::string(match[1]) : output;
  }
};

// The agent's clock runs under libfaketime from an offset in a file the test rewrites: it
// starts shortly before midnight of tomorrow and runs past it, then moves two days on. Each
// time the action relevant on the new day runs within a pass and the report's answer names the
// day; a restart under the same clock runs neither again.
TEST_F(CurrentFactsEndToEnd, ANewDayMakesTheActionThatWaitsForItRunWithinAPass) {
  ASSERT_TRUE(std::filesystem::exists(kFakeTime)) << "libfaketime (scripts/packages.txt)";
  const std::string clock = root.Path() + "/clock";
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // Ahead of the real clock, so that every certificate is already valid.
  const std::int64_t midnight = (now / kDay + 2) * kDay;
  const std::int64_t start = midnight - 45;
  const std::int64_t later = midnight + 2 * kDay + kDay / 2;
  WriteFile(clock, "+" + std::to_string(start - now) + "\n");
  const std::string nextDay = "current date = date \"" + DayText(midnight) + "\"";
  const std::string laterDay = "current date = date \"" + DayText(later) + "\"";
  const std::string content = ContentWithAnalysis(
      deployment, {NotingAction(root.Path(), 61, nextDay), NotingAction(root.Path(), 62, laterDay)}, "current date");
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  // libfaketime reads its clock file unlocked from every thread: a race of its own, not the agent's.
  const std::string suppressions = root.Path() + "/tsan.supp";
  WriteFile(suppressions, "race:libfaketime.so\n");
  // The sanitizer options let a sanitizer build of the agent and of evalq run under the preload.
  const std::vector<std::string> clockEnvironment = {std::string("LD_PRELOAD=") + kFakeTime,
                                                     "FAKETIME_TIMESTAMP_FILE=" + clock, "FAKETIME_NO_CACHE=1",
                                                     "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=UTC",
                                                     "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                                     "TSAN_OPTIONS=suppressions=" + suppressions};
  AgentOptions options = LocalAgent();
  options.environment = clockEnvironment;

  {
    AgentProcess agent(root, options);
    ASSERT_TRUE(AnswerBecomes(0, DayText(start))) << LastAnswer(Reports()) << "\n" << root.LogText();
    EXPECT_EQ(Runs(61), "");
    // The clock runs past midnight: nothing else happens that would look at the time afresh.
    std::size_t seen = Reports().size();
    ASSERT_TRUE(PollUntil([&] { return Runs(61) == "ran\n"; }, std::chrono::seconds(90))) << root.LogText();
    EXPECT_EQ(Evalq(nextDay, clockEnvironment), "True");
    EXPECT_TRUE(AnswerBecomes(seen, DayText(midnight))) << LastAnswer(ReportsAfter(seen));
    EXPECT_EQ(Runs(62), "");
    EXPECT_EQ(Evalq(laterDay, clockEnvironment), "False");

    // Counted before the clock moves: the agent may post the new day's answer before evalq ends.
    seen = Reports().size();
    WriteFile(clock, "+" + std::to_string(later - now) + "\n");
    EXPECT_EQ(Evalq(laterDay, clockEnvironment), "True");
    ASSERT_TRUE(PollUntil([&] { return Runs(62) == "ran\n"; }, std::chrono::seconds(30))) << root.LogText();
    EXPECT_TRUE(AnswerBecomes(seen, DayText(later))) << LastAnswer(ReportsAfter(seen));
    ASSERT_TRUE(PollUntil([&] { return !LastResultLine(ReportsAfter(seen), 62).empty(); }, std::chrono::seconds(60)));
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }

  // Started again on the later day: action 62 is still relevant and has run; neither runs again.
  // The registration answer asks for a full report, which carries the answer and the actions.
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {FullReportRegistrationRoute()}));
  const std::size_t seen = Reports().size();
  AgentProcess agent(root, options);
  EXPECT_TRUE(PollUntil([&] { return !LastResultLine(ReportsAfter(seen), 62).empty(); }, std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_TRUE(AnswerBecomes(seen, DayText(later))) << LastAnswer(ReportsAfter(seen));
  for (int id : {61, 62}) {
    EXPECT_EQ(Runs(id), "ran\n") << id;
    EXPECT_EQ(CountOf(root.LogText(), "(action:" + std::to_string(id) + ") starting action"), 1u) << root.LogText();
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

class CurrentFactsAcrossAStop : public CurrentFactsEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// A user added to etc/passwd under the root while the agent runs: the action relevant on that
// user runs and the next report answers True. The agent is stopped and started again; the user
// removed afterwards makes the answer False again, and the action has run once.
TEST_P(CurrentFactsAcrossAStop, AUserAddedToThePasswordFileIsSeenByTheNextPass) {
  const std::string relevance = "exists local user \"tvkfresh\"";
  const std::string content = ContentWithAnalysis(deployment, {NotingAction(root.Path(), 51, relevance)}, relevance);
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(AnswerBecomes(0, "False")) << LastAnswer(Reports()) << "\n" << root.LogText();
    EXPECT_EQ(Runs(51), "");
    EXPECT_EQ(Evalq(relevance), "False");

    const std::size_t seen = Reports().size();
    WriteFile(Passwd(), "root:x:0:0:root:/root:/bin/sh\ntvkfresh:x:4242:4242::/home/tvkfresh:/bin/sh\n");
    EXPECT_EQ(Evalq(relevance), "True");
    ASSERT_TRUE(PollUntil([&] { return Runs(51) == "ran\n"; }, std::chrono::seconds(30))) << root.LogText();
    EXPECT_TRUE(AnswerBecomes(seen, "True")) << ::testing::PrintToString(ReportsAfter(seen));
    ASSERT_TRUE(PollUntil([&] { return !LastResultLine(ReportsAfter(seen), 51).empty(); }, std::chrono::seconds(60)));
    agent.Signal(GetParam().signal);
    agent.Wait();
  }

  const std::size_t seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Starting Service Loop", std::chrono::seconds(60))) << root.LogText();
  WriteFile(Passwd(), "root:x:0:0:root:/root:/bin/sh\n");
  EXPECT_EQ(Evalq(relevance), "False");
  EXPECT_TRUE(AnswerBecomes(seen, "False")) << LastAnswer(ReportsAfter(seen)) << "\n" << root.LogText();
  EXPECT_EQ(Runs(51), "ran\n");
  // A kill inside the action's end leaves it to the next start to end ("client restarted"); it is
  // never started again.
  EXPECT_EQ(CountOf(root.LogText(), "(action:51) starting action"), 1u) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, CurrentFactsAcrossAStop,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGKILL", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
