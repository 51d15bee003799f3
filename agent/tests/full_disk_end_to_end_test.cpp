// The real agent against the fake relay with its storage folder on a small disk of the test's
// own (its client log kept elsewhere, so that the log is still written): an action that runs
// while the disk is full keeps its state in memory and does not run again, the agent says at
// most once that it cannot write its notations, and writes them again once there is room. An
// agent started on a full disk runs; a stop on a full disk ends in time and loses no action's
// end, after SIGTERM or kill -9; a gather that fails for want of room says so; a damaged content
// file is fetched again before it is evaluated and its actions keep their states, and a site
// whose damaged file cannot be checked is loaded afresh.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"
#include "testsupport/small_disk.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

// The part of an action's report line that says its state (":s=...:").
std::string StateOf(const std::string& line) {
  const std::size_t at = line.find(":s=");
  return at == std::string::npos ? std::string() : line.substr(at, line.find(':', at + 1) - at + 1);
}

class FullDiskEndToEnd : public AgentEndToEndBase {
 protected:
  FullDiskEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
  ~FullDiskEndToEnd() override {
    if (!logs_.empty()) ::umount2(logs_.c_str(), MNT_DETACH);
    if (!storage_.empty()) ::umount2(storage_.c_str(), MNT_DETACH);
  }

  // The storage folder, as laid out, moved onto a small disk; the logs folder on it is a view
  // of a folder outside.
  std::string PutStorageOnSmallDisk(std::uint64_t bytes) {
    const std::string storage = root.StorageFolder();
    const std::string held = root.Path() + "/storage-as-laid-out";
    std::filesystem::rename(storage, held);
    std::filesystem::create_directories(storage);
    if (std::string failure = TestPeer::MountSmallDisk(storage, bytes); !failure.empty()) return failure;
    storage_ = storage;
    std::filesystem::copy(held, storage, std::filesystem::copy_options::recursive);
    const std::string outside = root.Path() + "/logs-outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(root.LogsFolder());
    if (::mount(outside.c_str(), root.LogsFolder().c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind mount";
    logs_ = root.LogsFolder();
    return "";
  }
  void FillTheDisk() const {
    TestPeer::Run("dd if=/dev/zero of='" + storage_ + "/filler' bs=64k 2>/dev/null; dd if=/dev/zero of='" + storage_ +
                  "/filler-tail' bs=512 2>/dev/null; true");
  }
  // The same in one step, as another program's large write fills it: no write of the agent's
  // sees the disk half full.
  void FillTheDiskAtOnce() const {
    const std::uintmax_t free = std::filesystem::space(storage_).available;
    TestPeer::Run("fallocate -l " + std::to_string(free > (1u << 20) ? free - (1u << 20) : 0) + " '" + storage_ +
                  "/filler-room' 2>/dev/null; dd if=/dev/zero of='" + storage_ + "/filler' bs=64k 2>/dev/null; " +
                  "dd if=/dev/zero of='" + storage_ + "/filler-tail' bs=512 2>/dev/null; true");
  }
  void MakeRoom() const {
    std::filesystem::remove(storage_ + "/filler-room");
    std::filesystem::remove(storage_ + "/filler");
    std::filesystem::remove(storage_ + "/filler-tail");
  }

  std::string Exists(const std::string& name) const { return "exists file \"" + root.Path() + "/" + name + "\""; }
  std::string Marker(int id) const { return "marker" + std::to_string(id); }
  bool RunMarker(const AgentProcess& agent, int id) const {
    WriteFile(root.Path() + "/" + Marker(id), "");
    return agent.WaitForLog("ActionLogMessage: (action:" + std::to_string(id) + ") ending action",
                            std::chrono::seconds(60));
  }

  std::size_t Requested(const std::string& start) const {
    std::size_t count = 0;
    for (const std::string& path : RequestedPaths())
      if (path.rfind(start, 0) == 0) ++count;
    return count;
  }
  static bool StillRunning(AgentProcess& agent) { return agent.Wait(std::chrono::milliseconds(1)) == -1; }

  // Waits until the reports show the run-once actions 91 and 92 as their one run left them.
  bool RunOnceActionsReported(std::string& state91, std::string& state92) const {
    return PollUntil([&] {
      const std::vector<std::string> all = Reports();
      state91 = StateOf(LastResultLine(all, 91));
      state92 = StateOf(LastResultLine(all, 92));
      return state91 == ":s=Failed:" && state92 == ":s=Executed:";
    }, std::chrono::seconds(60));
  }
  // A first life serving `content`, which holds the run-once actions, stopped by SIGTERM once
  // the reports show both as their run left them.
  void FirstLifeOfTheRunOnceActions(const std::string& content, std::string& state91, std::string& state92) {
    relay.SetScript(StandardRelayScript(deployment, Base(), content));
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(RunOnceActionsReported(state91, state92)) << state91 << " " << state92 << "\n" << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0);
  }
  // Whatever the lives since, each of 91 and 92 ran once.
  void RunOnceActionsRanOnce() const {
    const std::string log = root.LogText();
    EXPECT_EQ(ReadFile(root.Path() + "/runs91"), "ran\n");
    EXPECT_EQ(CountOf(log, "(action:91) ending action"), 1u) << log;
    EXPECT_EQ(CountOf(log, "(action:92) ending action"), 1u) << log;
  }

  // Waits for a report since the first `seen` carrying every one of `states`' actions; every
  // report since then that names one of them carries it in its state.
  void StatesKept(std::size_t seen, const std::vector<std::pair<int, std::string>>& states) const {
    std::vector<std::string> after;
    EXPECT_TRUE(PollUntil([&] {
      const std::vector<std::string> all = Reports();
      after.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
      for (const auto& [id, state] : states)
        if (LastResultLine(after, id).empty()) return false;
      return true;
    }, std::chrono::seconds(60))) << root.LogText();
    for (const std::string& report : after) {
      for (const auto& [id, state] : states) {
        const std::string line = LastResultLine({report}, id);
        if (!line.empty()) {
          EXPECT_EQ(StateOf(line), state) << line << "\n" << root.LogText();
        }
      }
    }
  }

  std::string storage_, logs_;
};

// Started with state from an earlier life on a disk with no room, the agent does not stop over
// the site database's table of allowed sites: it says once that it could not store it, takes
// new work once there is room, stores the table then, and the earlier action's state stands.
TEST_F(FullDiskEndToEnd, StartedOnAFullDiskItRunsTakesNewWorkOnceThereIsRoomAndLosesNothing) {
  std::vector<ScriptAction> actions;
  for (const int marker : {80, 81}) actions.emplace_back(marker, "run /bin/true", "", Exists(Marker(marker)));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  ASSERT_EQ(PutStorageOnSmallDisk(24u << 20), "");
  std::string state80;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(RunMarker(agent, 80)) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return !(state80 = StateOf(LastResultLine(Reports(), 80))).empty(); },
                          std::chrono::seconds(60)))
        << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string notStored = "The site database could not store the allowed sites: ";
  // Everything up to relay selection runs on the full disk.
  const std::string selecting = "Beginning Relay Select";
  for (int start = 0; start < 2; ++start) {
    FillTheDisk();
    const std::size_t told = CountOf(root.LogText(), notStored);
    const std::size_t selections = CountOf(root.LogText(), selecting);
    const std::size_t stops = CountOf(root.LogText(), "Client shutdown");
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), selecting) > selections; }, std::chrono::seconds(60)))
        << root.LogText();
    // Whether the table's write fits depends on the room the database's log kept; a refused
    // one is said once.
    const std::size_t toldNow = CountOf(root.LogText(), notStored) - told;
    EXPECT_LE(toldNow, 1u) << root.LogText();
    if (start == 0) {
      EXPECT_EQ(toldNow, 1u) << root.LogText();
      // It does not stop of its own.
      EXPECT_FALSE(PollUntil([&] { return CountOf(root.LogText(), "Client shutdown") > stops; },
                             std::chrono::seconds(10)))
          << root.LogText();
      EXPECT_TRUE(StillRunning(agent)) << root.LogText();
      agent.Signal(SIGTERM);
      EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0) << agent.StandardError();
      continue;
    }
    MakeRoom();
    WriteFile(root.Path() + "/" + Marker(81), "");
    ASSERT_TRUE(agent.WaitForLog("(action:81) ending action", std::chrono::seconds(180))) << root.LogText();
    if (toldNow == 1) {
      EXPECT_TRUE(agent.WaitForLog("The site database stores the allowed sites again.", std::chrono::seconds(60)))
          << root.LogText();
    }
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("Error parsing the Allowed Sites file"), std::string::npos) << log;
  EXPECT_EQ(log.find("Client shutdown (Failed to read the Allowed Sites file)"), std::string::npos) << log;
  EXPECT_EQ(log.find("SiteDataDb: Error while accessing the SQLite DB"), std::string::npos) << log;

  const std::size_t seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(ReportedAfter(seen, 81, ":s=")) << root.LogText();
  EXPECT_EQ(StateOf(LastResultLine(Reports(), 80)), state80);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
  EXPECT_EQ(CountOf(root.LogText(), "(action:80) ending action"), 1u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "(action:81) ending action"), 1u) << root.LogText();
}

// The registration requests' sequence numbers, in order.
std::vector<unsigned long> SequenceNumbersOf(const std::vector<std::string>& paths) {
  std::vector<unsigned long> numbers;
  for (const std::string& path : paths) {
    if (path.rfind("/cgi-bin/qxmastrel/clientregister.exe?", 0) != 0) continue;
    const std::size_t at = path.find("SequenceNumber=");
    if (at != std::string::npos) numbers.push_back(std::stoul(path.substr(at + 15)));
  }
  return numbers;
}

class FullDiskCommands : public InNetworkNamespace, public FullDiskEndToEnd {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    FullDiskEndToEnd::SetUp();
  }
};

// Started on a full disk with state from an earlier life, the agent registers with its
// registration count kept in memory, opens its listener and takes its relay's commands; once
// there is room it stores the count and a ForceRefresh gathers within seconds. No registration
// count is sent twice, in this life or the next.
TEST_F(FullDiskCommands, StartedOnAFullDiskItRegistersAndTakesItsRelaysCommands) {
  const std::vector<ScriptAction> actions = {{80, "run /bin/true", "", Exists(Marker(80))}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  ASSERT_EQ(PutStorageOnSmallDisk(24u << 20), "");
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(RunMarker(agent, 80)) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  FillTheDisk();
  const std::string registered = "Registered with url '", listening = "] SetupListener success: IPV4/6";
  const std::string refresh = "ForceRefresh command received.";
  const std::size_t registrations = CountOf(root.LogText(), registered);
  const std::size_t listeners = CountOf(root.LogText(), listening);
  const std::size_t refreshes = CountOf(root.LogText(), refresh);
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), registered) > registrations; },
                          std::chrono::seconds(60)))
        << root.LogText();
    EXPECT_NE(root.LogText().find("Unable to flush RegCount to GlobalOptions"), std::string::npos) << root.LogText();
    EXPECT_TRUE(agent.WaitForLog(" is kept in memory and stored once the settings file can be written again.",
                                 std::chrono::seconds(5)))
        << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), listening) > listeners; }, std::chrono::seconds(30)))
        << root.LogText();
    SendDatagram(Tvk10(9001, 4, 2));
    EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), refresh) > refreshes; }, std::chrono::seconds(10)))
        << root.LogText();

    MakeRoom();
    const std::size_t gathers = Requested("/cgi-bin/gather.exe/");
    SendDatagram(Tvk10(9002, 4, 3));
    EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), refresh) > refreshes + 1; }, std::chrono::seconds(10)))
        << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return Requested("/cgi-bin/gather.exe/") > gathers; }, std::chrono::seconds(20)))
        << root.LogText();
    EXPECT_TRUE(agent.WaitForLog(" stored in GlobalOptions.", std::chrono::seconds(30))) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::size_t lastLife = CountOf(root.LogText(), registered);
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), registered) > lastLife; }, std::chrono::seconds(60)))
      << root.LogText();
  agent.Signal(SIGKILL);
  agent.Wait();
  const std::vector<unsigned long> numbers = SequenceNumbersOf(RequestedPaths());
  ASSERT_GE(numbers.size(), 3u);
  for (std::size_t i = 1; i < numbers.size(); ++i)
    EXPECT_GT(numbers[i], numbers[i - 1]) << ::testing::PrintToString(numbers);
}

// A query report that the disk has no room for is not sent, and nothing of it stays in its
// clear-text copy kept outside the disk: no copy is left, where a report that reached the relay
// leaves its whole text. The log names the file error by its class, never by a path.
TEST_F(FullDiskCommands, AQueryReportCutOffByAFullDiskLeavesNothingOfItInItsCarbonCopy) {
  const std::string copies = root.Path() + "/query-copies";
  AddDefaultSettings("[Software\\Vantor\\MastrelClient\\GlobalOptions]\nRemoteQueryCarbonCopyPath = " + copies + "\n");
  IssueQueryOperator(deployment);
  deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
  // 20000 answers of some twenty bytes each: a report far larger than the room left.
  const std::string many = "(\"answer number \" & it as string) of integers in (1, 20000)";
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
      {RegisterRoute(),
       PrefixRoute("/retrieve-query-content?query-id=97", "\"x-vantor-zozureva-status\": \"1\"",
                   SignedQuery(deployment, 97, "(6 * 7)")),
       PrefixRoute("/retrieve-query-content?query-id=98", "\"x-vantor-zozureva-status\": \"1\"",
                   SignedQuery(deployment, 98, many))}));
  ASSERT_EQ(PutStorageOnSmallDisk(24u << 20), "");
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();

  SendDatagram(Tvk11(501, 23, 97, 0));
  ASSERT_TRUE(agent.WaitForLog("Successfully completed processing query with id 97", std::chrono::seconds(60)))
      << root.LogText();
  const std::string whole = ReadFile(copies + "/00000061_fe.txt");
  EXPECT_NE(whole.find("TarnelContext: 97\r\n\r\n1i: string\r\n1: 42\r\n===\r\n"), std::string::npos) << whole;

  // Room for a few pages: the report's first pieces are written, then the disk is full.
  const std::uintmax_t free = std::filesystem::space(root.StorageFolder()).available;
  TestPeer::Run("fallocate -l " + std::to_string(free - (64u << 10)) + " '" + root.StorageFolder() + "/filler-room'");
  SendDatagram(Tvk11(502, 23, 98, 0));
  ASSERT_TRUE(agent.WaitForLog("Query with id 98 completed the processing, but the report has not been sent",
                               std::chrono::seconds(120)))
      << root.LogText();
  const std::string log = root.LogText();
  EXPECT_NE(log.find("QueryReportManager: Error building tarnel relevance for report: FileIOError\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("QueryReportManager: Error building or posting report: FileIOError\n"), std::string::npos)
      << log;
  const std::string cut = copies + "/00000062_fe.txt";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(cut))) << ReadFile(cut).substr(0, 300);
  EXPECT_TRUE(std::filesystem::is_regular_file(copies + "/00000061_fe.txt"));
  for (const std::string& body : Reports()) EXPECT_EQ(body.find("TarnelContext: 98"), std::string::npos);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

class FullDiskStop : public FullDiskEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// Stopped while an action runs and the disk is full: SIGTERM ends well within the 30 seconds
// after which a service stop kills the agent. What reached the disk before it filled (the
// action's start) is kept however the agent ends: the next start, with room, ends the action
// once as cut off by the stop, tells the relay, and does not run it again.
TEST_P(FullDiskStop, AStopOnAFullDiskEndsInTimeAndTheActionItCutOffIsNeitherLostNorRunAgain) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {HeldAction(r, 95)};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  ASSERT_EQ(PutStorageOnSmallDisk(24u << 20), "");
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(r + "/runs95"); }, std::chrono::seconds(60)))
        << root.LogText();
    FillTheDisk();
    const auto asked = std::chrono::steady_clock::now();
    agent.Signal(GetParam().signal);
    const int status = agent.Wait(std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    if (GetParam().signal == SIGTERM) {
      std::cout << "SIGTERM on a full disk with an action running: stopped in " << seconds << " s\n";
      EXPECT_EQ(status, 0) << agent.StandardError();
      EXPECT_LT(seconds, 30.0) << root.LogText();
    } else {
      EXPECT_EQ(status, 128 + GetParam().signal);
    }
  }
  CoreTests::WriteFile(r + "/release95", "");
  MakeRoom();
  const std::size_t seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(ReportedAfter(seen, 95, ":s=Failed:")) << LastResultLine(Reports(), 95) << "\n" << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
  EXPECT_EQ(ReadFile(r + "/runs95"), "started\n");
  EXPECT_EQ(root.LogText().find("CRC mismatch"), std::string::npos) << root.LogText();
}

INSTANTIATE_TEST_SUITE_P(Signals, FullDiskStop, ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A gather whose files cannot be written for want of room keeps its failure text and adds the
// local cause in one line of its own, once for each failed gather.
TEST_F(FullDiskEndToEnd, AGatherThatFailsForWantOfRoomNamesTheLocalCauseOnce) {
  const std::string big(2u << 20, 'x');
  std::vector<ScriptAction> actions = {{80, "run /bin/true", "X-Padding: " + std::string(64, 'p') + "\r\n", "false"}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions) + "\r\n" + big));
  ASSERT_EQ(PutStorageOnSmallDisk(24u << 20), "");
  // Room for the agent's own start, none for the site's files.
  FillTheDisk();
  std::filesystem::resize_file(storage_ + "/filler", std::filesystem::file_size(storage_ + "/filler") - (1u << 20));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("FAILED to Synchronize", std::chrono::seconds(90))) << root.LogText();
  const std::string cause = "' failed on this computer: no space left on the disk (";
  ASSERT_TRUE(agent.WaitForLog(cause, std::chrono::seconds(10))) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0);
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, cause), CountOf(log, "FAILED to Synchronize")) << log;
  EXPECT_NE(log.find("Synchronization of site 'ActionSite" + cause), std::string::npos) << log;
}

struct Damage {
  const char* name;
  void (*apply)(const std::string& file);
};
void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

void Halve(const std::string& file) { std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2); }
void Randomise(const std::string& file) {
  std::string bytes(std::filesystem::file_size(file), '\0');
  std::mt19937 random(183);
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}
// 64 bytes at the end, where the signatures are, so that the items still read.
void FlipTail(const std::string& file) {
  std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
  const auto size = static_cast<std::streamoff>(std::filesystem::file_size(file));
  std::string bytes(64, '\0');
  stream.seekg(size - 200);
  stream.read(bytes.data(), 64);
  for (char& c : bytes) c = static_cast<char>(~c);
  stream.seekp(size - 200);
  stream.write(bytes.data(), 64);
}

class DamagedContentEndToEnd : public FullDiskEndToEnd, public ::testing::WithParamInterface<Damage> {};

// The action site's content file damaged while the agent is stopped: the next start says so,
// fetches it again before evaluating it, and its actions keep their states in every report,
// also across a kill -9 while it could not be fetched; none runs again.
TEST_P(DamagedContentEndToEnd, ADamagedContentFileIsFetchedAgainAndItsActionsKeepTheirStates) {
  const std::string r = root.Path();
  const std::string content = ScriptActionsFile(deployment, RunOnceActions(r));
  std::string state91, state92;
  ASSERT_NO_FATAL_FAILURE(FirstLifeOfTheRunOnceActions(content, state91, state92));
  const std::string file = root.StorageFolder() + "/__TVKData/ActionSite/actions.qvf";
  GetParam().apply(file);
  // The relay asks for a full report: every action's state is in it.
  const std::string fullReport = FullReportRegistrationRoute();
  const auto statesKept = [&](std::size_t seen) { StatesKept(seen, {{91, state91}, {92, state92}}); };
  // The relay first serves something else under the file's name: the file cannot be fetched
  // again, its actions keep their states meanwhile, and a kill -9 loses none of them.
  {
    relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                        {PrefixRoute("/files/actions.qvf", "", "not the site's file"), fullReport}));
    const std::size_t fetched = Requested("/files/actions.qvf");
    const std::size_t seen = Reports().size();
    AgentProcess agent(root, LocalAgent());
    EXPECT_TRUE(agent.WaitForLog("NotationFile::RestoreNotations damaged file ", std::chrono::seconds(60)))
        << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return Requested("/files/actions.qvf") > fetched; }, std::chrono::seconds(60)))
        << root.LogText();
    EXPECT_TRUE(agent.WaitForLog("FAILED to Synchronize", std::chrono::seconds(60))) << root.LogText();
    statesKept(seen);
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {fullReport}));
  const std::size_t fetched = Requested("/files/actions.qvf");
  const std::size_t seen = Reports().size();
  const std::string damaged = "NotationFile::RestoreNotations damaged file ";
  const std::size_t told = CountOf(root.LogText(), damaged);
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), damaged) > told; }, std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_TRUE(PollUntil([&] { return Requested("/files/actions.qvf") > fetched; }, std::chrono::seconds(60)))
      << root.LogText();
  statesKept(seen);
  EXPECT_EQ(std::filesystem::file_size(file), content.size());
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
  RunOnceActionsRanOnce();
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("NotationFile::RestoreNotations file changed"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedContentEndToEnd,
                         ::testing::Values(Damage{"Halved", &Halve}, Damage{"RandomBytes", &Randomise},
                                           Damage{"FlippedTail", &FlipTail}),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A replacement of the content file while the agent runs, given the genuine older copy.
struct Replacement {
  const char* name;
  void (*apply)(const std::string& file, const std::string& older);
};
void PrintTo(const Replacement& r, std::ostream* out) { *out << r.name; }

class ReplacedContentEndToEnd : public FullDiskEndToEnd, public ::testing::WithParamInterface<Replacement> {};

// The action site's content file replaced while the agent runs is no new content: the agent
// says it is damaged, its actions keep their states in every post, across a kill -9 while it
// cannot be fetched again and once it is, and none runs a second time.
TEST_P(ReplacedContentEndToEnd, AContentFileReplacedWhileTheAgentRunsIsFetchedAgainAndNoActionRunsTwice) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = RunOnceActions(r);
  const std::string content = ScriptActionsFile(deployment, actions);
  // Signed as the site's content is, but without action 91.
  const std::string older = ScriptActionsFile(deployment, {actions[1]});
  const std::string file = root.StorageFolder() + "/__TVKData/ActionSite/actions.qvf";
  const std::string damaged = "BackgroundAdviceEvaluation::StartFileLoop damaged file ";
  const std::string fullReport = FullReportRegistrationRoute();
  const auto restored = [&] {
    return PollUntil([&] { return ReadFile(file) == content; }, std::chrono::seconds(60));
  };
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  std::string state91, state92;
  std::size_t seen = 0;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(RunOnceActionsReported(state91, state92)) << state91 << " " << state92 << "\n" << root.LogText();
    // The relay serves something else under the file's name: it cannot be fetched again.
    relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                        {PrefixRoute("/files/actions.qvf", "", "not the site's file")}));
    const std::size_t fetched = Requested("/files/actions.qvf");
    const std::size_t failures = CountOf(root.LogText(), "FAILED to Synchronize");
    seen = Reports().size();
    GetParam().apply(file, older);
    ASSERT_TRUE(agent.WaitForLog(damaged, std::chrono::seconds(60))) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return Requested("/files/actions.qvf") > fetched; }, std::chrono::seconds(60)))
        << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "FAILED to Synchronize") > failures; },
                          std::chrono::seconds(60)))
        << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  // The next start fetches it again; the full report it posts carries both states.
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {fullReport}));
  {
    AgentProcess agent(root, LocalAgent());
    EXPECT_TRUE(restored()) << root.LogText();
    StatesKept(seen, {{91, state91}, {92, state92}});
    // Replaced again while the agent runs and the relay serves the file: fetched again at once.
    const std::size_t told = CountOf(root.LogText(), damaged);
    seen = Reports().size();
    GetParam().apply(file, older);
    EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), damaged) > told; }, std::chrono::seconds(60)))
        << root.LogText();
    EXPECT_TRUE(restored()) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0);
  }
  AgentProcess agent(root, LocalAgent());
  StatesKept(seen, {{91, state91}, {92, state92}});
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
  RunOnceActionsRanOnce();
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("BackgroundAdviceEvaluation::StartFileLoop noticed changes to"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, ReplacedContentEndToEnd,
    ::testing::Values(Replacement{"RandomBytesOfItsSize", [](const std::string& f, const std::string&) { Randomise(f); }},
                      Replacement{"CutInHalf", [](const std::string& f, const std::string&) { Halve(f); }},
                      Replacement{"OlderGenuineCopy",
                                  [](const std::string& f, const std::string& older) { WriteFile(f, older); }}),
    [](const ::testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

// The content file damaged and the site's stored file list too: what the file should hold is
// not known, so the site is loaded afresh from the masthead and gathered again.
TEST_F(FullDiskEndToEnd, ADamagedContentFileThatCannotBeCheckedReinitialisesItsSite) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {92, "folder create \"" + r + "/made92\"", "", "not exists folder \"" + r + "/made92\""}};
  const std::string content = ScriptActionsFile(deployment, actions);
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(ReportedAfter(0, 92, ":s=Executed:")) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0);
  }
  const std::string site = root.StorageFolder() + "/__TVKData/ActionSite";
  Halve(site + "/actions.qvf");
  Halve(site + "/__Local/FileList");
  const std::size_t fetched = Requested("/files/actions.qvf");
  const std::size_t gathered = CountOf(root.LogText(), "Successful Synchronization");
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(agent.WaitForLog(" cannot be checked against the file list of site 'ActionSite': ",
                               std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_TRUE(EventLogged("Failed Loading Action Site.  Automatically reinitialize.", std::chrono::seconds(60)));
  EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Successful Synchronization") > gathered; },
                        std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_GT(Requested("/files/actions.qvf"), fetched);
  EXPECT_EQ(std::filesystem::file_size(site + "/actions.qvf"), content.size());
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
  EXPECT_EQ(CountOf(root.LogText(), "(action:92) ending action"), 1u) << root.LogText();
}

// The content file changed between two lives with its size and time kept (the first action's
// text three bytes longer, the second's three shorter): the walk no longer meets the items where the
// list has them, takes them out and reads the file in again, though the list is then empty and
// every pass of an empty list ends a cycle; the actions come back with their states, across a
// SIGTERM and a kill -9, and none runs again.
TEST_F(FullDiskEndToEnd, AContentFileWhoseItemsMovedIsReadInAgainThoughTheListIsLeftEmpty) {
  const std::string r = root.Path();
  const std::string content = ScriptActionsFile(deployment, RunOnceActions(r));
  std::string state91, state92;
  ASSERT_NO_FATAL_FAILURE(FirstLifeOfTheRunOnceActions(content, state91, state92));
  const std::string file = root.StorageFolder() + "/__TVKData/ActionSite/actions.qvf";
  const auto time = std::filesystem::last_write_time(file);
  std::string text = ReadFile(file);
  const std::size_t first = text.find("Does it\r\n"), second = text.find("Does it\r\n", first + 1);
  ASSERT_NE(second, std::string::npos);
  text.replace(second, 9, "Does\r\n");
  text.replace(first, 9, "Does it!!!\r\n");
  ASSERT_EQ(text.size(), content.size());
  WriteFile(file, text);
  std::filesystem::last_write_time(file, time);
  const std::string problematic = "problematic of actions.qvf";
  for (const int signal : {SIGKILL, SIGTERM}) {
    const std::size_t seen = Reports().size();
    AgentProcess agent(root, LocalAgent());
    if (signal == SIGKILL)
      EXPECT_TRUE(agent.WaitForLog(problematic, std::chrono::seconds(60))) << root.LogText();
    StatesKept(seen, {{91, state91}, {92, state92}});
    agent.Signal(signal);
    agent.Wait();
  }
  RunOnceActionsRanOnce();
}

// An action that comes due while the disk is full does not start, since its start could not
// be recorded and a stop would forget that it ran: it says once why it waits, runs once there
// is room, keeps its state then, and the next start finds it done.
TEST_F(FullDiskEndToEnd, AnActionDueWhileTheDiskIsFullWaitsForRoomAndRunsOnce) {
  const std::string ran = root.Path() + "/ran";
  std::vector<ScriptAction> actions = {{95, "run /bin/sh -c \"echo 95 >> " + ran + "\"", "", Exists("go")}};
  for (const int marker : {80, 82, 83}) actions.emplace_back(marker, "run /bin/true", "", Exists(Marker(marker)));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  ASSERT_EQ(PutStorageOnSmallDisk(48u << 20), "");

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(60))) << root.LogText();
  ASSERT_TRUE(RunMarker(agent, 80)) << root.LogText();
  FillTheDisk();
  WriteFile(root.Path() + "/go", "");
  const std::string waiting = "(action:95) Waiting for room to record the action's start: ";
  ASSERT_TRUE(agent.WaitForLog(waiting, std::chrono::seconds(60))) << root.LogText();
  // The agent goes through its actions again meanwhile, without running it or saying so again.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_FALSE(std::filesystem::exists(ran));
  EXPECT_EQ(CountOf(root.LogText(), waiting), 1u) << root.LogText();
  // Whether a notation write came due while the disk was full depends on what else failed
  // first (the site database, the report); when one did, it was said once.
  const std::string full = "NotationCache could not write the notation of item ";
  const std::size_t told = CountOf(root.LogText(), full);
  EXPECT_LE(told, 1u) << root.LogText();
  EXPECT_EQ(root.LogText().find("NotationCache lost the notation"), std::string::npos) << root.LogText();

  MakeRoom();
  ASSERT_TRUE(agent.WaitForLog("ActionLogMessage: (action:95) ending action", std::chrono::seconds(60)))
      << root.LogText();
  ASSERT_TRUE(RunMarker(agent, 82)) << root.LogText();
  if (told == 1) {
    EXPECT_TRUE(agent.WaitForLog("NotationCache writes notations again.", std::chrono::seconds(60))) << root.LogText();
  }
  EXPECT_EQ(ReadFile(ran), "95\n");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(CountOf(root.LogText(), full), told) << root.LogText();
  EXPECT_EQ(root.LogText().find("NotationCache lost the notation"), std::string::npos) << root.LogText();

  // What it wrote once there was room is what the next start finds: the action is done.
  AgentProcess again(root, LocalAgent());
  ASSERT_TRUE(RunMarker(again, 83)) << root.LogText();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0);
  EXPECT_EQ(ReadFile(ran), "95\n");
  EXPECT_EQ(CountOf(root.LogText(), "(action:95) ending action"), 1u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), waiting), 1u) << root.LogText();
}

class NearlyFullDiskStop : public FullDiskEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// With 64 KB left on its disk, a run-once action that comes due waits until its start can be
// recorded (or, should it run, its run is recorded); however the agent is stopped then, the
// next start with room runs it once at most, and the action that ran before keeps its state.
TEST_P(NearlyFullDiskStop, ARunOnceActionDueWithLittleRoomRunsOnceAcrossAStop) {
  const std::string r = root.Path(), ran = r + "/ran";
  // 92 runs first and is "Executed"; 93 is still relevant after its run: only its recorded
  // state keeps it from running again.
  const std::vector<ScriptAction> actions = {
      {92, "folder create \"" + r + "/made92\"", "", "not exists folder \"" + r + "/made92\""},
      {93, "run /bin/sh -c \"echo 93 >> " + ran + "\"", "", Exists("go")},
      {81, "run /bin/true", "", Exists(Marker(81))}};
  const std::string content = ScriptActionsFile(deployment, actions);
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  ASSERT_EQ(PutStorageOnSmallDisk(24u << 20), "");
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(ReportedAfter(0, 92, ":s=Executed:")) << root.LogText();
    FillTheDisk();
    std::filesystem::resize_file(storage_ + "/filler", std::filesystem::file_size(storage_ + "/filler") - (64u << 10));
    WriteFile(r + "/go", "");
    ASSERT_TRUE(PollUntil([&] {
      const std::string log = root.LogText();
      return log.find("(action:93) Waiting for room to record the action's start: ") != std::string::npos ||
             log.find("(action:93) ending action") != std::string::npos;
    }, std::chrono::seconds(60))) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  MakeRoom();
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {FullReportRegistrationRoute()}));
  const std::size_t seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(RunMarker(agent, 81)) << root.LogText();
  EXPECT_TRUE(ReportedAfter(seen, 93, ":s=")) << root.LogText();
  StatesKept(seen, {{92, ":s=Executed:"}});
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(ReadFile(ran), "93\n");
  EXPECT_EQ(CountOf(root.LogText(), "(action:93) ending action"), 1u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "(action:92) ending action"), 1u) << root.LogText();
}

INSTANTIATE_TEST_SUITE_P(Signals, NearlyFullDiskStop,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A download that the disk fills under is tried again as the free-space limit's downloads are,
// ten minutes on, never failed for a disk that may have room by then: the action is not ended
// while its download waits, a kill -9 then loses nothing, and once there is room the download
// is asked for again, the action runs once and no report leaves it "Waiting". The agent runs
// under a clock the test moves on, so that the ten minutes pass in seconds.
TEST_F(FullDiskEndToEnd, ADownloadCutByAFullDiskIsTriedAgainAndNeverLeavesItsActionWaiting) {
  ASSERT_TRUE(std::filesystem::exists(kFakeTimeLibrary)) << "libfaketime (scripts/packages.txt)";
  const std::string r = root.Path(), clock = r + "/clock";
  AgentOptions options = LocalAgent();
  options.environment = FakeClockEnvironment(r);
  // Ends its relevance once it has run.
  const std::vector<ScriptAction> actions = {
      {61, "download " + Base() + "/files/one.bin\r\nfolder create \"" + r + "/made61\"", "",
       "not exists folder \"" + r + "/made61\""}};
  const std::string content = ScriptActionsFile(deployment, actions);
  const std::string file = "/qxmirror/downloads/61/1";
  const std::vector<std::string> routes = {
      PrefixRoute("/DownloadRequest", "", "1\naid=61,index=1,sha1=null,state=Available\n"),
      "{\"prefix\": \"" + file + "\", \"bodySize\": 8000000, \"bytesPerSecond\": 1000000}"};
  relay.SetScript(StandardRelayScript(deployment, Base(), content, routes));
  // Room for the download above the 20 MB the agent keeps free by default.
  ASSERT_EQ(PutStorageOnSmallDisk(64u << 20), "");
  const std::string retry = "(action:61) JobDiskFreeLimited - try again in 10 minutes";
  {
    AgentProcess agent(root, options);
    ASSERT_TRUE(PollUntil([&] { return Requested(file) > 0; }, std::chrono::seconds(60))) << root.LogText();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    FillTheDiskAtOnce();
    ASSERT_TRUE(agent.WaitForLog(retry, std::chrono::seconds(60))) << root.LogText();
    // It waits for the retry, not ended: nothing is asked again meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(Requested(file), 1u);
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  MakeRoom();
  WriteFile(clock, "+660\n");
  {
    AgentProcess agent(root, options);
    ASSERT_TRUE(agent.WaitForLog("(action:61) ending action", std::chrono::seconds(90))) << root.LogText();
    EXPECT_EQ(Requested(file), 2u);
    EXPECT_TRUE(ReportedAfter(0, 61, ":s=Executed:")) << LastResultLine(Reports(), 61) << "\n" << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {FullReportRegistrationRoute()}));
  const std::size_t seen = Reports().size();
  AgentProcess agent(root, options);
  StatesKept(seen, {{61, ":s=Executed:"}});
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "(action:61) ending action"), 1u) << log;
  EXPECT_EQ(log.find("(action:61) JobFailed"), std::string::npos) << log;
  EXPECT_EQ(log.find("(action:61) DownloadJobFailed"), std::string::npos) << log;
}
}  // namespace
