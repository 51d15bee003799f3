// The report sections of gathered content, read back from what the fake relay was posted: the
// first full report after the gather carries the content-item section with the relevance of the
// site's items and the property section of a relevant analysis, some of whose properties
// error; a later delta report carries only what changed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class ReportSectionsEndToEnd : public AgentEndToEndBase {
 protected:
  ReportSectionsEndToEnd() = default;
  explicit ReportSectionsEndToEnd(const TestPeer::FakeRelayOptions& options) : AgentEndToEndBase(options) {}
  // The first report after `after` reports holding `field`, "" when none came in `timeout`.
  std::string ReportWith(const std::string& field, std::size_t after, std::chrono::seconds timeout) const {
    std::string found;
    PollUntil(
        [&] {
          const std::vector<std::string> reports = Reports();
          for (std::size_t i = after; i < reports.size(); ++i)
            if (reports[i].find("\r\n" + field + "\r\n") != std::string::npos) {
              found = reports[i];
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }
};

// An action site without content still reports: the end of the first evaluation cycle finds
// the first report due, a full one.
TEST_F(ReportSectionsEndToEnd, AnAgentWhoseActionSiteHasNoContentPostsItsFirstReport) {
  relay.SetScript(StandardRelayScript(deployment, Base(), "Content-Type: multipart/digest; boundary=b\r\n\r\n--b--\r\n"));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return !Reports().empty(); }, std::chrono::seconds(60)))
      << root.LogText() << CoreTests::ReadFile(EventLog());
  const std::string first = ReportBody(0);
  EXPECT_NE(first.find("ReportSequenceRangeStart: 0\r\n"), std::string::npos) << first;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

TEST_F(ReportSectionsEndToEnd, AFullReportCarriesTheItemsAndTheAnalysisAndADeltaOnlyWhatChanged) {
  const std::string trigger = root.Path() + "/flip";
  const std::vector<Property> properties = {
      {1, "computer id"},
      {2, "exists file \"" + trigger + "\""},
      {3, "name of file \"" + root.Path() + "/no-such-file\""},
      {4, "this is no relevance ("},
      {5, "(1;2;3)"},
  };
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      DigestContent(PlainItem(41, "true") + PlainItem(42, "false") + PlainItem(43, "exists file \"" + trigger + "\"") +
              AnalysisItem(300, properties) + ActivationItem(301, 300, properties))));

  AgentProcess agent(root, LocalAgent());
  const std::string full = ReportWith("TarnelContext: 300", 0, std::chrono::seconds(90));
  ASSERT_FALSE(full.empty()) << Reports().size() << " reports\n" << CoreTests::ReadFile(EventLog()) << "\n" << ReportBody(0);
  EXPECT_NE(full.find("ReportSequenceRangeStart: 0\r\n"), std::string::npos) << full;

  // Items never relevant have nothing to tell yet; the analysis template is not reported for a
  // server of unknown version, its activation is.
  const std::vector<std::string> items = ReportSectionBody(full, "SiteType: Tarnel");
  EXPECT_EQ(Joined(items), "+41\n+301\n") << full;

  const std::vector<std::string> answers = ReportSectionBody(full, "TarnelContext: 300");
  EXPECT_EQ(Joined(answers), "1: 123\n2: False\n3e: Singular expression refers to nonexistent object.\n"
                             "4e: This expression could not be parsed.\n5m: \n5m: 1\n5m: 2\n5m: 3\n")
      << full;
  // The activation's references answer by their result ids: each finds its property in the
  // analysis of the site it names.
  EXPECT_EQ(Joined(ReportSectionBody(full, "SiteSubType: RetrievedProperties")),
            "1001: 123\n1002: False\n1003e: Singular expression refers to nonexistent object.\n"
            "1004e: This expression could not be parsed.\n1005m: \n1005m: 1\n1005m: 2\n1005m: 3\n")
      << full;
  const std::size_t fullCount = Reports().size();
  // The relay took the report: the schedules of the properties it carried are saved.
  const std::string schedules = root.StorageFolder() + "/__TVKData/__Global/__PropertyList";
  EXPECT_TRUE(PollUntil([&] {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(schedules, error);
    return !error && size > 0;
  })) << root.LogText();

  CoreTests::WriteFile(trigger, "now\n");
  const std::string delta = ReportWith("SiteType: Tarnel", fullCount, std::chrono::seconds(90));
  ASSERT_FALSE(delta.empty()) << root.LogText();
  EXPECT_EQ(delta.find("ReportSequenceRangeStart: 0\r\n"), std::string::npos) << delta;
  EXPECT_EQ(Joined(ReportSectionBody(delta, "SiteType: Tarnel")), "+43\n") << delta;
  // Of the analysis only the answer that changed.
  EXPECT_EQ(Joined(ReportSectionBody(delta, "TarnelContext: 300")), "2: True\n") << delta;
  EXPECT_EQ(Joined(ReportSectionBody(delta, "SiteSubType: RetrievedProperties")), "1002: True\n") << delta;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The client log names each item whose relevance the evaluation changes, under its site's
// heading: items that become relevant when gathered, one that stops and one that starts being
// relevant later; an item about an action's status writes no line.
TEST_F(ReportSectionsEndToEnd, RelevanceChangesOfItemsAreLoggedByTheirSubjectAndId) {
  const std::string trigger = root.Path() + "/flip";
  const std::string status = "--b\r\nContent-Type: text/plain\r\nx-tarnel-id: 54\r\nx-relevant-when: true\r\n"
                             "Subject: Status Of Action 9\r\n\r\nA status.\r\n";
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      DigestContent(PlainItem(51, "true") + PlainItem(52, "not exists file \"" + trigger + "\"") +
              PlainItem(53, "exists file \"" + trigger + "\"") + status)));

  AgentProcess agent(root, LocalAgent());
  for (const char* line : {"Relevant - Fact 51 (tarnel:51)", "Relevant - Fact 52 (tarnel:52)"})
    EXPECT_TRUE(agent.WaitForLog(line, std::chrono::seconds(90))) << line << "\n" << root.LogText();
  CoreTests::WriteFile(trigger, "now\n");
  // A plain item that stops being relevant counts as fixed.
  for (const char* line : {"Fixed - Fact 52 (tarnel:52)", "Relevant - Fact 53 (tarnel:53)"})
    EXPECT_TRUE(agent.WaitForLog(line, std::chrono::seconds(90))) << line << "\n" << root.LogText();
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("Status Of Action"), std::string::npos) << log;
  EXPECT_EQ(log.find("Relevant - Fact 53"), log.rfind("Relevant - Fact 53")) << log;
  // The lines stand under the heading of the items' site.
  const std::size_t line = log.find("Relevant - Fact 51 (tarnel:51)");
  ASSERT_NE(line, std::string::npos) << log;
  const std::size_t heading = log.rfind("\nAt ", line);
  ASSERT_NE(heading, std::string::npos) << log;
  EXPECT_NE(log.substr(heading, line - heading).find(" - ActionSite (" + Base() + "/cgi-bin/gather.exe/vuzazuvede)"),
            std::string::npos)
      << log;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The number a report header field holds ("" when the report has no such field).
std::string HeaderField(const std::string& report, const std::string& name) {
  const std::size_t at = report.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t value = at + name.size() + 4;
  return report.substr(value, report.find("\r\n", value) - value);
}

// A relay's registration answer that checks the report sequence: it has every report up to
// `acknowledged`.
std::string AcknowledgingRegistration(std::uint32_t acknowledged) {
  return PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe",
                     "\"x-vantor-zozureva-computerid\": \"123,1,52311,1," + std::to_string(acknowledged) + "\"", "");
}

class ReportMarksAcrossAStop : public ReportSectionsEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// Each item remembers the report that last told its change. A relay that lost reports from S on
// has the agent send again what those told, and nothing the relay had before: an item told in
// the first report stays out of the resend, the two told from S on are in it. The marks
// outlive a stop (SIGTERM or kill -9) right after the last of those reports; a full report asked
// for afterwards still carries every item.
TEST_P(ReportMarksAcrossAStop, AResendCarriesWhatItsRangeToldAndAFullReportEverything) {
  const std::string first = root.Path() + "/first", second = root.Path() + "/second";
  const std::string content = DigestContent(PlainItem(41, "true") + PlainItem(42, "false") +
                                            PlainItem(43, "exists file \"" + first + "\"") +
                                            PlainItem(44, "exists file \"" + second + "\""));
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  const std::string marker = root.StorageFolder() + "/__TVKData/__Global/__fullReportNeeded";
  std::string resendFrom;
  std::size_t seen = 0;
  {
    AgentProcess agent(root, LocalAgent());
    const std::string full = ReportWith("SiteType: Tarnel", 0, std::chrono::seconds(90));
    ASSERT_FALSE(full.empty()) << root.LogText();
    EXPECT_EQ(HeaderField(full, "ReportSequenceRangeStart"), "0") << full;
    EXPECT_EQ(Joined(ReportSectionBody(full, "SiteType: Tarnel")), "+41\n") << full;
    // Each change goes out in a report of its own.
    std::size_t before = Reports().size();
    CoreTests::WriteFile(first, "now\n");
    const std::string told43 = ReportWith("SiteType: Tarnel", before, std::chrono::seconds(90));
    ASSERT_EQ(Joined(ReportSectionBody(told43, "SiteType: Tarnel")), "+43\n") << told43;
    resendFrom = HeaderField(told43, "ReportSequenceRangeEnd");
    ASSERT_NE(resendFrom, "1") << told43;
    before = Reports().size();
    CoreTests::WriteFile(second, "now\n");
    const std::string told44 = ReportWith("SiteType: Tarnel", before, std::chrono::seconds(90));
    ASSERT_EQ(Joined(ReportSectionBody(told44, "SiteType: Tarnel")), "+44\n") << told44;
    // The post is through once its marker is gone: the stop comes after the marks are stored.
    ASSERT_TRUE(PollUntil([&] { return !std::filesystem::exists(marker); })) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait();
    seen = Reports().size();
  }

  // The relay lost the reports from the one that told 43 on.
  relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                      {AcknowledgingRegistration(std::stoul(resendFrom) - 1)}));
  {
    AgentProcess agent(root, LocalAgent());
    std::string resend;
    ASSERT_TRUE(PollUntil(
        [&] {
          const std::vector<std::string> reports = Reports();
          for (std::size_t i = seen; i < reports.size(); ++i)
            if (HeaderField(reports[i], "ReportSequenceRangeStart") == resendFrom) resend = reports[i];
          return !resend.empty();
        },
        std::chrono::seconds(90)))
        << root.LogText();
    EXPECT_EQ(Joined(ReportSectionBody(resend, "SiteType: Tarnel")), "=43\n=44\n") << resend;
    ASSERT_TRUE(PollUntil([&] { return !std::filesystem::exists(marker); })) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
    seen = Reports().size();
  }

  // A relay that has nothing of this computer asks for everything.
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {AcknowledgingRegistration(0)}));
  AgentProcess agent(root, LocalAgent());
  std::string full;
  ASSERT_TRUE(PollUntil(
      [&] {
        const std::vector<std::string> reports = Reports();
        for (std::size_t i = seen; i < reports.size(); ++i)
          if (HeaderField(reports[i], "ReportSequenceRangeStart") == "0") full = reports[i];
        return !full.empty();
      },
      std::chrono::seconds(90)))
      << root.LogText();
  EXPECT_EQ(Joined(ReportSectionBody(full, "SiteType: Tarnel")), "=41\n=43\n=44\n") << full;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, ReportMarksAcrossAStop,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A current relay: a server of unknown version drops the saved schedules at the first pass.
class ResetOverSavedSchedules : public ReportSectionsEndToEnd, public ::testing::WithParamInterface<StopCase> {
 protected:
  ResetOverSavedSchedules() : ReportSectionsEndToEnd(CurrentRelayOptions()) {}
};

// Properties evaluated once a day whose schedules were saved under one computer id: a start
// that meets a new id resets the client, and the first report after the reset answers each
// property afresh rather than carrying over what the old identity last found. The first life
// ends by SIGTERM or kill -9 once the schedules are on disk.
TEST_P(ResetOverSavedSchedules, ANewComputerIdEvaluatesEveryPropertyAfresh) {
  const std::string trigger = root.Path() + "/flip";
  const std::vector<Property> properties = {{1, "exists file \"" + trigger + "\""}, {2, "computer id"}};
  const std::string content =
      DigestContent(AnalysisItem(300, properties, "1 day") + ActivationItem(301, 300, properties));
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  const std::string schedules = root.StorageFolder() + "/__TVKData/__Global/__PropertyList";
  const std::string marker = root.StorageFolder() + "/__TVKData/__Global/__fullReportNeeded";
  std::size_t seen = 0;
  {
    AgentProcess agent(root, LocalAgent());
    const std::string full = ReportWith("SiteSubType: RetrievedProperties", 0, std::chrono::seconds(120));
    ASSERT_FALSE(full.empty()) << root.LogText();
    ASSERT_EQ(Joined(ReportSectionBody(full, "SiteSubType: RetrievedProperties")),
            "1001i: boolean\n1001: False\n1002i: integer\n1002: 123\n")
      << full;
    ASSERT_TRUE(PollUntil(
        [&] {
          std::error_code error;
          const std::uintmax_t size = std::filesystem::file_size(schedules, error);
          return !error && size > 0 && !std::filesystem::exists(marker);
        },
        std::chrono::seconds(120)))
        << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait();
    seen = Reports().size();
  }

  CoreTests::WriteFile(trigger, "now\n");
  relay.SetScript(StandardRelayScript(
      deployment, Base(), content,
      {PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe", "\"x-vantor-zozureva-computerid\": \"456,1,52311\"", "")}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Client resetting", std::chrono::seconds(120))) << root.LogText();
  const std::string after = ReportWith("SiteSubType: RetrievedProperties", seen, std::chrono::seconds(120));
  ASSERT_FALSE(after.empty()) << root.LogText();
  EXPECT_EQ(Joined(ReportSectionBody(after, "SiteSubType: RetrievedProperties")),
            "1001i: boolean\n1001: True\n1002i: integer\n1002: 456\n")
      << after;
  EXPECT_EQ(Joined(ReportSectionBody(after, "TarnelContext: 300")), "1i: boolean\n1: True\n2i: integer\n2: 456\n")
      << after;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, ResetOverSavedSchedules,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A relay that refuses the post of a report carrying a changed answer, then a stop (SIGTERM or
// kill -9) while that report's pending results are on disk, and the answer changed back
// before the next start: the next life's accepted report carries nothing of the properties,
// and what the relay never took does not become the baseline. So when the answer changes
// again, the change is reported.
class RefusedPendingResults : public ReportSectionsEndToEnd, public ::testing::WithParamInterface<StopCase> {
 protected:
  std::string GlobalFile(const char* name) const { return root.StorageFolder() + "/__TVKData/__Global/" + name; }
  std::string Answers(const std::string& report) const {
    return Joined(ReportSectionBody(report, "SiteSubType: RetrievedProperties"));
  }
  // The first report after `after` reports whose retrieved properties read `answers`.
  std::string ReportAnsweringWith(const std::string& answers, std::size_t after) const {
    std::string found;
    PollUntil(
        [&] {
          const std::vector<std::string> reports = Reports();
          for (std::size_t i = after; i < reports.size(); ++i)
            if (Answers(reports[i]) == answers) {
              found = reports[i];
              return true;
            }
          return false;
        },
        std::chrono::seconds(120));
    return found;
  }
};

TEST_P(RefusedPendingResults, AreNeverTheBaselineAfterARestart) {
  const std::string trigger = root.Path() + "/flip";
  const std::vector<Property> properties = {{1, "exists file \"" + trigger + "\""}};
  // Item 43 follows the answer: its relevance change makes each report due.
  const std::string content = DigestContent(PlainItem(43, "exists file \"" + trigger + "\"") +
                                            AnalysisItem(300, properties) + ActivationItem(301, 300, properties));
  const std::string refusing = PrefixRoute("/cgi-bin/post.exe", "\"x-vantor-zozureva-status\": \"0\"", "");
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  const std::string results = GlobalFile("__results");
  const std::string pending = GlobalFile("__resultmp");
  const std::string marker = GlobalFile("__fullReportNeeded");
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_FALSE(ReportAnsweringWith("1001: False\n", 0).empty()) << root.LogText();
    ASSERT_TRUE(PollUntil(
        [&] { return CoreTests::ReadFile(results) == "1001: False\r\n" && !std::filesystem::exists(marker); },
        std::chrono::seconds(120)))
        << root.LogText();
    // The relay takes no report from now on; the answer changes and its report is refused.
    relay.SetScript(StandardRelayScript(deployment, Base(), content, {refusing}));
    const std::size_t taken = Reports().size();
    CoreTests::WriteFile(trigger, "now\n");
    ASSERT_FALSE(ReportAnsweringWith("1001: True\n", taken).empty()) << root.LogText();
    ASSERT_EQ(CoreTests::ReadFile(pending), "1001: True\r\n");
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  // What stays pending is the refused report's, or the first part of it where the stop came
  // in the middle of the pass that was building the next one; it never became the baseline.
  const std::string left = CoreTests::ReadFile(pending);
  EXPECT_EQ(std::string("1001: True\r\n").compare(0, left.size(), left), 0) << left;
  ASSERT_EQ(CoreTests::ReadFile(results), "1001: False\r\n") << root.LogText();

  std::filesystem::remove(trigger);
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  const std::size_t posted = CountOf(root.LogText(), "Report posted successfully");
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Report posted successfully") > posted; },
                        std::chrono::seconds(120)))
      << root.LogText();
  const std::size_t seen = Reports().size();
  // What the server holds is still what it last took.
  EXPECT_EQ(CoreTests::ReadFile(results), "1001: False\r\n");

  CoreTests::WriteFile(trigger, "again\n");
  const std::string changed = ReportAnsweringWith("1001: True\n", seen);
  EXPECT_FALSE(changed.empty()) << "the change was never reported\n" << root.LogText();
  EXPECT_EQ(Joined(ReportSectionBody(changed, "TarnelContext: 300")), "1: True\n") << changed;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, RefusedPendingResults,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A site of one analysis with eighteen properties, the agent's own inspectors among them and
// several in error, with no action to hurry evaluation: its report comes within a minute of the
// gather, evaluation's processor share notwithstanding.
TEST_F(ReportSectionsEndToEnd, AnAnalysisOfEighteenPropertiesSomeInErrorIsReportedWithinAMinute) {
  const std::vector<std::string> questions = {
      "computer id", "pending restart", "exists selected server", "name of registration server",
      "report character set of client", "registration address of client", "locked of action lock state",
      "exists last report time of client", "ids of tarnels of site \"ActionSite\"",
      "number of relevant tarnels of site \"ActionSite\"", "version of client", "name of operating system",
      "name of file \"/no/such/file\"", "size of folder \"/no/such/folder\"", "no such inspector at all",
      "(1;2", "now - now", "exists file \"/\""};
  std::vector<Property> properties;
  for (std::size_t i = 0; i < questions.size(); ++i) properties.push_back({static_cast<int>(i + 1), questions[i]});
  relay.SetScript(StandardRelayScript(
      deployment, Base(), DigestContent(AnalysisItem(300, properties) + ActivationItem(301, 300, properties))));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'", std::chrono::seconds(60)))
      << root.LogText();
  const auto gathered = std::chrono::steady_clock::now();
  const std::string report = ReportWith("TarnelContext: 300", 0, std::chrono::seconds(60));
  ASSERT_FALSE(report.empty()) << root.LogText();
  EXPECT_LT(std::chrono::steady_clock::now() - gathered, std::chrono::seconds(60));
  const std::vector<std::string> answers = ReportSectionBody(report, "TarnelContext: 300");
  // Every property answers: a value or its error.
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    bool answered = false;
    for (const std::string& line : answers) answered |= line.rfind(id + ": ", 0) == 0 || line.rfind(id + "e: ", 0) == 0 || line.rfind(id + "m: ", 0) == 0;
    EXPECT_TRUE(answered) << questions[i] << "\n" << Joined(answers);
  }
  EXPECT_NE(Joined(answers).find("13e: "), std::string::npos) << Joined(answers);
  EXPECT_NE(Joined(answers).find("16e: "), std::string::npos) << Joined(answers);

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
