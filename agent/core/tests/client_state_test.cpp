/*
 * Checks the stored client settings from both ends: what the ClientSettings getters answer, and
 * what text stands in the settings file. Tests write options past ClientSettings to imitate an
 * outside change, then read through it to see whether a value is held in memory or read again. The
 * two DISABLED tests are bodies for child processes, which begin without the values this process
 * holds in memory; the parent prepares the files, starts one with RunChild, then reads its "@"
 * line and the log. Order counts inside a test, because a first read or a set changes what later
 * reads return.
 */
#include "agent/core/client_state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "agent/core/client_log.h"
#include "agent/core/tests/core_test_support.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_inventory.h"
#include "settings/client_folders.h"
#include "settings/settings_roots.h"
#include "testsupport/peer.h"
#include "testsupport/read_only_mount.h"

namespace {

using namespace CoreTests;

class ClientStateTest : public CoreTest {};

// The read-only test changes the mode of this file directly, so it needs the path and not just the
// options section.
std::string SettingsFilePath() { return StorageFolder() + "/tvkclient.config"; }

// Writes through the options section and not through a ClientSettings setter, so a number
// ClientSettings already holds in memory stays as it was. That difference is what the caching
// tests measure. The ASSERT leaves just this helper on a failure; the calling test runs on.
void SetGlobalOption(const char* name, const char* value) {
  ASSERT_TRUE(GlobalOptionsSection().SetText(UText(name), UText(value)));
}

}  // namespace

TEST_F(ClientStateTest, AFreshStoreRecordsTheDefaultFolders) {
  // Has to come before the first getter: reading the path is what writes the default into the
  // file.
  ASSERT_EQ(GlobalOptionInFile("StoragePath"), "<absent>");
  EXPECT_EQ(ClientSettings::GetStoragePath(), DefaultStorageLocation());
  EXPECT_EQ(ClientSettings::GetLibPath(), DefaultLibLocation());
  EXPECT_EQ(GlobalOptionInFile("StoragePath"), DefaultStorageLocation().Text());
  EXPECT_EQ(GlobalOptionInFile("LibPath"), DefaultLibLocation().Text());
  // Derived from the default storage folder, with no option of its own set here.
  EXPECT_EQ(ClientSettings::GetKeyStoragePath(), FileLocation(DefaultStorageLocation(), UText("KeyStorage")));
  // Read once: a later change of the store is not seen.
  SetGlobalOption("StoragePath", "/elsewhere");
  EXPECT_EQ(ClientSettings::GetStoragePath(), DefaultStorageLocation());
  // This path has no default to record: it reads as empty, and reading it leaves the option
  // absent.
  EXPECT_TRUE(ClientSettings::GetCarbonCopyPath().IsEmpty());
  EXPECT_EQ(GlobalOptionInFile("CarbonCopyPath"), "<absent>");
}

TEST_F(ClientStateTest, AZeroComputerIdIsReadAgainUntilOneIsKnown) {
  SetGlobalOption("ComputerId", "0");
  // Zero stands for "not known yet" and is not kept, so the 4242 written next is seen without a
  // restart.
  EXPECT_EQ(ClientSettings::GetComputerId(), 0);
  SetGlobalOption("ComputerId", "4242");
  EXPECT_EQ(ClientSettings::GetComputerId(), 4242);
  SetGlobalOption("ComputerId", "77");
  EXPECT_EQ(ClientSettings::GetComputerId(), 4242) << "a known id is cached";
  // The setter replaces the cached 4242 as well as the stored text. The value is wider than 32
  // bits, so a narrowing on the way in or out would show.
  ClientSettings::SetComputerId(1234567890123);
  EXPECT_EQ(ClientSettings::GetComputerId(), 1234567890123);
  EXPECT_EQ(GlobalOptionInFile("ComputerId"), "1234567890123");
}

TEST_F(ClientStateTest, AListenPortSticksOnceAUsableOneIsRead) {
  // The steps build on each other and must stay in this order. With no option, with 70000 (too
  // large for 16 bits) and with 65535 (which does fit, yet is refused) the answer is 6603 and
  // nothing sticks. 52311 is usable and sticks, so the later 1000 no longer changes the answer.
  struct Step {
    const char* stored;
    std::uint16_t expected;
  } steps[] = {{nullptr, 6603}, {"70000", 6603}, {"65535", 6603}, {"52311", 52311}, {"1000", 52311}};
  for (const Step& step : steps) {
    // A null step writes nothing, which tests the absent option; it has to be the first one.
    if (step.stored) SetGlobalOption("ListenPort", step.stored);
    EXPECT_EQ(ClientSettings::GetListenPort(), step.expected) << (step.stored ? step.stored : "absent");
  }
  // Number and text are handed over separately, and both getters must follow the setter even
  // though 52311 had already stuck.
  ClientSettings::SetListenPort(52312, UText("52312"));
  EXPECT_EQ(ClientSettings::GetListenPort(), 52312);
  EXPECT_EQ(ClientSettings::GetListenPortText(), "52312");
  EXPECT_EQ(GlobalOptionInFile("ListenPort"), "52312");
}

TEST_F(ClientStateTest, TimesAreStoredAsWholeSecondsTowardZero) {
  // Shifts go in and come back in microseconds, while the file holds seconds. Division drops the
  // fraction toward zero: -1500000 becomes -1 and reads back as -1000000, where rounding down
  // would give -2. -999999 becomes 0.
  struct Case {
    std::int64_t shift, stored, readBack;
  } cases[] = {{-1500000, -1, -1000000}, {2500000, 2, 2000000}, {-999999, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    ClientSettings::SetLastKnownClockShift(c.shift);
    EXPECT_EQ(ClientSettings::GetLastKnownClockShift(), c.readBack) << c.shift;
    const std::string text = GlobalOptionInFile("LastKnownClockShift");
    // stoull wraps a negative text around, and the cast turns it back: "-1" and
    // "18446744073709551615" both end as -1. The check therefore holds for either way of writing a
    // negative number.
    EXPECT_EQ(static_cast<std::int64_t>(std::stoull(text)), c.stored) << text;
  }

  // An arbitrary mark: the getter must return false and leave the caller's variable alone when
  // there is no stored time.
  std::int64_t time = 99;
  EXPECT_FALSE(ClientSettings::GetLastRelaySelectTime(time));
  EXPECT_EQ(time, 99) << "untouched when never stored";
  ClientSettings::SetLastRelaySelectTime(1700000000654321);
  EXPECT_TRUE(ClientSettings::GetLastRelaySelectTime(time));
  // The 654321 microseconds past the whole second are lost in the file and read back as zeros.
  EXPECT_EQ(time, 1700000000000000);
  EXPECT_EQ(GlobalOptionInFile("LastRelaySelectTime"), "1700000000");

  ClientSettings::SetPostponedActionRemindTime(-2500000);
  EXPECT_EQ(ClientSettings::GetPostponedActionRemindTime(), -2000000);
}

TEST_F(ClientStateTest, StoredValuesAndTheirDefaults) {
  // These reads come before any setter in the test, so they show the defaults.
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 1u);
  EXPECT_EQ(ClientSettings::GetLastFullReportSequenceNumber(), 1u);
  EXPECT_EQ(ClientSettings::GetGatherUserPeriodStart(), 21600u);
  EXPECT_EQ(ClientSettings::GetGatherUserPeriodEnd(), 79200u);
  EXPECT_EQ(ClientSettings::GetPostponedActionRemindIntervalSeconds(), 1800u);
  EXPECT_FALSE(ClientSettings::GetGatherManualOnly());

  // The failure reason is cut to one byte: 300 - 256 = 44. The negative id must survive unchanged.
  ClientSettings::SetLastActiveAction(-5, 300);
  EXPECT_EQ(ClientSettings::GetLastActiveActionId(), -5);
  EXPECT_EQ(ClientSettings::GetLastActiveActionFailureReason(), 44) << "the low 8 bits of 300";
  // The exit code and its valid flag are set by one call and read by two getters, so both are
  // checked.
  ClientSettings::SetLastActiveActionLastWaitExitCode(7, true);
  EXPECT_EQ(ClientSettings::GetLastActiveActionLastWaitExitCode(), 7u);
  EXPECT_TRUE(ClientSettings::GetLastActiveActionLastWaitExitCodeValid());
  ClientSettings::SetReportSequenceNumber(17);
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 17u);
  ClientSettings::SetGatherManualOnly(true);
  EXPECT_TRUE(ClientSettings::GetGatherManualOnly());
  EXPECT_EQ(GlobalOptionInFile("GatherManualOnly"), "1");

  ClientSettings::SetLastRelayVersion(UText("11.0.1.5"));
  const UText first = ClientSettings::GetLastRelayVersion();
  EXPECT_EQ(first.View(), "11.0.1.5");
  // Compares the pointers, not the characters: a caller that still holds the first text must not
  // find its buffer replaced by a second read of the same value.
  EXPECT_EQ(ClientSettings::GetLastRelayVersion().begin, first.begin) << "an unchanged text keeps its buffer";
}

TEST_F(ClientStateTest, TheFullReportMarkerIsAFileInTheGlobalFolder) {
  // The marker is a file inside __Global, so the folder has to be there before the setter can
  // create it.
  StorageLocations::EnsureClientFolders();
  const std::string marker = DataFolder() + "/__Global/__fullReportNeeded";
  EXPECT_FALSE(ClientSettings::IsFullReportNeeded());
  ClientSettings::SetFullReportNeeded(true);
  EXPECT_TRUE(Exists(marker));
  EXPECT_TRUE(ClientSettings::IsFullReportNeeded());
  ClientSettings::SetFullReportNeeded(false);
  EXPECT_FALSE(Exists(marker));
  // Clearing a marker that is already gone must pass quietly; an exception here would fail the
  // test.
  ClientSettings::SetFullReportNeeded(false);
  EXPECT_EQ(ClientSettings::GetRevocationsPath().Text(), DataFolder() + "/__Global/__revocations");
}

TEST_F(ClientStateTest, InstallingTheActionMastheadRefusesEmptySources) {
  // The target's folder is made first, so that the outcomes below depend on the source file alone.
  std::filesystem::create_directories(GetActionMastheadLocation().Parent().Text());
  const std::string source = Root() + "/new.kvmh";
  // Three sources, three outcomes: a missing file throws, an empty one returns false, and one with
  // bytes returns true and is copied to the masthead's place.
  EXPECT_THROW(ClientSettings::InstallActionMasthead(FileLocation(source)), FileItemError);
  WriteFile(source, "");
  EXPECT_FALSE(ClientSettings::InstallActionMasthead(FileLocation(source)));
  WriteFile(source, "masthead bytes");
  EXPECT_TRUE(ClientSettings::InstallActionMasthead(FileLocation(source)));
  EXPECT_EQ(ReadFile(GetActionMastheadLocation().Text()), "masthead bytes");
}

// Runs as a process that cannot write the settings file: "<outcome> <count read back>".
TEST(ClientStateChild, DISABLED_SetRegCountOnAReadOnlyStore) {
  // The child is a new process and has to be pointed at the storage folder the parent prepared.
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  const std::uint32_t count = static_cast<std::uint32_t>(std::stoul(std::getenv("TVK_CORE_REGCOUNT")));
  std::string outcome = "returned";
  try {
    ClientSettings::SetRegCount(count);
  } catch (const GlobalOptionStoreError&) {
    outcome = "raised";
  }
  // The newline and the "@" put the outcome on a line of its own, which the parent can find among
  // the test runner's output.
  std::printf("\n@%s\n", outcome.c_str());
  // Leaves before the runner reports a result, with status 0 for either outcome, so the parent has
  // to judge by the printed line. std::exit still flushes it.
  std::exit(0);
}

TEST_F(ClientStateTest, ARegCountThatCannotBeWrittenIsCheckedAgainstTheStore) {
  // Root is not held back by file modes, so as root the child must run under another user or its
  // write would succeed.
  if (::geteuid() == 0 && !TestPeer::Available("setpriv")) GTEST_SKIP() << "setpriv is needed to drop root";
  // The file holds 5 in each case. A failed write of 5 is excused, because reading back finds 5; a
  // failed write of 6 is raised. With the stop option on, even the matching 5 is raised.
  struct Case {
    const char* name;
    const char* stopOnFlushError;
    std::uint32_t count;
    const char* outcome;
    const char* lastLine;
  } cases[] = {
      {"the store already holds the count", "0", 5, "returned",
       "Reading RegCount value from registry indicates value was updated properly."},
      {"the store holds another count", "0", 6, "raised",
       "Error is confirmed.  Reading RegCount value from registry indicates value was not updated."},
      {"stop on a flush error", "1", 5, "raised", "_TVKClient_Register_StopOnFlushError option set stop registration"},
  };
  for (const Case& c : cases) {
    UseClientSettings({{"_TVKClient_Register_StopOnFlushError", c.stopOnFlushError}});
    // Written while the file can still be changed; the modes are tightened further down.
    SetGlobalOption("RegCount", "5");
    RemoveLogs();
    // The child may run as another user and must still write its log, so each folder from the logs
    // up to the root of the test is opened. The walk ends once the path is shorter than the
    // root's.
    for (std::filesystem::path at = LogsFolder(); at.string().size() >= Root().size(); at = at.parent_path())
      ::chmod(at.c_str(), 0777);
    ::chmod(Root().c_str(), 0755);
    ::chmod(StorageFolder().c_str(), 0555);
    ::chmod(SettingsFilePath().c_str(), 0444);
    // An ordinary user is already bound by the modes and needs no prefix.
    const std::string prefix = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    const ChildResult child = RunChild("ClientStateChild.DISABLED_SetRegCountOnAReadOnlyStore",
                                       {"TVK_CORE_REGCOUNT=" + std::to_string(c.count)}, prefix);
    ::chmod(StorageFolder().c_str(), 0755);
    ::chmod(SettingsFilePath().c_str(), 0644);
    // The modes are put back before the first check, since the ASSERT below leaves the test on a
    // failure and would otherwise leave the folder read-only.
    EXPECT_NE(child.out.find(std::string("\n@") + c.outcome + "\n"), std::string::npos) << c.name << child.out << child.err;
    const std::vector<std::string> lines = LogEntries(TodaysLogPath());
    ASSERT_EQ(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[0], "Error writing RegCount to GlobalOptions.");
    EXPECT_EQ(lines[1], "Unable to flush RegCount to GlobalOptions");
    EXPECT_EQ(lines[2], c.lastLine) << c.name;
    EXPECT_EQ(GlobalOptionInFile("RegCount"), "5");
  }
}

// A file put back from an older copy takes neither number below the last one set in this life,
// and is given the number again; a higher number written by hand is taken, and a setter (a
// client reset's) is taken as it is.
TEST_F(ClientStateTest, ReportNumbersAreNotReadBackBelowTheLastOnesSetInThisLife) {
  // Besides writing the file, these calls set the marks, 7 and 6, that later reads are measured
  // against.
  ClientSettings::SetReportSequenceNumber(7);
  ClientSettings::SetLastFullReportSequenceNumber(6);
  RemoveLogs();
  SetGlobalOption("ReportSequenceNumber", "5");
  SetGlobalOption("LastFullReportSequenceNumber", "2");
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 7u);
  // The first read logged the older 5 and wrote 7 back, so this one finds 7 and logs nothing. That
  // is why two lines are expected below for three reads.
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 7u);
  EXPECT_EQ(ClientSettings::GetLastFullReportSequenceNumber(), 6u);
  const std::vector<std::string> lines = LogEntries(TodaysLogPath());
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "ReportSequenceNumber 5 in the settings file is older than 7, which the agent has reached: it "
                      "goes on from 7.");
  EXPECT_EQ(lines[1], "LastFullReportSequenceNumber 2 in the settings file is older than 6, which the agent has "
                      "reached: it goes on from 6.");
  EXPECT_EQ(GlobalOptionInFile("ReportSequenceNumber"), "7") << "the file tells the number again";
  EXPECT_EQ(GlobalOptionInFile("LastFullReportSequenceNumber"), "6");

  SetGlobalOption("ReportSequenceNumber", "9");
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 9u);
  // Going from 9 down to 1 works because the setter lowers the mark too; if it did not, the next
  // read would answer 9 again.
  ClientSettings::SetReportSequenceNumber(1);
  ClientSettings::SetLastFullReportSequenceNumber(1);
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 1u);
  EXPECT_EQ(ClientSettings::GetLastFullReportSequenceNumber(), 1u);
  EXPECT_EQ(GlobalOptionInFile("ReportSequenceNumber"), "1");
}

// The note a post leaves for a later start, written once per number, set back when numbering
// starts again; a note that cannot be written refuses the post with a line that says why.
TEST_F(ClientStateTest, AReportNumberIsNotedBeforeItsPost) {
  const std::string note = StorageFolder() + "/ReportSequenceNext";
  ClientSettings::SetReportSequenceNumber(1);
  // The note holds the number after the reserved one: reserving 7 writes 8.
  EXPECT_TRUE(ClientSettings::ReserveReportSequenceNumber(7));
  EXPECT_EQ(ReadFile(note), "8\n");
  EXPECT_TRUE(ClientSettings::ReserveReportSequenceNumber(7));
  // Reserving 3 would mean a note of 4, behind the 8 already there, so the file stays. Moving it
  // back would let a later start use numbers again.
  EXPECT_TRUE(ClientSettings::ReserveReportSequenceNumber(3));
  EXPECT_EQ(ReadFile(note), "8\n");
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 1u) << "a failed post keeps its number for this life";
  ClientSettings::SetReportSequenceNumber(1);
  EXPECT_EQ(ReadFile(note), "1\n");

  // A folder in its place is set aside and the note written.
  std::filesystem::remove(note);
  // Any earlier .bak goes first, so the folder found there below must come from this move.
  std::filesystem::remove_all(note + ".bak");
  std::filesystem::create_directory(note);
  EXPECT_TRUE(ClientSettings::ReserveReportSequenceNumber(1));
  EXPECT_EQ(ReadFile(note), "2\n");
  EXPECT_TRUE(std::filesystem::is_directory(note + ".bak"));
  // Numbering starts again, so reserving 1 below needs a new write and meets the blocked place.
  ClientSettings::SetReportSequenceNumber(1);

  // One that cannot be moved is told once: the number is held for this life and the reports go
  // on; once the place takes a write again, the note is written.
  StoredInventory::InstallLineWriter([](UText line) { LogMessage(line); });
  RemoveLogs();
  std::filesystem::remove(note);
  std::filesystem::create_directory(note);
  // A mount point cannot be renamed or removed while mounted; the system answers "busy", which is
  // the reason quoted in the log line.
  ASSERT_EQ(TestPeer::MountOverItself(note), "");
  EXPECT_TRUE(ClientSettings::ReserveReportSequenceNumber(1));
  // The second refusal is silent: two reservations, one line.
  EXPECT_TRUE(ClientSettings::ReserveReportSequenceNumber(2));
  const std::vector<std::string> lines = LogEntries(TodaysLogPath());
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], note + " cannot be written (Device or resource busy): the agent holds the next report number in "
                             "memory and goes on.");
  // Unmounted before the removal, which would fail with the same busy error.
  EXPECT_EQ(TestPeer::UnmountOverItself(note), "");
  std::filesystem::remove(note);
  EXPECT_TRUE(ClientSettings::ReserveReportSequenceNumber(3));
  EXPECT_EQ(ReadFile(note), "4\n");
  // The writer is installed for the whole process, so it is taken out again for the tests that
  // follow.
  StoredInventory::InstallLineWriter(nullptr);
  std::filesystem::remove(note);
  std::filesystem::remove_all(note + ".bak");
}

// Runs as a later start: the report number it reads first, after "@".
TEST(ClientStateChild, DISABLED_ReadTheReportNumber) {
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  // The first read in a fresh process is where the note is weighed against the file.
  std::printf("\n@%u\n", ClientSettings::GetReportSequenceNumber());
  std::exit(0);
}

TEST_F(ClientStateTest, AStartGoesOnAfterTheNotedReportNumber) {
  const std::string note = StorageFolder() + "/ReportSequenceNext";
  // The settings file says 5 in each case. A note of 12 wins, a note of 3 loses. A note may lead
  // by at most 1000: 5 + 1000 = 1005 is taken, 1006 is not. The 17-character note would parse as
  // 12, but its length already makes it damaged.
  struct Case {
    const char* name;
    const char* noted;  // null: no note
    unsigned expected;
    std::string said;  // "" for nothing
  } cases[] = {
      {"a note beyond the file", "12\n", 12,
       "ReportSequenceNumber 5 in the settings file is older than 12, which the agent has reached: it goes on from 12."},
      {"a note behind the file", "3\n", 5, ""},
      {"no note", nullptr, 5, ""},
      {"a damaged note", "12x\n", 5, " holds no report number: it is written again before the next report."},
      {"a note too long", "00000000000000012\n", 5, " holds no report number: it is written again before the next report."},
      // As far ahead as reports the file missed can take it, and further: damage, set aside.
      {"a note a thousand ahead", "1005\n", 1005,
       "ReportSequenceNumber 5 in the settings file is older than 1005, which the agent has reached: it goes on from "
       "1005."},
      {"a note further ahead", "1006\n", 5,
       " holds report number 1006, far ahead of ReportSequenceNumber 5 in the settings file: moved aside to "},
      {"a note at the largest number", "4294967295\n", 5,
       " holds report number 4294967295, far ahead of ReportSequenceNumber 5 in the settings file: moved aside to " +
           note + ".bak; the reports go on from 5."},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(note);
    std::filesystem::remove(note + ".bak");
    if (c.noted) WriteFile(note, c.noted);
    // Set in this process, where it goes to the file; the child has no number in memory to compare
    // with, just the file and the note.
    SetGlobalOption("ReportSequenceNumber", "5");
    RemoveLogs();
    const ChildResult child = RunChild("ClientStateChild.DISABLED_ReadTheReportNumber");
    EXPECT_NE(child.out.find("\n@" + std::to_string(c.expected) + "\n"), std::string::npos)
        << c.name << child.out << child.err;
    const std::vector<std::string> lines = LogEntries(TodaysLogPath());
    if (std::string(c.said).empty()) {
      EXPECT_TRUE(lines.empty()) << c.name << ::testing::PrintToString(lines);
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.name << ::testing::PrintToString(lines);
      // Searched for as a part of the line, because most of these texts leave out the path the
      // line starts with.
      EXPECT_NE(lines[0].find(c.said), std::string::npos) << c.name << lines[0];
    }
    // Only a note far ahead goes aside, as it was.
    const bool aside = std::string(c.said).find("far ahead") != std::string::npos;
    // A damaged or overlong note stays where it is, so a .bak in those cases is an error too.
    EXPECT_EQ(std::filesystem::exists(note + ".bak"), aside) << c.name;
    if (aside) EXPECT_EQ(ReadFile(note + ".bak"), c.noted) << c.name;
  }
  std::filesystem::remove(note);
  std::filesystem::remove(note + ".bak");
}
