// The agent's own settings file as an administrator or another program may leave it while the
// agent runs or before it starts: replaced by a copy that kept an older time, rewritten in place
// or given another group while the agent writes, given a line too long to be written back, made
// unwritable, replaced by a FIFO or a link, emptied, cut or overwritten, put back from an older
// copy or made immutable. Each time the agent takes what it may, refuses what it must, says so
// once in its log, keeps reporting with numbers it never reuses, and starts again on what it
// stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"
#include "testsupport/read_only_mount.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

// The agent's own fact `name` as its settings file holds it ("" when absent).
std::string GlobalOption(const AgentRoot& root, const std::string& name) {
  const std::string text = ReadFile(SettingsFilePath(root));
  const std::size_t section = text.find("[Software\\Vantor\\MastrelClient\\GlobalOptions]\n");
  if (section == std::string::npos) return "";
  const std::size_t end = std::min(text.find("\n[", section + 1), text.size());
  for (std::size_t at = text.find('\n', section) + 1; at < end;) {
    const std::size_t next = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, next - at);
    const std::size_t equals = line.find(" = ");
    if (equals != std::string::npos && line.substr(0, line.find_first_of(" =")) == name)
      return line.substr(equals + 3);
    at = next + 1;
  }
  return "";
}


std::vector<std::uint32_t> SequenceEnds(const std::vector<std::string>& reports) {
  std::vector<std::uint32_t> ends;
  for (const std::string& report : reports) ends.push_back(ReportSequenceEnd(report));
  return ends;
}

bool StrictlyIncreasing(const std::vector<std::uint32_t>& numbers) {
  return std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) == numbers.end();
}

// Each number that two reports of different bodies carried, followed by a blank ("" for none).
std::string NumbersCarriedTwice(const std::vector<std::string>& reports) {
  std::map<std::uint32_t, std::string> first;
  std::string twice;
  for (const std::string& report : reports) {
    const auto [at, inserted] = first.emplace(ReportSequenceEnd(report), report);
    if (!inserted && at->second != report) twice += std::to_string(at->first) + " ";
  }
  return twice;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// An action with no setting of its own, relevant once the file <root>/go<id> exists: it makes
// the folder <root>/made<id>, which ends its relevance.
ScriptAction FolderAction(const std::string& root, int id) {
  const std::string made = root + "/made" + std::to_string(id);
  return ScriptAction(id, "folder create " + Quoted(made), "",
                      "exists file " + Quoted(root + "/go" + std::to_string(id)) + " and not exists folder " +
                          Quoted(made));
}

// SettingWritingAction, relevant once the file <root>/go<id> exists.
ScriptAction TriggeredSettingAction(const std::string& root, int id) {
  return SettingWritingAction(root, id, "exists file " + Quoted(root + "/go" + std::to_string(id)));
}

void Trigger(const std::string& root, int id) { WriteFile(root + "/go" + std::to_string(id), "go"); }

class SettingsFileFaults : public AgentEndToEndBase {
 protected:
  std::string Config() const { return SettingsFilePath(root); }

  // Waits until the agent stored the sequence number that follows its last posted report and
  // its file has stood still for a second: a test's own edit then races no write of the agent.
  bool Settled(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    std::filesystem::file_time_type last{};
    auto still = std::chrono::steady_clock::now();
    return PollUntil([&] {
      const std::vector<std::string> reports = Reports();
      if (reports.empty() ||
          GlobalOption(root, "ReportSequenceNumber") != std::to_string(ReportSequenceEnd(reports.back()) + 1))
        return false;
      std::error_code error;
      const auto time = std::filesystem::last_write_time(Config(), error);
      const auto now = std::chrono::steady_clock::now();
      if (time != last) {
        last = time;
        still = now;
      }
      return now - still >= std::chrono::seconds(1);
    }, timeout);
  }

  // Waits for a registration after the first `seen` ones; its computer id, "" when none came.
  std::string NextRegisteredId(std::size_t seen) const {
    std::string id;
    PollUntil([&] {
      const std::vector<std::string> ids = RegisteredIds();
      if (ids.size() <= seen) return false;
      id = ids[seen];
      return true;
    }, std::chrono::seconds(60));
    return id;
  }

  // Started, registered, reported in full, and still.
  void StartedAndSettled(AgentProcess& agent) {
    ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
    ASSERT_TRUE(Settled()) << ReadFile(Config());
    ASSERT_EQ(GlobalOption(root, "ComputerId"), "123") << ReadFile(Config());
  }

  // Every report posted so far carries a number of its own, in rising order.
  ::testing::AssertionResult EachReportHasANumberOfItsOwn() const {
    const std::vector<std::string> reports = Reports();
    const std::vector<std::uint32_t> numbers = SequenceEnds(reports);
    const std::string twice = NumbersCarriedTwice(reports);
    if (twice.empty() && StrictlyIncreasing(numbers)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "numbers " << ::testing::PrintToString(numbers)
                                         << ", each carried by two reports: " << twice;
  }

  // Starts the agent again, has the FolderAction `id` run, waits for its report and ends the
  // life with SIGTERM: the number of the life's first report, 0 when none came.
  std::uint32_t AnotherLifeRuns(int id) {
    const std::size_t seen = Reports().size();
    AgentProcess again(root, LocalAgent());
    Trigger(root.Path(), id);
    EXPECT_TRUE(ReportedAfter(seen, id, ":s=Executed:")) << root.LogText();
    const std::vector<std::string> reports = Reports();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0) << again.StandardError();
    return reports.size() > seen ? ReportSequenceEnd(reports[seen]) : 0;
  }
};

// ---------------------------------------------------------------------------------------------
// A copy with an older time (cp -p, rsync -a, tar, the mv of an earlier copy), or the file
// rewritten in place at its old size with its time set back, is another file all the same: the
// agent reads it, and its own next write keeps the edit. The fresh copy is the control; one that
// an editor began with the UTF-8 byte-order mark keeps its first section.

struct ReplaceCase {
  const char* name;
  bool inPlace;
  long secondsBack;  // 0: the copy keeps the time it was written at
  int signal;
  // Written into the file the agent's last save took out of place and keeps beside it, as a
  // writer that found the file at its name just before the save (`cat new > file`) writes.
  bool intoKept = false;
  // The copy begins with the UTF-8 byte-order mark some editors write, and so does the file
  // again before the next start.
  bool byteOrderMark = false;
};
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class ReplacedSettingsFile : public SettingsFileFaults, public ::testing::WithParamInterface<ReplaceCase> {};

// The file as an editor that writes the UTF-8 byte-order mark saves it: the mark, and the first
// section's header right behind it.
std::string WithByteOrderMark(const std::string& text) {
  return "\xEF\xBB\xBF" + text.substr(std::min(text.find('['), text.size()));
}

// The header of the file's first section and the name of its first key, as the file holds them.
std::string FirstSectionAndKey(const std::string& text) {
  const std::size_t header = text.find('[');
  if (header == std::string::npos) return "<no section>";
  const std::size_t line = text.find('\n', header);
  if (line == std::string::npos) return "<no key>";
  return text.substr(header, text.find_first_of(" =\n", line + 1) - header);
}

TEST_P(ReplacedSettingsFile, IsReadWhicheverWayItsTimeWentAndTheEditOutlivesTheAgentsWritesAndARestart) {
  const ReplaceCase& c = GetParam();
  const std::string r = root.Path();
  const std::string content = ScriptActionsFile(deployment, {HandSettingAction(r, 41, "_Test_HandOne")});
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  AddDefaultSettings(SettingLine("_Test_HandOne", "no!"));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    ASSERT_TRUE(PollUntil([&] { return LastResultLine(Reports(), 41).find(":s=") != std::string::npos; },
                          std::chrono::seconds(30)))
        << ReportBody(0);

    // The agent stands still: the file its last save took out is the one written into.
    if (c.intoKept) {
      ASSERT_TRUE(Settled()) << ReadFile(Config());
    }
    std::string text = ReadFile(Config());
    const std::size_t at = text.find("= no!\n");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 6, "= yes\n");
    const std::string firstSection = FirstSectionAndKey(text);
    if (c.byteOrderMark) text = WithByteOrderMark(text);
    struct stat before {};
    ASSERT_EQ(::stat(Config().c_str(), &before), 0);
    const std::string written =
        c.intoKept ? Config() + ".replaced" : c.inPlace ? Config() : root.StorageFolder() + "/copy";
    if (c.intoKept) {
      // The same file truncated and written, as `cat new > file` writes.
      const int descriptor = ::open(written.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      ASSERT_GE(descriptor, 0) << written;
      ASSERT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(descriptor);
    } else {
      // In place: the same file and the same size, only the bytes and the time differ.
      std::fstream out(written, c.inPlace ? std::ios::in | std::ios::out | std::ios::binary
                                          : std::ios::out | std::ios::trunc | std::ios::binary);
      out << text;
    }
    if (c.secondsBack > 0) {
      struct timespec times[2] = {before.st_mtim, before.st_mtim};
      times[0].tv_sec = times[1].tv_sec = before.st_mtim.tv_sec - c.secondsBack;
      ASSERT_EQ(::utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
    }
    if (!c.inPlace && !c.intoKept) {
      ASSERT_EQ(::rename(written.c_str(), Config().c_str()), 0);
    }

    ASSERT_TRUE(agent.WaitForLog("(action:41) ending action", std::chrono::seconds(60))) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return SettingsFileHolds(root, "_Test_FromAction41", "done"); })) << ReadFile(Config());
    EXPECT_TRUE(SettingsFileHolds(root, "_Test_HandOne", "yes")) << ReadFile(Config());
    // The agent's save keeps the first section, mark or no mark.
    EXPECT_NE(ReadFile(Config()).find(firstSection), std::string::npos) << firstSection << "\n" << ReadFile(Config());
    EXPECT_EQ(GlobalOption(root, "ComputerId"), "123") << ReadFile(Config());
    agent.Signal(c.signal);
    agent.Wait();
  }
  if (c.byteOrderMark) WriteFile(Config(), WithByteOrderMark(ReadFile(Config())));
  // The next life has nothing new to report once a SIGTERM let the last one store all it did:
  // the relay asks for a full report, which also waits for a whole evaluation pass.
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {FullReportRegistrationRoute()}));
  const std::size_t seen = Reports().size();
  AgentProcess again(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return Reports().size() > seen; }, std::chrono::seconds(60))) << root.LogText();
  EXPECT_TRUE(SettingsFileHolds(root, "_Test_HandOne", "yes")) << ReadFile(Config());
  EXPECT_TRUE(SettingsFileHolds(root, "_Test_FromAction41", "done")) << ReadFile(Config());
  EXPECT_EQ(CountOf(root.LogText(), "(action:41) starting action"), 1u) << root.LogText();
  EXPECT_EQ(GlobalOption(root, "ComputerId"), "123") << ReadFile(Config());
  EXPECT_EQ(CountOf(root.LogText(), " lines that are not settings"), 0u) << root.LogText();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Edits, ReplacedSettingsFile,
                         ::testing::Values(ReplaceCase{"FreshCopy", false, 0, SIGTERM},
                                           ReplaceCase{"CopyTwoSecondsOlder", false, 2, SIGKILL},
                                           ReplaceCase{"CopyAnHourOlder", false, 3600, SIGTERM},
                                           ReplaceCase{"InPlaceSameSizeAnHourOlder", true, 3600, SIGKILL},
                                           // Taken up at the agent's regular look, with no save of its own.
                                           ReplaceCase{"IntoTheKeptFile", false, 0, SIGTERM, true},
                                           ReplaceCase{"IntoTheKeptFileThenAKill", false, 0, SIGKILL, true},
                                           ReplaceCase{"FreshCopyWithAByteOrderMark", false, 0, SIGKILL, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// An administrator edits the file again and again while actions write settings: rewritten in
// place (`cat >`, a writer that pauses between truncating and writing, `cp`), replaced every
// 20-60 ms (`sed -i`), or given another group. After every edit the computer id and the edit
// are in the file (its group, for a chgrp), no `setting` line fails, nothing says the file lost
// its settings, and the agent started again is the same computer. The same edits with no action
// at work are the control.

// The last three change no byte of any file: a touch or a chmod of the file the agent's last save
// took out and keeps beside the settings file, or a chmod -R over the data folder.
enum class Writer { Cat, PausingWriter, Cp, SedInPlace, Chgrp, TouchKept, ChmodKept, ChmodRDataFolder };

bool ChangesNoByte(Writer writer) {
  return writer == Writer::TouchKept || writer == Writer::ChmodKept || writer == Writer::ChmodRDataFolder;
}

struct EditCase {
  const char* name;
  Writer writer;
  int busyActions;  // actions of kBusyLines `setting` lines each, at work during the edits
  int edits;        // at least; more while the actions are still at work
  int fromMs, toMs;  // the pause before each edit
  int signal;
};
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

constexpr int kBusyLines = 80;

// An action of kBusyLines settings, relevant once <root>/go41 exists.
ScriptAction BusyAction(const std::string& root, int id) {
  std::string script;
  for (int line = 1; line <= kBusyLines; ++line)
    script += "setting \"_Test_Busy" + std::to_string(id) + "_" + std::to_string(line) + "\"=\"" + std::to_string(line) +
              "\" on \"{now}\" for client\r\n";
  const std::string made = root + "/made" + std::to_string(id);
  script += "folder create " + Quoted(made);
  return ScriptAction(id, script, "", "exists file " + Quoted(root + "/go41") + " and not exists folder " + Quoted(made));
}

gid_t GroupOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_gid : static_cast<gid_t>(-1);
}

class EditedWhileTheAgentWrites : public SettingsFileFaults, public ::testing::WithParamInterface<EditCase> {
 protected:
  // Edit `n`: the hand setting reads "hand<n>" (or, for a chgrp, the file's group is 20000 + n).
  void Edit(Writer writer, int n) {
    const std::string config = Config();
    if (writer == Writer::Chgrp) {
      ASSERT_EQ(::chown(config.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(20000 + n)), 0);
      return;
    }
    // The kept file is there between the agent's saves, and not for a moment in each.
    const std::string kept = config + ".replaced";
    if (writer == Writer::TouchKept) {
      ASSERT_TRUE(::utimensat(AT_FDCWD, kept.c_str(), nullptr, 0) == 0 || errno == ENOENT);
      return;
    }
    if (writer == Writer::ChmodKept) {
      ASSERT_TRUE(::chmod(kept.c_str(), n % 2 ? 0600 : 0644) == 0 || errno == ENOENT);
      return;
    }
    if (writer == Writer::ChmodRDataFolder) {
      int status = -1;
      const std::string mode = n % 2 ? "g+w" : "g-w";
      const std::string said = TestPeer::Run("chmod -R " + mode + " '" + root.StorageFolder() + "' 2>&1", &status);
      // A file the agent's save removed during the walk is all it may miss.
      std::size_t at = 0;
      for (std::size_t end; (end = said.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_NE(said.substr(at, end - at).find("No such file or directory"), std::string::npos) << said;
      ASSERT_TRUE(status == 0 || !said.empty()) << said;
      return;
    }
    if (writer == Writer::SedInPlace) {
      int status = -1;
      TestPeer::Run("sed -i 's/= hand[0-9]*$/= hand" + std::to_string(n) + "/' '" + config + "'", &status);
      ASSERT_EQ(status, 0);
      return;
    }
    // The file as it stands, the hand setting changed.
    std::string text = ReadFile(config);
    const std::string was = "= hand" + std::to_string(n - 1) + "\n";
    const std::size_t at = text.find(was);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, was.size(), "= hand" + std::to_string(n) + "\n");
    const std::string keep = root.StorageFolder() + "/keep";
    WriteFile(keep, text);
    int status = -1;
    if (writer == Writer::Cat) {
      TestPeer::Run("cat '" + keep + "' > '" + config + "'", &status);
    } else if (writer == Writer::Cp) {
      TestPeer::Run("cp '" + keep + "' '" + config + "'", &status);
    } else {
      const int descriptor = ::open(config.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      ASSERT_GE(descriptor, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      status = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : -1;
      ::close(descriptor);
    }
    ASSERT_EQ(status, 0);
  }

  // What edit `n` left: the computer id, and the edit itself.
  void ExpectEdit(Writer writer, int n) {
    const std::string text = ReadFile(Config());
    EXPECT_EQ(GlobalOption(root, "ComputerId"), "123") << "edit " << n << "\n" << text;
    if (writer == Writer::Chgrp) {
      EXPECT_EQ(GroupOf(Config()), static_cast<gid_t>(20000 + n)) << "edit " << n;
    } else if (!ChangesNoByte(writer)) {
      EXPECT_TRUE(SettingsFileHolds(root, "_Test_Hand", "hand" + std::to_string(n))) << "edit " << n << "\n" << text;
    }
  }
};

TEST_P(EditedWhileTheAgentWrites, LosesNeitherTheEditNorTheComputerIdNorASettingLine) {
  const EditCase& c = GetParam();
  const std::string r = root.Path();
  std::vector<ScriptAction> actions;
  for (int i = 0; i < c.busyActions; ++i) actions.push_back(BusyAction(r, 41 + i));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  AddDefaultSettings(SettingLine("_Test_Hand", "hand0"));
  const std::string lastEnded = "(action:" + std::to_string(40 + c.busyActions) + ") ending action";
  std::mt19937 random(41);
  int n = 0;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    const std::size_t seen = Reports().size();
    if (c.busyActions > 0) {
      WriteFile(r + "/go41", "go");
      ASSERT_TRUE(agent.WaitForLog("(action:41) starting action", std::chrono::seconds(60))) << root.LogText();
    }
    // Edits go on while the actions are at work, up to four times the least number.
    while (n < c.edits || (c.busyActions > 0 && n < 4 * c.edits && root.LogText().find(lastEnded) == std::string::npos)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(c.fromMs, c.toMs)(random)));
      if (n > 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectEdit(c.writer, n));
      }
      ASSERT_NO_FATAL_FAILURE(Edit(c.writer, ++n));
    }
    if (c.busyActions > 0) {
      ASSERT_TRUE(agent.WaitForLog(lastEnded, std::chrono::seconds(300))) << root.LogText();
      for (int i = 0; i < c.busyActions; ++i)
        EXPECT_TRUE(ReportedAfter(seen, 41 + i, ":s=Executed:")) << LastResultLine(Reports(), 41 + i);
    }
    // With no byte written by anyone else, no save of the agent is ever undone: every setting
    // line of every action is in the file, and the kept file never went back in place.
    if (ChangesNoByte(c.writer)) {
      const std::string text = ReadFile(Config());
      for (int i = 0; i < c.busyActions; ++i)
        for (int line = 1; line <= kBusyLines; ++line)
          EXPECT_TRUE(SettingsFileHolds(root, "_Test_Busy" + std::to_string(41 + i) + "_" + std::to_string(line),
                                        std::to_string(line)))
              << "action " << 41 + i << " line " << line << "\n" << text;
      EXPECT_EQ(root.LogText().find(" in the settings file is older than "), std::string::npos) << root.LogText();
      EXPECT_EQ(root.LogText().find("set aside as"), std::string::npos) << root.LogText();
    }
    EXPECT_TRUE(Settled()) << ReadFile(Config()) << "\nReportSequenceNumber " << GlobalOption(root, "ReportSequenceNumber")
                           << ", reports " << ::testing::PrintToString(SequenceEnds(Reports())) << "\n"
                           << root.LogText();
    ExpectEdit(c.writer, n);
    const std::string log = root.LogText();
    EXPECT_EQ(log.find("Error writing setting"), std::string::npos) << log;
    EXPECT_EQ(log.find("kept changing"), std::string::npos) << log;
    EXPECT_EQ(log.find("settings the agent read from it are gone"), std::string::npos) << log;
    agent.Signal(c.signal);
    agent.Wait();
  }
  // A stop leaves no file a save took out beside the settings file.
  if (c.signal == SIGTERM) EXPECT_FALSE(std::filesystem::exists(Config() + ".replaced"));
  if (c.writer == Writer::ChmodRDataFolder && n % 2 == 1) {
    // Left writable by its group, the settings file is one another user could change: the start
    // stops on it, and goes on once it is put right.
    AgentProcess stopped(root, LocalAgent());
    EXPECT_EQ(stopped.Wait(std::chrono::seconds(60)), 20) << stopped.StandardError();
    EXPECT_NE(stopped.StandardError().find(Config() + " may be written by others (mode 0664, owner 0): the settings "
                                                      "file is kept as it is and the agent stops."),
              std::string::npos)
        << stopped.StandardError();
    ASSERT_NO_FATAL_FAILURE(Edit(c.writer, ++n));
  }
  const std::size_t registrations = RegisteredIds().size();
  AgentProcess again(root, LocalAgent());
  EXPECT_EQ(NextRegisteredId(registrations), "123") << root.LogText();
  ExpectEdit(c.writer, n);
  for (int i = 0; i < c.busyActions; ++i)
    EXPECT_EQ(CountOf(root.LogText(), "(action:" + std::to_string(41 + i) + ") starting action"), 1u) << root.LogText();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Writers, EditedWhileTheAgentWrites,
    ::testing::Values(EditCase{"CatWhileActionsWrite", Writer::Cat, 4, 12, 300, 600, SIGKILL},
                      EditCase{"PausingWriterWhileActionsWrite", Writer::PausingWriter, 4, 12, 300, 600, SIGTERM},
                      EditCase{"CpWhileActionsWrite", Writer::Cp, 4, 12, 300, 600, SIGKILL},
                      EditCase{"SedEvery20To60MsWhileActionsWrite", Writer::SedInPlace, 4, 80, 20, 60, SIGTERM},
                      EditCase{"ChgrpWhileActionsWrite", Writer::Chgrp, 4, 12, 300, 600, SIGKILL},
                      EditCase{"CatWithNoActionAtWork", Writer::Cat, 0, 12, 300, 600, SIGTERM},
                      EditCase{"TouchOfTheKeptFileWhileActionsWrite", Writer::TouchKept, 4, 40, 20, 60, SIGKILL},
                      EditCase{"ChmodOfTheKeptFileWhileActionsWrite", Writer::ChmodKept, 4, 40, 20, 60, SIGTERM},
                      EditCase{"ChmodRDataFolderWhileActionsWrite", Writer::ChmodRDataFolder, 4, 12, 100, 300,
                               SIGKILL}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The file the agent's last save took out of place and keeps beside the settings file, written
// into as a writer that found the file at its name just before the save writes (or only touched
// and given another mode), while the agent is held (SIGSTOP) or after a kill ended it: an edit
// there goes back in place, unless the settings file was edited in place too, which then stands,
// the kept edit being set aside under a name of its own and said in one line; a touch or a chmod
// is no edit, and the agent's last save stands.

enum class KeptEdit { Edit, EditAndInPlaceEdit, TouchAndChmod };
struct KeptCase {
  const char* name;
  KeptEdit edit;
  bool afterAKill;  // otherwise while the agent is held, then let go on
  int signal;       // that ends the agent's (last) life
};
void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

class KeptSettingsFile : public SettingsFileFaults, public ::testing::WithParamInterface<KeptCase> {
 protected:
  std::string Kept() const { return Config() + ".replaced"; }
  std::vector<std::string> SetAside() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root.StorageFolder()))
      if (entry.path().filename().string().rfind("tvkclient.config.replaced-", 0) == 0) names.push_back(entry.path());
    return names;
  }
  // The settings file as it stands with the hand setting `name` set to yes.
  std::string WithYes(const std::string& text, const std::string& name) {
    std::string edited = text;
    const std::string section = std::string("[") + kSettingsKey + name + "]\n";
    const std::size_t at = edited.find("= no!\n", edited.find(section));
    EXPECT_NE(at, std::string::npos) << edited;
    if (at != std::string::npos) edited.replace(at, 6, "= yes\n");
    return edited;
  }
  static void WriteInto(const std::string& path, const std::string& text) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(descriptor, 0) << path;
    ASSERT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(descriptor);
  }
};

TEST_P(KeptSettingsFile, GoesBackOnlyOverTheFileTheSaveLeftAndNeverUndoesASaveForATouch) {
  const KeptCase& c = GetParam();
  const std::string r = root.Path();
  const std::string content = ScriptActionsFile(
      deployment,
      {HandSettingAction(r, 41, "_Test_HandOne"), HandSettingAction(r, 42, "_Test_HandTwo"), FolderAction(r, 43)});
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  AddDefaultSettings(SettingLine("_Test_HandOne", "no!") + SettingLine("_Test_HandTwo", "no!"));
  const std::string said = " holds another edit of the settings file than ";
  std::string stored;
  std::optional<AgentProcess> agent(std::in_place, root, LocalAgent());
  ASSERT_NO_FATAL_FAILURE(StartedAndSettled(*agent));
  ASSERT_TRUE(PollUntil([&] { return LastResultLine(Reports(), 42).find(":s=") != std::string::npos; },
                        std::chrono::seconds(30)))
      << ReportBody(0);
  ASSERT_TRUE(Settled()) << ReadFile(Config());
  ASSERT_TRUE(std::filesystem::exists(Kept()));
  stored = GlobalOption(root, "ReportSequenceNumber");
  if (c.afterAKill) {
    agent->Signal(SIGKILL);
    agent->Wait();
    agent.reset();
  } else {
    agent->Signal(SIGSTOP);
  }
  // The kept file's edit asks for action 41, the in-place one for action 42.
  const std::string text = ReadFile(Config());
  if (c.edit == KeptEdit::EditAndInPlaceEdit) {
    ASSERT_NO_FATAL_FAILURE(WriteInto(Config(), WithYes(text, "_Test_HandTwo")));
  }
  if (c.edit == KeptEdit::TouchAndChmod) {
    ASSERT_EQ(::utimensat(AT_FDCWD, Kept().c_str(), nullptr, 0), 0);
    ASSERT_EQ(::chmod(Kept().c_str(), 0600), 0);
  } else {
    ASSERT_NO_FATAL_FAILURE(WriteInto(Kept(), WithYes(text, "_Test_HandOne")));
  }
  const std::size_t seen = Reports().size();
  if (c.afterAKill)
    agent.emplace(root, LocalAgent());
  else
    agent->Signal(SIGCONT);

  const bool putBack = c.edit == KeptEdit::Edit;
  const bool inPlace = c.edit == KeptEdit::EditAndInPlaceEdit;
  if (putBack) {
    EXPECT_TRUE(ReportedAfter(seen, 41, ":s=Executed:")) << root.LogText();
  }
  if (inPlace) {
    EXPECT_TRUE(ReportedAfter(seen, 42, ":s=Executed:")) << root.LogText();
    EXPECT_TRUE(agent->WaitForLog(said, std::chrono::seconds(60))) << root.LogText();
  }
  if (c.edit == KeptEdit::TouchAndChmod) {
    // The saves of action 43 stand on the agent's last save, not on the file it took out.
    Trigger(r, 43);
    EXPECT_TRUE(ReportedAfter(seen, 43, ":s=Executed:")) << root.LogText();
  }
  EXPECT_TRUE(Settled()) << ReadFile(Config());
  EXPECT_EQ(SettingsFileHolds(root, "_Test_HandOne", "yes"), putBack) << ReadFile(Config());
  EXPECT_EQ(SettingsFileHolds(root, "_Test_HandTwo", "yes"), inPlace) << ReadFile(Config());
  EXPECT_EQ(GlobalOption(root, "ComputerId"), "123") << ReadFile(Config());
  EXPECT_GE(std::stoul("0" + GlobalOption(root, "ReportSequenceNumber")), std::stoul("0" + stored))
      << ReadFile(Config());
  EXPECT_EQ(CountOf(root.LogText(), said), inPlace ? 1u : 0u) << root.LogText();
  EXPECT_EQ(root.LogText().find("with no record of what a save took out"), std::string::npos) << root.LogText();
  const std::vector<std::string> aside = SetAside();
  ASSERT_EQ(aside.size(), inPlace ? 1u : 0u) << ::testing::PrintToString(aside);
  if (inPlace) {
    // Nothing is lost: the kept edit is there to be taken up by hand.
    EXPECT_EQ(ReadFile(aside[0]), WithYes(text, "_Test_HandOne"));
    EXPECT_NE(root.LogText().find(Kept() + said + Config() + ", which was edited since as well: " + Config() +
                                  " stands, and the other edit is set aside as " + aside[0] + "."),
              std::string::npos)
        << root.LogText();
  }
  if (c.edit == KeptEdit::TouchAndChmod) {
    EXPECT_EQ(root.LogText().find(" in the settings file is older than "), std::string::npos) << root.LogText();
  }
  agent->Signal(c.signal);
  agent->Wait();
  if (c.signal == SIGTERM) {
    EXPECT_FALSE(std::filesystem::exists(Kept()));
  }

  // The next life goes on from there, each action having run once.
  const std::size_t before = Reports().size();
  agent.emplace(root, LocalAgent());
  EXPECT_TRUE(PollUntil([&] { return Reports().size() > before; }, std::chrono::seconds(60))) << root.LogText();
  EXPECT_TRUE(Settled()) << ReadFile(Config());
  EXPECT_EQ(SettingsFileHolds(root, "_Test_HandOne", "yes"), putBack) << ReadFile(Config());
  EXPECT_EQ(SettingsFileHolds(root, "_Test_HandTwo", "yes"), inPlace) << ReadFile(Config());
  EXPECT_EQ(CountOf(root.LogText(), "(action:41) starting action"), putBack ? 1u : 0u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "(action:42) starting action"), inPlace ? 1u : 0u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "(action:43) starting action"), putBack || inPlace ? 0u : 1u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), said), inPlace ? 1u : 0u) << root.LogText();
  EXPECT_EQ(SetAside().size(), inPlace ? 1u : 0u);
  EXPECT_TRUE(EachReportHasANumberOfItsOwn());
  agent->Signal(SIGTERM);
  EXPECT_EQ(agent->Wait(), 0) << agent->StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Kept, KeptSettingsFile,
    ::testing::Values(KeptCase{"EditWhileHeld", KeptEdit::Edit, false, SIGKILL},
                      KeptCase{"EditAfterAKill", KeptEdit::Edit, true, SIGTERM},
                      KeptCase{"EditAndInPlaceEditWhileHeld", KeptEdit::EditAndInPlaceEdit, false, SIGTERM},
                      KeptCase{"EditAndInPlaceEditAfterAKill", KeptEdit::EditAndInPlaceEdit, true, SIGKILL},
                      KeptCase{"TouchAndChmodWhileHeld", KeptEdit::TouchAndChmod, false, SIGKILL},
                      KeptCase{"TouchAndChmodAfterAKill", KeptEdit::TouchAndChmod, true, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A hand-written value too long for a line of the file is left out whole and said once; every
// later write goes on, the agent's own counters included, and no report number is used twice.
// The short value is the control.

struct LongCase {
  const char* name;
  std::size_t length;
  int signal;
};
void PrintTo(const LongCase& c, std::ostream* out) { *out << c.name; }

class LongSettingLine : public SettingsFileFaults, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongSettingLine, IsLeftOutOnceAndEveryLaterWriteOfTheAgentGoesOn) {
  const LongCase& c = GetParam();
  const bool tooLong = c.length > 3071;
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(deployment, Base(),
                                      ScriptActionsFile(deployment, {HandSettingAction(r, 41, "_Test_HandOne")})));
  const std::string value(c.length, 'x');
  const std::string notice = "\\_Test_Long:value): left out whole, and not kept when the settings are written.";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    ASSERT_TRUE(PollUntil([&] { return LastResultLine(Reports(), 41).find(":s=") != std::string::npos; },
                          std::chrono::seconds(30)))
        << ReportBody(0);
    const std::size_t seen = Reports().size();
    AppendSettingByHand(root, "_Test_Long", value);
    AppendSettingByHand(root, "_Test_HandOne", "yes");

    ASSERT_TRUE(agent.WaitForLog("(action:41) ending action", std::chrono::seconds(60))) << root.LogText();
    EXPECT_TRUE(ReportedAfter(seen, 41, ":s=Executed:")) << LastResultLine(Reports(), 41);
    EXPECT_TRUE(SettingsFileHolds(root, "_Test_FromAction41", "done")) << ReadFile(Config());
    EXPECT_TRUE(SettingsFileHolds(root, "_Test_HandOne", "yes")) << ReadFile(Config());
    EXPECT_EQ(SettingsFileHolds(root, "_Test_Long", value), !tooLong);
    EXPECT_EQ(CountOf(root.LogText(), notice), tooLong ? 1u : 0u) << root.LogText();
    EXPECT_EQ(root.LogText().find("Error writing setting"), std::string::npos) << root.LogText();
    // The agent's own counters are stored after its last report.
    EXPECT_TRUE(Settled()) << ReadFile(Config());
    agent.Signal(c.signal);
    agent.Wait();
  }
  const std::vector<std::uint32_t> before = SequenceEnds(Reports());
  EXPECT_TRUE(StrictlyIncreasing(before)) << ::testing::PrintToString(before);
  AgentProcess again(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return Reports().size() > before.size(); }, std::chrono::seconds(60))) << root.LogText();
  const std::vector<std::uint32_t> all = SequenceEnds(Reports());
  EXPECT_TRUE(StrictlyIncreasing(all)) << ::testing::PrintToString(all);
  EXPECT_TRUE(SettingsFileHolds(root, "_Test_FromAction41", "done")) << ReadFile(Config());
  EXPECT_EQ(CountOf(root.LogText(), notice), tooLong ? 1u : 0u) << root.LogText();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Values, LongSettingLine,
                         ::testing::Values(LongCase{"LongerThanALine", 5000, SIGKILL},
                                           LongCase{"Short", 40, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// While the file takes no write, each report still gets a number of its own: the one the file
// refused is held in memory and stored once the file takes writes again, before a restart.

class UnwritableSettingsFile : public SettingsFileFaults, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UnwritableSettingsFile, NeverGivesTwoReportsTheSameSequenceNumber) {
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {FolderAction(r, 41), FolderAction(r, 42), FolderAction(r, 43)})));
  // The agent sees what the test mounts: started in the test's own mount namespace.
  ASSERT_EQ(TestPeer::EnterOwnMountNamespace(), "");
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    // The file bound over itself cannot be replaced (EBUSY), root or not: every save fails.
    ASSERT_EQ(TestPeer::MountOverItself(Config()), "");
    struct Unbind {
      std::string path;
      bool bound = true;
      ~Unbind() {
        if (bound) TestPeer::UnmountOverItself(path);
      }
    } unbind{Config()};
    for (int id : {41, 42}) {
      const std::size_t seen = Reports().size();
      Trigger(r, id);
      ASSERT_TRUE(ReportedAfter(seen, id, ":s=Executed:")) << root.LogText();
    }
    EXPECT_TRUE(agent.WaitForLog("ReportSequenceNumber ", std::chrono::seconds(5)));
    EXPECT_NE(root.LogText().find(" is kept in memory and stored once the settings file can be written again."),
              std::string::npos)
        << root.LogText();
    const std::vector<std::uint32_t> held = SequenceEnds(Reports());
    EXPECT_TRUE(StrictlyIncreasing(held)) << ::testing::PrintToString(held);

    ASSERT_EQ(TestPeer::UnmountOverItself(Config()), "");
    unbind.bound = false;
    EXPECT_TRUE(agent.WaitForLog("stored in GlobalOptions.", std::chrono::seconds(30))) << root.LogText();
    EXPECT_TRUE(Settled()) << ReadFile(Config());
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  const std::size_t seen = Reports().size();
  AgentProcess again(root, LocalAgent());
  Trigger(r, 43);
  ASSERT_TRUE(ReportedAfter(seen, 43, ":s=Executed:")) << root.LogText();
  const std::vector<std::uint32_t> all = SequenceEnds(Reports());
  EXPECT_TRUE(StrictlyIncreasing(all)) << ::testing::PrintToString(all);
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, UnwritableSettingsFile,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A folder at the save's scratch name ("tvkclient.config.tmp") goes aside by the stored things'
// rule with one line naming it, and the setting commands go on. One made immutable cannot go: it
// is told once, the commands go on with their settings held in memory, and once it can go the
// next save sets it aside and writes everything held. Where a private link places the file, the
// scratch is beside the file the link names, and a folder there goes aside the same way. The next
// life is the same computer.

struct ScratchCase {
  const char* name;
  bool immutable;
  bool linked;  // the settings file is a link to a private file elsewhere in the root
  int signal;
};
void PrintTo(const ScratchCase& c, std::ostream* out) { *out << c.name; }

class SettingsScratchInTheWay : public SettingsFileFaults, public ::testing::WithParamInterface<ScratchCase> {};

TEST_P(SettingsScratchInTheWay, GoesAsideWithOneLineAndTheSettingCommandsGoOn) {
  const ScratchCase& c = GetParam();
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(deployment, Base(),
                                      ScriptActionsFile(deployment, {TriggeredSettingAction(r, 41),
                                                                     TriggeredSettingAction(r, 42),
                                                                     TriggeredSettingAction(r, 43),
                                                                     FolderAction(r, 44)})));
  const std::string named = c.linked ? r + "/private.config" : Config();
  const std::string scratch = named + ".tmp";
  const std::string setAside = scratch + " was no regular file: moved aside to " + scratch + ".bak";
  const std::string refused = scratch + " cannot be written (Operation not permitted): ";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    if (c.linked) {
      WriteFile(named, ReadFile(Config()));
      ASSERT_EQ(::chmod(named.c_str(), 0600), 0);
      const std::string placed = root.StorageFolder() + "/placed";
      ASSERT_EQ(::symlink(named.c_str(), placed.c_str()), 0);
      ASSERT_EQ(::rename(placed.c_str(), Config().c_str()), 0);
    }
    ASSERT_TRUE(std::filesystem::create_directory(scratch));
    WriteFile(scratch + "/inside", "kept");
    std::optional<TestPeer::ImmutableFile> pinned;
    if (c.immutable) {
      pinned.emplace(scratch);
      ASSERT_TRUE(pinned->Made());
    }
    for (int id : {41, 42}) {
      const std::size_t seen = Reports().size();
      Trigger(r, id);
      ASSERT_TRUE(ReportedAfter(seen, id, ":s=Executed:")) << root.LogText();
    }
    EXPECT_EQ(CountOf(root.LogText(), c.immutable ? refused : setAside), 1u) << root.LogText();
    EXPECT_EQ(SettingsFileHolds(root, "_Test_FromAction41", "done"), !c.immutable) << ReadFile(Config());
    pinned.reset();
    const std::size_t seen = Reports().size();
    Trigger(r, 43);
    ASSERT_TRUE(ReportedAfter(seen, 43, ":s=Executed:")) << root.LogText();
    EXPECT_TRUE(Settled()) << ReadFile(Config());
    for (const char* setting : {"_Test_FromAction41", "_Test_FromAction42", "_Test_FromAction43"})
      EXPECT_TRUE(SettingsFileHolds(root, setting, "done")) << setting << "\n" << ReadFile(Config());
    const std::string log = root.LogText();
    EXPECT_EQ(CountOf(log, setAside), 1u) << log;
    EXPECT_EQ(CountOf(log, refused), c.immutable ? 1u : 0u) << log;
    EXPECT_EQ(CountOf(log, "Error writing setting"), 0u) << log;
    EXPECT_EQ(CountOf(log, Config() + " cannot be written"), 0u) << log;
    EXPECT_EQ(ReadFile(scratch + ".bak/inside"), "kept");
    EXPECT_EQ(GlobalOption(root, "ComputerId"), "123") << ReadFile(Config());
    // Written through the link, which stays; nothing is made beside the link.
    EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(Config())), c.linked);
    if (c.linked) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Config() + ".tmp")));
    }
    agent.Signal(c.signal);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(5)), c.signal == SIGTERM ? 0 : 128 + SIGKILL) << agent.StandardError();
  }
  const std::size_t registrations = RegisteredIds().size();
  EXPECT_NE(AnotherLifeRuns(44), 0u);
  EXPECT_EQ(NextRegisteredId(registrations), "123") << root.LogText();
  const std::string log = root.LogText();
  for (int id : {41, 42, 43})
    EXPECT_EQ(CountOf(log, "(action:" + std::to_string(id) + ") starting action"), 1u) << log;
  EXPECT_TRUE(EachReportHasANumberOfItsOwn());
}

INSTANTIATE_TEST_SUITE_P(Things, SettingsScratchInTheWay,
                         ::testing::Values(ScratchCase{"Folder", false, false, SIGTERM},
                                           ScratchCase{"FolderThatCannotGo", true, false, SIGKILL},
                                           ScratchCase{"FolderBesideALinkedFile", false, true, SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The settings file made unreadable (mode 000, to an agent without root's override) while an
// action runs: the action ends and is reported, later actions and their setting commands go on at
// the agent's pace from the settings it holds, one line names the file, and the file is kept as
// it is. Given its mode back, it takes what was held; stopped while it is still unreadable, the
// next start stops on it with its line, and once it is readable the agent is the same computer.
// Nothing runs twice, and SIGTERM ends each life within 5 s.

struct UnreadableCase {
  const char* name;
  bool readableBeforeTheStop;
  int signal;
};
void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableSettingsFile : public SettingsFileFaults, public ::testing::WithParamInterface<UnreadableCase> {
 protected:
  static AgentOptions WithoutOverride() {
    AgentOptions options = LocalAgent();
    options.withoutPermissionOverride = true;
    return options;
  }
};

TEST_P(UnreadableSettingsFile, WhileAnActionRunsLeavesTheAgentGoingOnFromWhatItHolds) {
  const UnreadableCase& c = GetParam();
  const std::string r = root.Path();
  ScriptAction running = HeldAction(r, 40);
  running.relevance = "exists file " + Quoted(r + "/go40") + " and not exists file " + Quoted(r + "/runs40");
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {running, FolderAction(r, 41), TriggeredSettingAction(r, 42), FolderAction(r, 43)})));
  const std::string held = "The settings file " + Config() +
                           " can no longer be read (Permission denied): it is kept as it is, and the agent goes on "
                           "with the settings it holds";
  const std::string readable = "The settings file " + Config() + " can be read again: ";
  std::string kept;
  {
    AgentProcess agent(root, WithoutOverride());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    std::size_t seen = Reports().size();
    Trigger(r, 40);
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(r + "/runs40"); }, std::chrono::seconds(30)))
        << root.LogText();
    ASSERT_EQ(::chmod(Config().c_str(), 0), 0);
    // Read as it stands once the agent may no longer read it: a save just before is the agent's.
    kept = ReadFile(Config());
    ASSERT_TRUE(agent.WaitForLog(held, std::chrono::seconds(30))) << root.LogText();
    WriteFile(r + "/release40", "");
    ASSERT_TRUE(ReportedAfter(seen, 40, ":s=Executed:")) << root.LogText();
    for (int id : {41, 42}) {
      seen = Reports().size();
      Trigger(r, id);
      ASSERT_TRUE(ReportedAfter(seen, id, ":s=Executed:")) << root.LogText();
    }
    EXPECT_EQ(ReadFile(Config()), kept);
    EXPECT_EQ(CountOf(root.LogText(), held), 1u) << root.LogText();
    EXPECT_EQ(CountOf(root.LogText(), "Error writing setting"), 0u) << root.LogText();
    if (c.readableBeforeTheStop) {
      ASSERT_EQ(::chmod(Config().c_str(), 0644), 0);
      EXPECT_TRUE(agent.WaitForLog(readable, std::chrono::seconds(30))) << root.LogText();
      EXPECT_TRUE(SettingsFileHolds(root, "_Test_FromAction42", "done")) << ReadFile(Config());
      EXPECT_TRUE(Settled()) << ReadFile(Config());
    }
    agent.Signal(c.signal);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(5)), c.signal == SIGTERM ? 0 : 128 + SIGKILL) << agent.StandardError();
  }
  if (!c.readableBeforeTheStop) {
    // The start refuses the file it may not read rather than start as a new computer without it.
    AgentProcess refused(root, WithoutOverride());
    EXPECT_NE(refused.Wait(std::chrono::seconds(30)), 0);
    EXPECT_NE((root.LogText() + refused.StandardError()).find(Config() + " may not be read or written by the agent"),
              std::string::npos)
        << root.LogText() << refused.StandardError();
    EXPECT_EQ(ReadFile(Config()), kept);
    ASSERT_EQ(::chmod(Config().c_str(), 0644), 0);
  }
  const std::size_t registrations = RegisteredIds().size();
  {
    AgentProcess again(root, WithoutOverride());
    EXPECT_EQ(NextRegisteredId(registrations), "123") << root.LogText();
    const std::size_t seen = Reports().size();
    Trigger(r, 43);
    EXPECT_TRUE(ReportedAfter(seen, 43, ":s=Executed:")) << root.LogText();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(std::chrono::seconds(5)), 0) << again.StandardError();
  }
  const std::string log = root.LogText();
  for (int id : {40, 41, 42, 43})
    EXPECT_EQ(CountOf(log, "(action:" + std::to_string(id) + ") starting action"), 1u) << log;
  EXPECT_EQ(CountOf(log, held), 1u) << log;
  EXPECT_EQ(CountOf(log, readable), c.readableBeforeTheStop ? 1u : 0u) << log;
  EXPECT_TRUE(EachReportHasANumberOfItsOwn());
}

INSTANTIATE_TEST_SUITE_P(Lives, UnreadableSettingsFile,
                         ::testing::Values(UnreadableCase{"ReadableAgainThenSigterm", true, SIGTERM},
                                           UnreadableCase{"KilledWhileUnreadable", false, SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });


// ---------------------------------------------------------------------------------------------
// An older copy of the file put back (cp -p of a backup, the mv of one, an editor writing back a
// buffer read before the agent's last reports) is taken up whole, yet the report numbers go on
// from the highest the agent reached: none goes out again with another report, the log says
// once that the file held an older one, and a restart goes on from there.

enum class PutBack { CopyKeepingTime, MoveOfACopy, EditorBuffer };
struct PutBackCase {
  const char* name;
  PutBack way;
  int signal;
};
void PrintTo(const PutBackCase& c, std::ostream* out) { *out << c.name; }

class OlderSettingsFilePutBack : public SettingsFileFaults, public ::testing::WithParamInterface<PutBackCase> {};

TEST_P(OlderSettingsFilePutBack, NeverTakesTheReportNumbersBack) {
  const PutBackCase& c = GetParam();
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {FolderAction(r, 41), FolderAction(r, 42),
                                     HandSettingAction(r, 43, "_Test_HandOne"), FolderAction(r, 44)})));
  const std::string older = "ReportSequenceNumber ";
  const std::string said = " in the settings file is older than ";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    // The copy as the file stands now, with its time; it also asks for action 43, whose run
    // shows that the agent took the copy up.
    const std::string backup = root.StorageFolder() + "/backup";
    const std::string buffer =
        ReadFile(Config()) + "\n[" + kSettingsKey + "_Test_HandOne]\nvalue = yes\n";
    struct stat taken {};
    ASSERT_EQ(::stat(Config().c_str(), &taken), 0);
    WriteFile(backup, buffer);
    const struct timespec times[2] = {taken.st_mtim, taken.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, backup.c_str(), times, 0), 0);
    const std::string stored = GlobalOption(root, "ReportSequenceNumber");

    for (int id : {41, 42}) {
      const std::size_t seen = Reports().size();
      Trigger(r, id);
      ASSERT_TRUE(ReportedAfter(seen, id, ":s=Executed:")) << root.LogText();
      ASSERT_TRUE(Settled()) << ReadFile(Config());
    }
    const std::size_t seen = Reports().size();
    if (c.way == PutBack::EditorBuffer) {
      std::ofstream(Config(), std::ios::binary | std::ios::trunc) << buffer;
    } else {
      int status = -1;
      const std::string command = c.way == PutBack::CopyKeepingTime ? "cp -p" : "mv";
      EXPECT_EQ(TestPeer::Run(command + " '" + backup + "' '" + Config() + "' 2>&1", &status), "");
      EXPECT_EQ(status, 0);
    }
    ASSERT_EQ(GlobalOption(root, "ReportSequenceNumber"), stored);

    ASSERT_TRUE(ReportedAfter(seen, 43, ":s=Executed:")) << root.LogText();
    EXPECT_TRUE(agent.WaitForLog(said)) << root.LogText();
    EXPECT_TRUE(Settled()) << ReadFile(Config());
    EXPECT_TRUE(EachReportHasANumberOfItsOwn());
    EXPECT_EQ(CountOf(root.LogText(), said), 1u) << root.LogText();
    EXPECT_NE(root.LogText().find(older + stored + said), std::string::npos) << root.LogText();
    agent.Signal(c.signal);
    agent.Wait();
  }
  EXPECT_NE(AnotherLifeRuns(44), 0u);
  EXPECT_TRUE(EachReportHasANumberOfItsOwn());
  EXPECT_EQ(CountOf(root.LogText(), said), 1u) << root.LogText();
}

INSTANTIATE_TEST_SUITE_P(Ways, OlderSettingsFilePutBack,
                         ::testing::Values(PutBackCase{"CopyKeepingTime", PutBack::CopyKeepingTime, SIGKILL},
                                           PutBackCase{"MoveOfACopy", PutBack::MoveOfACopy, SIGTERM},
                                           PutBackCase{"EditorBuffer", PutBack::EditorBuffer, SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// An immutable file takes no write, and a stop comes before it takes one again: each report's
// number was noted beside the report sequence map before its post, so the next life, the file
// still immutable and holding an older number, goes on after it.

class ImmutableSettingsFile : public SettingsFileFaults, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ImmutableSettingsFile, NeverGivesTwoReportsOneNumberAcrossAStop) {
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {FolderAction(r, 41), FolderAction(r, 42), FolderAction(r, 43)})));
  std::optional<TestPeer::ImmutableFile> immutable;
  std::string stored;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    stored = GlobalOption(root, "ReportSequenceNumber");
    immutable.emplace(Config());
    ASSERT_TRUE(immutable->Made());
    for (int id : {41, 42}) {
      const std::size_t seen = Reports().size();
      Trigger(r, id);
      ASSERT_TRUE(ReportedAfter(seen, id, ":s=Executed:")) << root.LogText();
    }
    // The settings store holds the numbers, told once by the door's line for the pinned file.
    EXPECT_TRUE(agent.WaitForLog(Config() + " cannot be written (Operation not permitted): the agent holds "))
        << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  ASSERT_EQ(GlobalOption(root, "ReportSequenceNumber"), stored);
  EXPECT_NE(AnotherLifeRuns(43), 0u);
  EXPECT_TRUE(EachReportHasANumberOfItsOwn());
}

INSTANTIATE_TEST_SUITE_P(Stops, ImmutableSettingsFile,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The relay takes a report and the agent stops before it learns so (the relay holds its
// answer; SIGTERM or kill -9): the file still holds that report's number, yet no report of the
// next life carries it.

class ReportTakenAsTheAgentStops : public SettingsFileFaults, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ReportTakenAsTheAgentStops, IsFollowedByNoOtherReportOfItsNumber) {
  const std::string r = root.Path();
  const std::string actions = ScriptActionsFile(deployment, {FolderAction(r, 41), FolderAction(r, 42)});
  const std::string release = r + "/release";
  const std::string held = "{\"prefix\": \"/cgi-bin/post.exe\", \"status\": 200, \"headers\": "
                           "{\"x-vantor-zozureva-status\": \"1\"}, \"body\": \"\", \"holdUntil\": " +
                           Quoted(release) + "}";
  relay.SetScript(StandardRelayScript(deployment, Base(), actions));
  std::uint32_t taken = 0;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    relay.SetScript(StandardRelayScript(deployment, Base(), actions, {held}));
    const std::size_t seen = Reports().size();
    Trigger(r, 41);
    ASSERT_TRUE(PollUntil([&] { return Reports().size() > seen; }, std::chrono::seconds(90))) << root.LogText();
    taken = ReportSequenceEnd(Reports().back());
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  WriteFile(release, "go");
  EXPECT_EQ(GlobalOption(root, "ReportSequenceNumber"), std::to_string(taken)) << ReadFile(Config());
  relay.SetScript(StandardRelayScript(deployment, Base(), actions));
  EXPECT_GT(AnotherLifeRuns(42), taken);
  EXPECT_TRUE(EachReportHasANumberOfItsOwn());
}

INSTANTIATE_TEST_SUITE_P(Stops, ReportTakenAsTheAgentStops,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A FIFO in the file's place is never opened: the agent goes on with the settings it holds, says
// so once, writes them in its place at its next change, honours SIGTERM, and neither forgets
// its computer nor reports in full again and again.

class FifoSettingsFile : public SettingsFileFaults, public ::testing::WithParamInterface<StopCase> {};

TEST_P(FifoSettingsFile, InPlaceOfTheAgentsFileIsRefusedAndTheAgentKeepsWhatItHeld) {
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(deployment, Base(),
                                      ScriptActionsFile(deployment, {TriggeredSettingAction(r, 41)})));
  const std::string refused = "tvkclient.config is a FIFO, not a regular file: it is not read, and the agent keeps";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    const std::string fifo = root.StorageFolder() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::rename(fifo.c_str(), Config().c_str()), 0);
    ASSERT_TRUE(agent.WaitForLog(refused, std::chrono::seconds(30))) << root.LogText();

    const std::size_t seen = Reports().size();
    Trigger(r, 41);
    ASSERT_TRUE(ReportedAfter(seen, 41, ":s=Executed:")) << root.LogText();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Config())));
    EXPECT_TRUE(SettingsFileHolds(root, "_Test_FromAction41", "done")) << ReadFile(Config());
    EXPECT_EQ(GlobalOption(root, "ComputerId"), "123") << ReadFile(Config());
    EXPECT_TRUE(Settled()) << ReadFile(Config());
    EXPECT_EQ(CountOf(root.LogText(), "Full Report posted successfully"), 1u) << root.LogText();
    EXPECT_EQ(CountOf(root.LogText(), refused), 1u) << root.LogText();
    agent.Signal(GetParam().signal);
    EXPECT_NE(agent.Wait(), -1);
  }
  const std::size_t registrations = RegisteredIds().size();
  AgentProcess again(root, LocalAgent());
  EXPECT_EQ(NextRegisteredId(registrations), "123") << root.LogText();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, FifoSettingsFile,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started with FIFOs for its own file and the relay's, the agent waits on neither: its own goes
// aside by the stored things' rule with its line and is made anew from the template, the relay's
// is refused and said so, and the agent registers, reports and stops on SIGTERM. With a regular
// file in its own file's place (the control) it registers and reports, the relay's FIFO still
// refused.
TEST_F(SettingsFileFaults, AnAgentStartedWithFifosForItsFilesNeitherHangsNorIgnoresSigterm) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {})));
  const std::string relayFile = root.Path() + "/var/opt/TVKRelay/tvkrelay.config";
  std::filesystem::create_directories(root.Path() + "/var/opt/TVKRelay");
  ASSERT_EQ(::mkfifo(Config().c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(relayFile.c_str(), 0600), 0);
  const std::string relayRefused = "tvkrelay.config is a FIFO, not a regular file: it is not read.";
  {
    AgentProcess agent(root, LocalAgent());
    EXPECT_TRUE(agent.WaitForLog(Config() + " was no regular file: moved aside to " + Config() +
                                     ".bak, and the file is made anew.",
                                 std::chrono::seconds(30)))
        << root.LogText();
    EXPECT_TRUE(agent.WaitForLog(relayRefused)) << root.LogText();
    EXPECT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  ASSERT_EQ(::unlink(Config().c_str()), 0);
  std::filesystem::copy_file(Config() + ".default", Config());
  AgentProcess again(root, LocalAgent());
  EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Full Report posted successfully") >= 2; },
                        std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), relayRefused), 2u) << root.LogText();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

// ---------------------------------------------------------------------------------------------
// A link in the file's place is followed only along a safe way: the link, every link after it and
// every folder it passes belong to root or the agent's user and no one else may write them, and it
// ends at a regular file of root or the agent's user that no one else may write (where an
// administrator placed the configuration). That file is read as the settings, the agent's changes
// are written into it in its own folder, and it keeps its 0600 and its owner; the link stays, and
// nothing is widened or published beside it. A private regular file put there (the control) is
// read the same way and is the agent's file from then on.
// Any other link, which another user could point at any file of root's (a key, a password file),
// is neither read nor written through nor replaced: the running agent keeps the settings it holds
// and holds its changes in memory, saying so once; the next start stops with reason 20 and one line
// naming the step of the way that cannot be trusted, its mode and owner, asks the relay nothing,
// sets nothing aside and resets nothing. Put right, the agent starts again as the same computer and
// runs no completed action again. What the link named stays byte for byte as it was.

enum class LinkWay {
  ToAPrivateFile,                // followed
  PrivateRegularFile,            // the control: no link at all
  ThroughAFolderAnotherUserOwns,  // its link there names a private file of root's outside the root
  ToAFileOfAnotherUser,          // which holds the agent's settings
  ThroughAFolderOthersMayWrite,  // a sticky folder anyone may write, as /tmp is
};

struct LinkCase {
  const char* name;
  LinkWay way;
  int signal;
};
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

// Another user of the computer.
constexpr uid_t kOtherUser = 65534;

class LinkedSettingsFile : public SettingsFileFaults, public ::testing::WithParamInterface<LinkCase> {
 protected:
  LinkedSettingsFile() {
    char name[] = "/tmp/tvk_outside_XXXXXX";
    outside = ::mkdtemp(name) ? name : "";
  }
  ~LinkedSettingsFile() override {
    std::error_code ignored;
    std::filesystem::remove_all(outside, ignored);
  }
  bool Followed() const { return GetParam().way == LinkWay::ToAPrivateFile || GetParam().way == LinkWay::PrivateRegularFile; }

  // Puts the case's thing in the file's place while the agent runs: `held` is what the agent's
  // file holds by then. Sets `named` to the file the way names and `fault` to the words of the step
  // that cannot be trusted.
  void Plant(const std::string& held) {
    const std::string r = root.Path();
    const std::string placed = root.StorageFolder() + "/placed";
    const auto privateCopy = [&](const std::string& path, const std::string& bytes) {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      WriteFile(path, bytes);
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    };
    switch (GetParam().way) {
      case LinkWay::ToAPrivateFile:
      case LinkWay::PrivateRegularFile:
        named = r + "/private.config";
        privateCopy(named, held + "\n[" + kSettingsKey + "_Test_HandOne]\nvalue = yes\n[" + kSettingsKey +
                               "_Test_Secret]\nvalue = hidden\n");
        if (GetParam().way == LinkWay::ToAPrivateFile)
          ASSERT_EQ(::symlink(named.c_str(), placed.c_str()), 0);
        else
          std::filesystem::copy_file(named, placed);
        ASSERT_EQ(::chmod(placed.c_str(), 0600), 0);
        break;
      case LinkWay::ThroughAFolderAnotherUserOwns: {
        // The other user's folder holds a link of theirs to a private file of root's.
        named = outside + "/key";
        privateCopy(named, "-----BEGIN PRIVATE KEY-----\nnot settings\n-----END PRIVATE KEY-----\n");
        const std::string theirs = r + "/theirs";
        std::filesystem::create_directory(theirs);
        ASSERT_EQ(::symlink(named.c_str(), (theirs + "/cfg").c_str()), 0);
        ASSERT_EQ(::lchown((theirs + "/cfg").c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
        ASSERT_EQ(::symlink((theirs + "/cfg").c_str(), placed.c_str()), 0);
        fault = theirs + " is a folder of another user (mode 0755, owner 65534)";
        break;
      }
      case LinkWay::ToAFileOfAnotherUser:
        named = r + "/elsewhere/cfg";
        privateCopy(named, held);
        ASSERT_EQ(::chown(named.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::symlink(named.c_str(), placed.c_str()), 0);
        fault = named + " belongs to another user (mode 0600, owner 65534)";
        break;
      case LinkWay::ThroughAFolderOthersMayWrite: {
        named = r + "/safe/cfg";
        privateCopy(named, held);
        const std::string open = r + "/open";
        std::filesystem::create_directory(open);
        ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
        ASSERT_EQ(::symlink(named.c_str(), (open + "/hop").c_str()), 0);
        ASSERT_EQ(::symlink((open + "/hop").c_str(), placed.c_str()), 0);
        fault = open + " is a folder others may write (mode 1777, owner 0)";
        break;
      }
    }
    namedBytes = ReadFile(named);
    ASSERT_EQ(::rename(placed.c_str(), Config().c_str()), 0);
  }

  // Makes the way one the agent may follow, or puts the agent's own file back in place.
  void PutRight(const std::string& held) {
    const std::string r = root.Path();
    switch (GetParam().way) {
      case LinkWay::ThroughAFolderAnotherUserOwns: {
        const std::string kept = root.StorageFolder() + "/kept";
        WriteFile(kept, held);
        ASSERT_EQ(::rename(kept.c_str(), Config().c_str()), 0);
        break;
      }
      case LinkWay::ToAFileOfAnotherUser:
        ASSERT_EQ(::chown(named.c_str(), 0, 0), 0);
        break;
      case LinkWay::ThroughAFolderOthersMayWrite:
        ASSERT_EQ(::chmod((r + "/open").c_str(), 0755), 0);
        break;
      default:
        break;
    }
  }

  std::string outside;     // a folder outside the root
  std::string named;       // the file the way names
  std::string namedBytes;  // what it held when planted
  std::string fault;
};

TEST_P(LinkedSettingsFile, IsFollowedOnlyAlongASafeWayAndNothingElseIsReadWrittenOrReplaced) {
  const LinkCase& c = GetParam();
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {HandSettingAction(r, 41, "_Test_HandOne"), TriggeredSettingAction(r, 42)})));
  // Read through the link, as any reader of the path finds it.
  const auto holds = [&](const std::string& name, const std::string& value) { return SettingsFileHolds(root, name, value); };
  const auto modeOf = [](const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
  };
  const bool link = c.way != LinkWay::PrivateRegularFile;
  const std::string notFollowed = Config() + " is a symbolic link the agent does not follow, as ";
  std::string held;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    held = ReadFile(Config());
    ASSERT_NO_FATAL_FAILURE(Plant(held));
    if (Followed()) {
      // Read: the hand-added setting makes its action relevant.
      ASSERT_TRUE(agent.WaitForLog("(action:41) ending action", std::chrono::seconds(60))) << root.LogText();
    } else {
      ASSERT_TRUE(agent.WaitForLog(" is a symbolic link, not a regular file: it is not read, and the agent keeps the "
                                   "settings it holds.",
                                   std::chrono::seconds(60)))
          << root.LogText();
    }
    const std::size_t seen = Reports().size();
    Trigger(r, 42);
    ASSERT_TRUE(ReportedAfter(seen, 42, ":s=Executed:")) << root.LogText();
    if (Followed()) {
      // Written through: the change is in the file the link names, and the link stays.
      EXPECT_TRUE(PollUntil([&] { return holds("_Test_FromAction42", "done"); })) << ReadFile(named);
      EXPECT_TRUE(holds("_Test_Secret", "hidden")) << ReadFile(named);
      EXPECT_EQ(GlobalOption(root, "ComputerId"), "123") << ReadFile(Config());
      EXPECT_EQ(root.LogText().find("tvkclient.config is a symbolic link"), std::string::npos) << root.LogText();
    } else {
      // Held in memory, said once; the agent goes on as the same computer.
      EXPECT_TRUE(agent.WaitForLog(notFollowed + fault + ": the agent holds the settings file in memory and goes on."))
          << root.LogText();
      EXPECT_EQ(ReadFile(named), namedBytes);
    }
    EXPECT_EQ(root.LogText().find("tvkclient.config was no regular file"), std::string::npos) << root.LogText();
    EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(Config())), link);
    agent.Signal(c.signal);
    agent.Wait();
  }
  // A stop leaves no file a save took out beside the settings file.
  if (c.signal == SIGTERM) EXPECT_FALSE(std::filesystem::exists(named + ".replaced"));
  if (!Followed()) {
    EXPECT_EQ(CountOf(root.LogText(), notFollowed), 1u) << root.LogText();
    const std::size_t paths = RequestedPaths().size();
    {
      AgentProcess stopped(root, LocalAgent());
      EXPECT_EQ(stopped.Wait(std::chrono::seconds(60)), 20) << stopped.StandardError() << root.LogText();
      EXPECT_NE((root.LogText() + stopped.StandardError())
                    .find(notFollowed + fault + ": the settings file is kept as it is and the agent stops."),
                std::string::npos)
          << stopped.StandardError() << root.LogText();
    }
    EXPECT_EQ(RequestedPaths().size(), paths) << "a stopped start asks the relay nothing";
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(Config())));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Config() + ".bak")));
    EXPECT_EQ(ReadFile(named), namedBytes);
    ASSERT_NO_FATAL_FAILURE(PutRight(held));
  }
  const std::size_t registrations = RegisteredIds().size();
  const std::size_t reported = Reports().size();
  AgentProcess again(root, LocalAgent());
  EXPECT_EQ(NextRegisteredId(registrations), "123") << root.LogText();
  // Gathered and evaluated: a completed action would have run again by the life's first report.
  EXPECT_TRUE(PollUntil([&] { return Reports().size() > reported; }, std::chrono::seconds(60))) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "(action:41) starting action"), Followed() ? 1u : 0u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "(action:42) starting action"), 1u) << root.LogText();
  if (Followed()) {
    EXPECT_TRUE(holds("_Test_Secret", "hidden")) << ReadFile(named);
    EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(Config())), link);
  } else if (c.way == LinkWay::ThroughAFolderAnotherUserOwns) {
    EXPECT_EQ(ReadFile(named), namedBytes);
  }
  // Never widened: the file a link placed keeps its mode, and nothing beside it that holds the
  // secret is open to others.
  if (link && c.way != LinkWay::ThroughAFolderAnotherUserOwns) {
    EXPECT_EQ(modeOf(named), 0600u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(r)) {
      if (entry.is_symlink() || !entry.is_regular_file() ||
          ReadFile(entry.path().string()).find("hidden") == std::string::npos)
        continue;
      EXPECT_EQ(modeOf(entry.path().string()) & 0077, 0u) << entry.path();
    }
  }
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Placed, LinkedSettingsFile,
    ::testing::Values(LinkCase{"LinkToAPrivateFile", LinkWay::ToAPrivateFile, SIGKILL},
                      LinkCase{"PrivateRegularFile", LinkWay::PrivateRegularFile, SIGTERM},
                      LinkCase{"LinkThroughAFolderAnotherUserOwns", LinkWay::ThroughAFolderAnotherUserOwns, SIGTERM},
                      LinkCase{"LinkToAFileOfAnotherUser", LinkWay::ToAFileOfAnotherUser, SIGKILL},
                      LinkCase{"LinkThroughAFolderOthersMayWrite", LinkWay::ThroughAFolderOthersMayWrite, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The agent's file emptied, cut before its computer id or overwritten with what is no settings:
// one line names what is gone, the computer id first. A file that stays empty is taken as it is,
// but the agent keeps its own GlobalOptions and writes them back with its next change, so started
// again it is the same computer; a file cut short goes on as it now says, and started again the
// agent registers as a new computer. One overwritten with lines none of which is a setting is kept
// aside byte for byte, and every setting the agent held is written in its place. A hand edit that
// keeps the computer id (the control) says nothing and changes no identity.

// 4096 bytes of no line the reader takes.
std::string GarbageBytes() {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(0x80 + (i * 37) % 0x7f);
  return bytes;
}

struct DamageCase {
  const char* name;
  std::function<void(const std::string& path)> damage;
  const char* said;  // "" for the control
  bool keepsOwnOptions;
  int signal;
  bool keptAside = false;
};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedSettingsFile : public SettingsFileFaults, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedSettingsFile, IsSaidInOneLineNamingTheComputerIdAndTheAgentGoesOn) {
  const DamageCase& c = GetParam();
  const bool control = std::string(c.said).empty();
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {HandSettingAction(r, 41, "_Test_HandOne"), TriggeredSettingAction(r, 42)})));
  const std::string gone = "settings the agent read from it are gone";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_NO_FATAL_FAILURE(StartedAndSettled(agent));
    if (control)
      AppendSettingByHand(root, "_Test_HandOne", "yes");
    else
      c.damage(Config());
    if (control) {
      ASSERT_TRUE(agent.WaitForLog("(action:41) ending action", std::chrono::seconds(60))) << root.LogText();
    } else {
      ASSERT_TRUE(agent.WaitForLog(c.said, std::chrono::seconds(30))) << root.LogText();
      const std::string log = root.LogText();
      if (c.keptAside) {
        const std::size_t named = log.find(Config() + ".replaced-");
        ASSERT_NE(named, std::string::npos) << log;
        const std::string aside = log.substr(named, log.find(", and the settings", named) - named);
        EXPECT_EQ(ReadFile(aside), GarbageBytes());
        EXPECT_NE(log.find(", and the settings the agent read before are written in its place."), std::string::npos)
            << log;
      } else {
        EXPECT_NE(log.find("its computer id 123 among them"), std::string::npos) << log;
        EXPECT_NE(log.find(c.keepsOwnOptions ? ": the agent keeps the GlobalOptions it read and writes them back with "
                                               "its next change of the file."
                                             : ": started again without it, the agent registers as a new computer "
                                               "unless the file is put back."),
                  std::string::npos)
            << log;
      }
    }
    // The agent's next write after it.
    Trigger(r, 42);
    ASSERT_TRUE(agent.WaitForLog("(action:42) ending action", std::chrono::seconds(60))) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return SettingsFileHolds(root, "_Test_FromAction42", "done"); })) << ReadFile(Config());
    EXPECT_EQ(GlobalOption(root, "ComputerId"), control || c.keepsOwnOptions ? "123" : "") << ReadFile(Config());
    EXPECT_EQ(CountOf(root.LogText(), gone), control || c.keptAside ? 0u : 1u) << root.LogText();
    // Every setting the agent held stands in the file again, the hand one among them.
    if (c.keptAside) EXPECT_TRUE(SettingsFileHolds(root, "_TVKClient_Log_Days", "10")) << ReadFile(Config());
    agent.Signal(c.signal);
    agent.Wait();
  }
  // A stop leaves no file a save took out beside the settings file.
  if (c.signal == SIGTERM) EXPECT_FALSE(std::filesystem::exists(Config() + ".replaced"));
  const std::size_t registrations = RegisteredIds().size();
  AgentProcess again(root, LocalAgent());
  EXPECT_EQ(NextRegisteredId(registrations), control || c.keepsOwnOptions ? "123" : "0") << root.LogText();
  EXPECT_TRUE(again.WaitForLog("Report posted successfully", std::chrono::seconds(60))) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), gone), control || c.keptAside ? 0u : 1u) << root.LogText();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

void Emptied(const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc); }

void CutBeforeTheComputerId(const std::string& path) {
  const std::string text = ReadFile(path);
  const std::size_t at = text.find("\nComputerId");
  ASSERT_NE(at, std::string::npos) << text;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, at + 5);
}

void Garbage(const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << GarbageBytes(); }

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedSettingsFile,
    ::testing::Values(DamageCase{"Emptied", Emptied, " was emptied or holds no setting: ", true, SIGTERM},
                      DamageCase{"CutBeforeTheComputerId", CutBeforeTheComputerId, " was cut short or replaced: ", false,
                                 SIGKILL},
                      DamageCase{"Garbage", Garbage, " holds 1 line and not one setting the agent can read: it is kept "
                                 "aside as ", true, SIGKILL, true},
                      DamageCase{"HandEdit", nullptr, "", false, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
