// Action groups and reapplied actions, run by the real agent process against the fake relay: a
// "Group Header" digest whose "Group SubAction" members run one after the other, and an action
// that stays relevant after its run and is applied again.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

struct Member {
  int id;
  std::string script;
  std::string relevance = "true";
  // The member's whole message instead of a signed action of the above.
  std::string message = "";
};

// One signed action of the action-script language; `headers` join its own headers.
std::string SignedAction(const LocalDeployment& deployment, int id, const std::string& script,
                         const std::string& headers, const std::string& relevance) {
  const std::string boundary = "rel" + std::to_string(id);
  return "Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=" + boundary +
         "\r\nx-tarnel-id: " + std::to_string(id) + "\r\nx-relevant-when: " + relevance +
         "\r\nx-vantor-minimum-required-client-version: 7.0.0.0\r\n" + headers + "\r\n--" + boundary +
         "\r\nContent-Type: text/plain\r\nSubject: Action " + std::to_string(id) + "\r\n\r\nDoes it\r\n--" + boundary +
         "\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" +
         deployment.Sign("Content-Type: application/x-Tarnel-Windows-Shell\r\n\r\n" + script + "\r\n") + "\r\n--" +
         boundary + "--\r\n";
}

// Item `id`: a "Group Header" digest of "Group SubAction" members; `headers` join the group's own.
std::string GroupMessage(const LocalDeployment& deployment, int id, const std::vector<Member>& members,
                         const std::string& headers = "") {
  const std::string boundary = "grp" + std::to_string(id);
  std::string text = "Content-Type: multipart/digest; boundary=" + boundary + "\r\nx-tarnel-id: " + std::to_string(id) +
                     "\r\nx-relevant-when: true\r\nx-action-component-type: Group Header\r\nSubject: Group " +
                     std::to_string(id) + "\r\nx-vantor-minimum-required-client-version: 7.0.0.0\r\n" + headers +
                     "\r\n";
  for (const Member& member : members)
    text += "--" + boundary + "\r\n" +
            (member.message.empty() ? SignedAction(deployment, member.id, member.script,
                                                   "x-action-component-type: Group SubAction\r\n", member.relevance)
                                    : member.message);
  return text + "--" + boundary + "--\r\n";
}

std::string ContentFile(const std::vector<std::string>& items) {
  std::string text = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
  for (const std::string& item : items) text += "--b\r\n" + item;
  return text + "--b--\r\n";
}

class ActionGroupsEndToEnd : public AgentEndToEndBase {
 protected:
  ActionGroupsEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
};

// Two groups: in the first, the second of three members fails, which ends the group before its
// third; the second group runs both its members to the end. Each member that runs leaves its
// effect and writes its status lines in its group's order, and the relay hears the groups' and
// the members' states and exit codes.
TEST_F(ActionGroupsEndToEnd, AGroupRunsItsMembersInOrderAndTheirStatesReachTheRelay) {
  const std::string r = root.Path();
  const std::vector<Member> aborted = {
      {41, "appendfile first\r\ncopy __appendfile \"" + r + "/group41\""},
      {42, "copy \"" + r + "/missing\" \"" + r + "/group42\"\r\nfolder create \"" + r + "/after42\""},
      {43, "folder create \"" + r + "/group43\""},
  };
  const std::vector<Member> completed = {
      {51, "folder create \"" + r + "/group51\""},
      {52, "wait /bin/sh -c \"test -d " + r + "/group51 && touch " + r + "/group52; exit 5\""},
  };
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ContentFile({GroupMessage(deployment, 40, aborted), GroupMessage(deployment, 50, completed)})));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(group:40) ending group action (aborted)", std::chrono::seconds(120))) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(action:50) ending group action (completed)", std::chrono::seconds(120)))
      << root.LogText();

  // The effects: the third member of the aborted group never ran.
  namespace fs = std::filesystem;
  EXPECT_EQ(ReadFile(r + "/group41"), "first\n");
  for (const char* absent : {"/group42", "/after42", "/group43"}) EXPECT_FALSE(fs::exists(r + absent)) << absent;
  EXPECT_TRUE(fs::is_directory(r + "/group51"));
  EXPECT_TRUE(fs::exists(r + "/group52"));

  // The status lines, each member's in its group's order.
  const std::string log = root.LogText();
  const std::vector<std::string> ordered = {
      "(group:40,action41) starting group action",
      "(group:40,action41) starting sub action",
      "Command succeeded copy __appendfile \"" + r + "/group41\" (group:40,action:41)",
      "(group:40,action41) ending sub action",
      "(group:40,action42) starting sub action",
      "Command failed (Copy of '" + r + "/missing' to '" + r + "/group42' failed",
      "(group:40,action42) ending sub action",
      "(group:40) ending group action (aborted)",
  };
  std::size_t at = 0;
  for (const std::string& line : ordered) {
    const std::size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(log.find("(group:40,action43)"), std::string::npos) << log;
  at = 0;
  for (const std::string& line : std::vector<std::string>{
           "(group:50,action51) starting group action", "Command succeeded folder create \"" + r + "/group51\" (group:50,action:51)",
           "(group:50,action51) ending sub action", "(group:50,action52) starting sub action",
           "Command succeeded (Exit Code=5) wait /bin/sh -c", "(group:50,action52) ending sub action",
           "(action:50) ending group action (completed)"}) {
    const std::size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    if (found != std::string::npos) at = found;
  }

  // The states the relay heard: the aborted group ends with its final code, the members that ran
  // have run once with their exit codes, the member after the failure never started.
  std::vector<std::string> reports;
  const auto settled = [&] {
    reports = Reports();
    return LastResultLine(reports, 40).find(":sysconstraint=28:") != std::string::npos &&
           LastResultLine(reports, 52).find(":ec=5:") != std::string::npos &&
           LastResultLine(reports, 50).find(":s=Running:") == std::string::npos;
  };
  EXPECT_TRUE(PollUntil(settled, std::chrono::seconds(90)));
  struct Expected {
    int id;
    std::vector<std::string> parts;
  };
  const std::vector<Expected> expected = {
      {40, {":constrained=1:", ":sysconstraint=28:", ":fac=1:"}},
      {41, {":fac=1:", ":s=Executed:"}},
      {42, {":fac=1:", ":s=Failed:"}},
      {43, {":fac=0:"}},
      {50, {":constrained=0:", ":fac=1:"}},
      {51, {":fac=1:", ":s=Executed:"}},
      {52, {":fac=1:", ":ec=5:", ":s=Executed:"}},
  };
  for (const Expected& e : expected) {
    const std::string line = LastResultLine(reports, e.id);
    for (const std::string& part : e.parts) EXPECT_NE(line.find(part), std::string::npos) << e.id << " " << part << "\n" << line;
  }
  if (HasFailure()) {
    for (int id : {40, 41, 42, 43, 50, 51, 52}) std::cout << LastResultLine(reports, id) << "\n";
    std::cout << root.LogText() << "\n";
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// A group whose member fails is retried while its retry limit allows: with a limit of 1 the group
// takes up again at the member that failed, and that member's second failure aborts the group.
TEST_F(ActionGroupsEndToEnd, AFailedGroupIsRetriedWithinItsLimitThenAborted) {
  const std::string r = root.Path();
  const std::vector<Member> members = {
      {81, "wait /bin/sh -c \"echo run >> " + r + "/runs81\""},
      {82, "copy \"" + r + "/missing\" \"" + r + "/group82\""},
      {83, "folder create \"" + r + "/group83\""},
  };
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ContentFile({GroupMessage(deployment, 80, members, "action-retry-limit: 1\r\n")})));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("ending group action (retriable)", std::chrono::seconds(90))) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(group:80) ending group action (aborted)", std::chrono::seconds(120)))
      << root.LogText();
  // The member before the failure is not run again; the one after it never runs.
  EXPECT_EQ(ReadFile(r + "/runs81"), "run\n");
  EXPECT_FALSE(std::filesystem::exists(r + "/group83"));
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "ending group action (retriable)"), 1u) << log;
  EXPECT_EQ(CountOf(log, "(group:80,action82) ending sub action"), 2u) << log;
  const std::size_t retried = log.find("ending group action (retriable)");
  EXPECT_LT(retried, log.find("(group:80) ending group action (aborted)"));
  EXPECT_NE(log.find("(group:80,action82) starting sub action", retried), std::string::npos) << log;
  EXPECT_EQ(log.find("(group:80,action81) starting sub action", retried), std::string::npos) << log;
  EXPECT_EQ(log.find("(group:80,action83)"), std::string::npos) << log;
  std::vector<std::string> reports;
  EXPECT_TRUE(PollUntil([&] {
    reports = Reports();
    return LastResultLine(reports, 80).find(":sysconstraint=28:") != std::string::npos &&
           LastResultLine(reports, 82).find(":ac=2:") != std::string::npos;
  }, std::chrono::seconds(60))) << LastResultLine(reports, 80) << "\n" << LastResultLine(reports, 82);
  EXPECT_NE(LastResultLine(reports, 80).find(":constrained=1:"), std::string::npos) << LastResultLine(reports, 80);
  EXPECT_NE(LastResultLine(reports, 81).find(":ac=1:"), std::string::npos) << LastResultLine(reports, 81);
  EXPECT_NE(LastResultLine(reports, 83).find(":fac=0:"), std::string::npos) << LastResultLine(reports, 83);
  // No third run.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(CountOf(root.LogText(), "(group:80,action82) ending sub action"), 2u);
  if (HasFailure()) {
    for (int id : {80, 81, 82, 83}) std::cout << LastResultLine(reports, id) << "\n";
    std::cout << root.LogText() << "\n";
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// A member whose script fails the walk that collects its downloads (a line of no known command,
// or a hash of the wrong length) fails itself before it starts: its error is logged under it,
// the group is aborted once (after the retries its limit allows), and the relay hears the member
// failed while the group ends unfinished; the member after it never runs, nor does the group
// again after a restart.
struct WalkFailure {
  const char* name;
  const char* line;  // "{base}" stands for the relay's base URL
  const char* error;
  const char* groupHeaders;
  std::size_t runs;  // evaluations of the failing member: one more than the retries
};
void PrintTo(const WalkFailure& c, std::ostream* out) { *out << c.name; }

class MemberWalkFailure : public ActionGroupsEndToEnd, public ::testing::WithParamInterface<WalkFailure> {};

TEST_P(MemberWalkFailure, FailsTheMemberAndAbortsTheGroupOnce) {
  const WalkFailure& c = GetParam();
  const std::string r = root.Path();
  std::string line = c.line;
  if (const std::size_t at = line.find("{base}"); at != std::string::npos) line.replace(at, 6, Base());
  const std::string failed = "(group:80,action81) " + std::string(c.error);
  const std::vector<Member> members = {
      {81, "folder create \"" + r + "/before81\"\r\n" + line + "\r\nfolder create \"" + r + "/ran81\""},
      {82, "folder create \"" + r + "/ran82\""},
  };
  relay.SetScript(
      StandardRelayScript(deployment, Base(), ContentFile({GroupMessage(deployment, 80, members, c.groupHeaders)})));
  std::vector<std::string> reports;
  const auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    const std::string log = root.LogText();
    EXPECT_EQ(CountOf(log, "(group:80) ending group action (aborted)"), 1u) << log;
    EXPECT_EQ(CountOf(log, "ending group action (retriable)"), c.runs - 1) << log;
    EXPECT_EQ(CountOf(log, failed), c.runs) << log;
    EXPECT_EQ(CountOf(log, "(group:80,action81) ending sub action"), c.runs) << log;
    EXPECT_EQ(log.find("(action:80) " + std::string(c.error)), std::string::npos) << log;
    EXPECT_EQ(log.find("(group:80,action82)"), std::string::npos) << log;
    namespace fs = std::filesystem;
    for (const char* absent : {"/before81", "/ran81", "/ran82"}) EXPECT_FALSE(fs::exists(r + absent)) << absent;
    reports = Reports();
    const std::string group = LastResultLine(reports, 80);
    EXPECT_NE(group.find(":constrained=1:"), std::string::npos) << group;
    EXPECT_NE(group.find(":sysconstraint=28:"), std::string::npos) << group;
    EXPECT_EQ(group.find(":s=Executed:"), std::string::npos) << group;
    const std::string member = LastResultLine(reports, 81);
    EXPECT_NE(member.find(":s=Failed:"), std::string::npos) << member;
    EXPECT_NE(member.find(":ac=" + std::to_string(c.runs) + ":"), std::string::npos) << member;
    EXPECT_NE(LastResultLine(reports, 82).find(":fac=0:"), std::string::npos) << LastResultLine(reports, 82);
    if (HasFailure()) {
      for (int id : {80, 81, 82}) std::cout << LastResultLine(reports, id) << "\n";
      std::cout << log << "\n";
    }
  };
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
    EXPECT_TRUE(agent.WaitForLog("(group:80) ending group action (aborted)", std::chrono::seconds(120)))
        << root.LogText();
    EXPECT_TRUE(PollUntil([&] {
      reports = Reports();
      return LastResultLine(reports, 80).find(":sysconstraint=28:") != std::string::npos &&
             LastResultLine(reports, 81).find(":s=Failed:") != std::string::npos;
    }, std::chrono::seconds(90))) << LastResultLine(reports, 80) << "\n" << LastResultLine(reports, 81);
    // Some passes more: the group stays ended.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    check("first run");
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0);
  }
  const std::size_t seen = Reports().size();
  AgentProcess again(root, LocalAgent());
  EXPECT_TRUE(ReportedAfter(seen, 81, ":s=Failed:")) << LastResultLine(Reports(), 81);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  check("after a restart");
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MemberWalkFailure,
    ::testing::Values(WalkFailure{"UnknownCommand", "frobnicate now", "Unknown action command.", "", 1},
                      WalkFailure{"ShortHash", "prefetch a.bin sha1:123 size:12 {base}/files/a.bin",
                                  "Hash argument is invalid.", "", 1},
                      WalkFailure{"RetriedOnce", "frobnicate now", "Unknown action command.",
                                  "action-retry-limit: 1\r\n", 2}),
    [](const ::testing::TestParamInfo<WalkFailure>& info) { return std::string(info.param.name); });

// An action that stays relevant after its run is applied again, as often as its reapplication
// limit allows: each run leaves its line, and the relay hears the count of runs.
TEST_F(ActionGroupsEndToEnd, AnActionThatStaysRelevantIsReappliedUpToItsLimit) {
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ContentFile({SignedAction(deployment, 60, "wait /bin/sh -c \"echo run >> " + r + "/runs60\"",
                                "action-retry-limit: 2\r\n", "true")})));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
  EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/runs60") == "run\nrun\nrun\n"; }, std::chrono::seconds(90)))
      << ReadFile(r + "/runs60") << root.LogText();
  std::vector<std::string> reports;
  EXPECT_TRUE(PollUntil([&] {
    reports = Reports();
    return LastResultLine(reports, 60).find(":ac=3:") != std::string::npos;
  }, std::chrono::seconds(60))) << LastResultLine(reports, 60);
  // The limit holds: no fourth run.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(ReadFile(r + "/runs60"), "run\nrun\nrun\n");
  EXPECT_EQ(CountOf(root.LogText(), "(action:60) starting action"), 3u) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// An action that waits for the relay to hold its download leaves the pending-download list when it
// stops being relevant, and is not taken.
TEST_F(ActionGroupsEndToEnd, AWaitingActionThatStopsBeingRelevantLeavesThePendingList) {
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ContentFile({SignedAction(deployment, 70,
                                "prefetch later.bin sha1:2d29732a080b21b62d0ef8ed7d895367132e9e68 size:12 " + Base() +
                                    "/files/later.bin\r\nfolder create \"" + r + "/ran70\"",
                                "", "not exists file \"" + r + "/stop70\"")}),
      {PrefixRoute("/DownloadRequest", "", "1\n")}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
  // The relay is asked for the file and does not hold it yet.
  ASSERT_TRUE(PollUntil([&] {
    for (const std::string& path : RequestedPaths())
      if (path.rfind("/DownloadRequest", 0) == 0) return true;
    return false;
  }, std::chrono::seconds(60))) << ReadFile(EventLog());
  CoreTests::WriteFile(r + "/stop70", "");
  EXPECT_TRUE(EventLogged("ActionDebugMessage: (action:70) removed from pending list (no longer relevant)",
                          std::chrono::seconds(90)))
      << ReadFile(EventLog());
  EXPECT_FALSE(std::filesystem::exists(r + "/ran70"));
  EXPECT_EQ(root.LogText().find("(action:70) starting action"), std::string::npos);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// A member whose message is of no action's kind makes its group malformed. The agent lists a
// group's members by what it learnt of their messages, and keeps that across a new version of the
// site: a member that was an action and is now a plain note is still listed, and when the group
// comes to it, it fails the group with a syntax error instead of being passed over; the group is
// aborted, the members after it never run, and the relay hears the group aborted. The group fails
// once: it is not taken up again in later passes, nor after a clean stop or a kill -9.
class MalformedMemberEndToEnd : public InNetworkNamespace, public ActionGroupsEndToEnd {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    ActionGroupsEndToEnd::SetUp();
  }
  void Serve(int version, const std::string& content) {
    relay.SetScript(StandardRelayScript(
        deployment, Base(), "",
        {PrefixRoute("/files/actions.qvf", "", content),
         PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "",
                     deployment.Sign(VersionedFileList(Base(), version, {{"actions.qvf", content}})))}));
  }
};

TEST_F(MalformedMemberEndToEnd, AMemberThatBecameANoteFailsItsGroupAsMalformed) {
  const std::string r = root.Path();
  const std::string go = r + "/go40";
  // Marker action `id` becomes relevant once its file exists, and its run mends it: the run of
  // one tells that the agent went through its actions, the group among them, once more.
  const auto marker = [&](int id) {
    const std::string ran = r + "/ran" + std::to_string(id);
    return SignedAction(deployment, id, "folder create \"" + ran + "\"", "",
                        "exists file \"" + r + "/marker" + std::to_string(id) + "\" and not exists folder \"" + ran +
                            "\"");
  };
  const auto runMarker = [&](const AgentProcess& agent, int id) {
    CoreTests::WriteFile(r + "/marker" + std::to_string(id), "");
    return agent.WaitForLog("ActionLogMessage: (action:" + std::to_string(id) + ") ending action",
                            std::chrono::seconds(60));
  };
  const auto group = [&](const Member& first) {
    return ContentFile({GroupMessage(deployment, 40, {first, {42, "folder create \"" + r + "/ran42\""}}), marker(97),
                        marker(98), marker(99)});
  };
  // The group waits for the test; its members are listed meanwhile.
  const auto waiting = [&](std::string content) {
    const std::string relevance = "x-relevant-when: true\r\nx-action-component-type: Group Header";
    content.replace(content.find(relevance), relevance.size(),
                    "x-relevant-when: exists file \"" + go + "\"\r\nx-action-component-type: Group Header");
    return content;
  };
  Serve(1, waiting(group({41, "folder create \"" + r + "/ran41\""})));
  std::optional<AgentProcess> agent(std::in_place, root, LocalAgent());
  ASSERT_TRUE(agent->WaitForLog("Successful Synchronization")) << root.LogText();
  std::vector<std::string> reports;
  ASSERT_TRUE(PollUntil([&] {
    reports = Reports();
    return !LastResultLine(reports, 41).empty() && !LastResultLine(reports, 42).empty();
  }, std::chrono::seconds(90))) << root.LogText();

  Serve(2, waiting(group({41, "", "true",
                          "Content-Type: text/plain\r\nx-tarnel-id: 41\r\nx-relevant-when: true\r\n"
                          "x-action-component-type: Group SubAction\r\nSubject: Note 41\r\n\r\nA note.\r\n"})));
  SendDatagram(Tvk10(701, 2, 5));
  ASSERT_TRUE(agent->WaitForLog("Successful Synchronization with site 'ActionSite' (version 2)",
                                std::chrono::seconds(90)))
      << root.LogText();
  CoreTests::WriteFile(go, "");
  EXPECT_TRUE(agent->WaitForLog("Non-specific syntax error.", std::chrono::seconds(90))) << root.LogText();
  EXPECT_TRUE(PollUntil([&] {
    reports = Reports();
    return LastResultLine(reports, 40).find(":sysconstraint=28:") != std::string::npos;
  }, std::chrono::seconds(90))) << LastResultLine(reports, 40);
  // The malformed group fails once and stays failed while the agent goes on: many passes more,
  // then a clean stop and a kill -9, each followed by a pass over the group in the next life.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  EXPECT_TRUE(runMarker(*agent, 97)) << root.LogText();
  agent->Signal(SIGTERM);
  EXPECT_EQ(agent->Wait(), 0);
  agent.emplace(root, LocalAgent());
  EXPECT_TRUE(runMarker(*agent, 98)) << root.LogText();
  agent->Signal(SIGKILL);
  agent->Wait();
  agent.emplace(root, LocalAgent());
  EXPECT_TRUE(runMarker(*agent, 99)) << root.LogText();

  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "Non-specific syntax error."), 1u) << log;
  EXPECT_EQ(CountOf(log, "(group:40) ending group action (aborted)"), 1u) << log;
  EXPECT_EQ(log.find("ending group action (completed)"), std::string::npos) << log;
  EXPECT_EQ(log.find("(group:40,action42)"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(r + "/ran41"));
  EXPECT_FALSE(std::filesystem::exists(r + "/ran42"));
  EXPECT_TRUE(PollUntil([&] {
    reports = Reports();
    return LastResultLine(reports, 99).find(":s=Executed:") != std::string::npos;
  }, std::chrono::seconds(90))) << LastResultLine(reports, 99);
  for (const char* part : {":sysconstraint=28:", ":fac=1:"})
    EXPECT_NE(LastResultLine(reports, 40).find(part), std::string::npos) << part << " " << LastResultLine(reports, 40);
  EXPECT_NE(LastResultLine(reports, 42).find(":fac=0:"), std::string::npos) << LastResultLine(reports, 42);
  if (HasFailure()) {
    for (int id : {40, 41, 42}) std::cout << LastResultLine(reports, id) << "\n";
    std::cout << log << "\n" << CoreTests::ReadFile(EventLog()) << "\n";
  }
  agent->Signal(SIGTERM);
  EXPECT_EQ(agent->Wait(), 0);
}

}  // namespace
