// The summary driven over a fixture /proc tree whose processes link to real executables, on
// a clock the test moves; the statistics files are read back with python's struct module.
#include "inspectors/misc/app_usage_summary.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "inspectors/misc/tests/app_usage_test_support.h"

namespace {

constexpr std::int64_t kSecond = 1000000;

class SummaryTest : public ::testing::Test {
 protected:
  // An executable of `bytes` bytes in the test's bin folder.
  std::string Executable(const std::string& name, std::size_t bytes = 100) {
    const std::string path = temp.At("bin/" + name);
    WriteBytes(path, std::string(bytes, 'x'));
    return path;
  }

  AppUsageSummary& Make(const UsageSettings& settings,
                        ProgramIdentification identification = ProgramIdentification::ExecutablePath) {
    WriteUsageSettings(settings);
    summary = std::make_unique<AppUsageSummary>();
    summary->SetProcessSource(facts, identification);
    summary->SetClock(clock);
    summary->SetObserver(&observer);
    summary->Initialize(usage);
    return *summary;
  }

  void Reinitialize(const UsageSettings& settings) {
    WriteUsageSettings(settings);
    summary->Initialize(usage);
  }

  bool RefreshAfter(std::int64_t microseconds) {
    clock.Advance(microseconds);
    return summary->Refresh(budget);
  }

  std::string StatFile(const std::string& name) { return temp.At("UsageData/" + name + ".stat"); }
  std::string Records(const std::string& name) { return PythonRecords(StatFile(name)); }
  // "run first last seen duration size version path", times counted in seconds from `base`.
  std::string Line(std::uint32_t runs, std::int64_t first, std::int64_t last, std::int64_t seen,
                   std::int64_t durationSeconds, std::int64_t size, const std::string& path = "-") {
    auto at = [&](std::int64_t s) { return std::to_string(base + s * kSecond); };
    return std::to_string(runs) + " " + at(first) + " " + at(last) + " " + at(seen) + " " +
           std::to_string(durationSeconds * kSecond) + " " + std::to_string(size) + "  " + path + "\n";
  }

  TemporaryFolder temp;
  ProcTree proc{temp.At("root")};
  LinuxProcessFacts facts{temp.At("root")};
  TestClock clock;
  const std::int64_t base = clock.now;
  CountingBudget budget;
  RecordingObserver observer;
  FileLocation usage{temp.At("UsageData")};
  std::unique_ptr<AppUsageSummary> summary;
};

TEST_F(SummaryTest, StartAndStopAreOneRunSavedAtBoth) {
  const std::string app = Executable("app", 321);
  Make(UsageSettings("+:app:"));
  EXPECT_FALSE(RefreshAfter(0));
  EXPECT_FALSE(FileExists(StatFile("app")));

  proc.Start(100, app);
  EXPECT_TRUE(RefreshAfter(10 * kSecond));
  EXPECT_EQ(Records("app"), Line(1, 10, 10, 10, 0, 321));
  const std::string savedAtStart = ReadBytes(StatFile("app"));
  EXPECT_FALSE(RefreshAfter(5 * kSecond));
  EXPECT_EQ(ReadBytes(StatFile("app")), savedAtStart) << "running time is saved only after ten minutes";

  proc.Stop(100);
  EXPECT_TRUE(RefreshAfter(5 * kSecond));
  EXPECT_EQ(Records("app"), Line(1, 10, 10, 15, 5, 321));
  EXPECT_EQ(observer.events, (std::vector<std::string>{"start 0 " + app, "stop 1 " + app}));
  EXPECT_EQ(observer.refreshes, 4);
  EXPECT_EQ(budget.checks, 2) << "one check per process noted";
  ASSERT_EQ(summary->RecordCount(), 1u);
  EXPECT_EQ(summary->EntryAt(0)->name, "app");
  EXPECT_EQ(summary->EntryAt(1), nullptr);
  EXPECT_EQ(summary->FirstRefreshTime(), base);
  EXPECT_EQ(summary->LastRefreshTime(), base + 20 * kSecond);
}

TEST_F(SummaryTest, SecondInstanceIsNoNewRunButIsReported) {
  const std::string app = Executable("app");
  Make(UsageSettings("-"));
  proc.Start(100, app);
  proc.Start(101, app);
  EXPECT_TRUE(RefreshAfter(kSecond));
  const std::uint32_t changes = summary->ChangeCounter();
  proc.Stop(101);
  EXPECT_TRUE(RefreshAfter(kSecond));
  proc.Start(102, app);
  EXPECT_TRUE(RefreshAfter(kSecond));
  EXPECT_EQ(summary->ChangeCounter(), changes + 2);
  EXPECT_FALSE(RefreshAfter(kSecond));
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"start 0 " + app, "start 1 " + app, "stop 2 " + app, "start 1 " + app}));
  EXPECT_EQ(Records("app"), Line(1, 1, 1, 1, 0, 100));
}

TEST_F(SummaryTest, RunningTimeIsSavedOnceItPassesTenMinutes) {
  const std::string app = Executable("app");
  Make(UsageSettings("+:app:"));
  proc.Start(100, app);
  RefreshAfter(0);
  for (int minute = 1; minute <= 10; ++minute) RefreshAfter(60 * kSecond);
  EXPECT_EQ(Records("app"), Line(1, 0, 0, 0, 0, 100)) << "ten minutes exactly is not more than ten";
  RefreshAfter(60 * kSecond);
  EXPECT_EQ(Records("app"), Line(1, 0, 0, 660, 660, 100));
  RefreshAfter(60 * kSecond);
  EXPECT_EQ(Records("app"), Line(1, 0, 0, 660, 660, 100)) << "the count starts again after a save";
}

// A clock set back between two refreshes counts no running time for that interval, rather
// than taking time away from what was counted before.
TEST_F(SummaryTest, AClockSetBackCountsNoNegativeTime) {
  const std::string app = Executable("app");
  Make(UsageSettings("+:app:"));
  proc.Start(100, app);
  RefreshAfter(0);
  RefreshAfter(10 * kSecond);
  RefreshAfter(-6 * kSecond);
  proc.Stop(100);
  RefreshAfter(kSecond);
  EXPECT_EQ(Records("app"), Line(1, 0, 0, 4, 10, 100));
}

TEST_F(SummaryTest, SaveWithNothingToWriteLeavesNoEmptyFile) {
  const std::string app = Executable("app");
  Make(UsageSettings("+:app:"));
  proc.Start(100, app);
  RefreshAfter(0);
  for (int minute = 1; minute <= 11; ++minute) RefreshAfter(60 * kSecond);
  std::filesystem::remove(StatFile("app"));
  // Stopped right after the ten-minute save: nothing is left to save, and no file appears.
  proc.Stop(100);
  EXPECT_TRUE(RefreshAfter(kSecond));
  EXPECT_FALSE(FileExists(StatFile("app")));
  proc.Start(101, app);
  EXPECT_NO_THROW(RefreshAfter(kSecond));
  EXPECT_EQ(Records("app"), Line(1, 662, 662, 662, 0, 100));
}

TEST_F(SummaryTest, InvalidFileFailsTheRefreshAndTheDataWaits) {
  const std::string app = Executable("app");
  Make(UsageSettings("+:app:"));
  WriteBytes(StatFile("app"), std::string(39, 'x'));
  proc.Start(100, app);
  EXPECT_THROW(RefreshAfter(0), InvalidStatFile);
  EXPECT_EQ(summary->EntryAt(0)->runCount, 1u);
  std::filesystem::remove(StatFile("app"));
  proc.Stop(100);
  RefreshAfter(kSecond);
  EXPECT_EQ(Records("app"), Line(1, 0, 0, 0, 0, 100));
}

TEST_F(SummaryTest, ReplacedExecutableStartsANewRecord) {
  const std::string app = Executable("app", 100);
  Make(UsageSettings("+:app:"));
  proc.Start(100, app);
  RefreshAfter(0);
  proc.Stop(100);
  RefreshAfter(kSecond);
  Executable("app", 200);
  proc.Start(101, app);
  RefreshAfter(kSecond);
  EXPECT_EQ(Records("app"), Line(1, 0, 0, 0, 0, 100) + Line(1, 2, 2, 2, 0, 200));
  EXPECT_EQ(summary->EntryAt(0)->identity.size, 200);
}

// Two executables of one application share a record: the one listed later, which stopped
// first, does not take the record's last start and last seen times back to its own.
TEST_F(SummaryTest, EntriesOfOneRecordKeepTheLaterTimes) {
  const std::string first = Executable("a/app"), second = Executable("b/app");
  Make(UsageSettings("+:app:"));
  proc.Start(100, first);
  RefreshAfter(0);
  proc.Start(101, second);
  RefreshAfter(kSecond);
  proc.Stop(101);
  RefreshAfter(kSecond);
  RefreshAfter(kSecond);
  proc.Stop(100);
  RefreshAfter(kSecond);
  EXPECT_EQ(Records("app"), Line(1, 0, 1, 3, 3, 100));
}

TEST_F(SummaryTest, PathModeKeepsRecordsPerPathUntilTurnedOff) {
  const std::string first = Executable("a/app"), second = Executable("b/app");
  Make(UsageSettings("+:app:"));
  proc.Start(100, first);
  proc.Start(101, second);
  RefreshAfter(0);
  EXPECT_EQ(Records("app"), Line(1, 0, 0, 0, 0, 100)) << "one program in two places, without path mode";

  std::filesystem::remove(StatFile("app"));
  summary.reset();
  Make(UsageSettings("+:app:").PathMode());
  RefreshAfter(kSecond);
  EXPECT_EQ(Records("app"), Line(1, 1, 1, 1, 0, 100, first) + Line(1, 1, 1, 1, 0, 100, second));

  Reinitialize(UsageSettings("+:app:"));
  EXPECT_FALSE(summary->PathMode());
  EXPECT_EQ(Records("app"), "2 " + std::to_string(base + kSecond) + " " + std::to_string(base + kSecond) + " " +
                                std::to_string(base + kSecond) + " 0 100  -\n");
}

TEST_F(SummaryTest, WithTheSummaryOffOnlyTheObserverAndCountersFollow) {
  const std::string app = Executable("app");
  WriteBytes(temp.At("UsageData/old.stat"), std::string(39, 'x'));
  Make(UsageSettings("-").AppUsage().Summary(""));
  EXPECT_TRUE(summary->AppUsageEnabled());
  EXPECT_FALSE(summary->SummaryEnabled());
  proc.Start(100, app);
  EXPECT_TRUE(RefreshAfter(kSecond));
  proc.Stop(100);
  EXPECT_TRUE(RefreshAfter(kSecond));
  EXPECT_EQ(observer.events.size(), 2u);
  EXPECT_EQ(summary->ChangeCounter(), 3u);
  EXPECT_EQ(summary->EntryAt(0)->runCount, 0u);
  EXPECT_EQ(FolderNames(temp.At("UsageData")), std::vector<std::string>{"old.stat"});
  // "0" and other texts are off too; only a leading "1" is on.
  Reinitialize(UsageSettings("-").Summary("0"));
  EXPECT_FALSE(summary->SummaryEnabled());
  Reinitialize(UsageSettings("-").Summary("1yes"));
  EXPECT_TRUE(summary->SummaryEnabled());
}

TEST_F(SummaryTest, OneApplicationWithOrWithoutExtensionKeepsAFileEach) {
  Make(UsageSettings("+:app:"));
  std::int64_t pid = 100;
  for (const char* name : {"app", "app.bin", "app.exe", "apps"}) proc.Start(pid++, Executable(name));
  RefreshAfter(0);
  EXPECT_EQ(FolderNames(temp.At("UsageData")), (std::vector<std::string>{"app.bin.stat", "app.exe.stat", "app.stat"}));
  WriteBytes(StatFile("other"), ReadBytes(StatFile("app")));
  // A changed list prunes the files of applications it no longer includes.
  Reinitialize(UsageSettings("+:app:other:"));
  EXPECT_EQ(FolderNames(temp.At("UsageData")).size(), 4u);
  Reinitialize(UsageSettings("+:other:"));
  EXPECT_EQ(FolderNames(temp.At("UsageData")), std::vector<std::string>{"other.stat"});
}

TEST_F(SummaryTest, TrackingThatBeginsWhileRunningCountsOneRunNow) {
  const std::string app = Executable("app");
  Make(UsageSettings("+:other:"));
  proc.Start(100, app);
  RefreshAfter(0);
  EXPECT_FALSE(FileExists(StatFile("app")));
  clock.Advance(7 * kSecond);
  Reinitialize(UsageSettings("+:app:"));
  EXPECT_EQ(Records("app"), Line(1, 7, 7, 7, 0, 100));
}

TEST_F(SummaryTest, BindingAnObserverRecountsRunningPrograms) {
  const std::string app = Executable("app");
  Make(UsageSettings("+:app:"));
  summary->SetObserver(nullptr);
  proc.Start(100, app);
  RefreshAfter(0);
  RecordingObserver late;
  summary->SetObserver(&late);
  RefreshAfter(kSecond);
  EXPECT_EQ(late.events, std::vector<std::string>{"start 0 " + app});
  EXPECT_EQ(Records("app"), Line(2, 0, 1, 1, 0, 100));
}

TEST_F(SummaryTest, WithoutRecordingNoFileIsWrittenUpgradedOrPruned) {
  const std::string app = Executable("app");
  WriteBytes(temp.At("UsageData/three.stat"), std::string(40, '\0'));
  WriteBytes(temp.At("UsageData/bad.stat"), std::string(39, 'x'));
  WriteUsageSettings(UsageSettings("+:app:"));
  AppUsageSummary tool;
  tool.SetRecording(false);
  tool.SetProcessSource(facts, ProgramIdentification::ExecutablePath);
  tool.SetClock(clock);
  tool.Initialize(usage);
  proc.Start(100, app);
  tool.Refresh(budget);
  proc.Stop(100);
  tool.Refresh(budget);
  EXPECT_EQ(FolderNames(temp.At("UsageData")), (std::vector<std::string>{"bad.stat", "three.stat"}));
  EXPECT_EQ(tool.EntryAt(0)->runCount, 1u) << "the tool keeps what it saw";
}

TEST_F(SummaryTest, ProgramsNamedByTheirStatusRecord) {
  Make(UsageSettings("+:sleeper:"), ProgramIdentification::ProcessName);
  proc.Start(100, Executable("sleeper"));
  RefreshAfter(0);
  ASSERT_EQ(summary->RecordCount(), 1u);
  EXPECT_EQ(summary->EntryAt(0)->path, "sleeper");
  EXPECT_EQ(summary->EntryAt(0)->state, 2u) << "no executable file by that name here";
}

TEST_F(SummaryTest, UnreadableOrForeignProgramsAreSkipped) {
  Make(UsageSettings("-"));
  proc.Start(100, Executable("app"));
  // A name this process's C locale cannot read, a process without its links, and an entry
  // that is no process: each is passed over, and the refresh goes on.
  proc.Start(101, Executable("b\xff\xfe"));
  std::filesystem::create_directories(proc.Root() + "/proc/102");
  WriteBytes(proc.Root() + "/proc/103", "");
  EXPECT_NO_THROW(RefreshAfter(0));
  EXPECT_EQ(summary->RecordCount(), 1u);
  EXPECT_EQ(summary->EntryAt(0)->name, "app");
}

// A real program, found through the system's own /proc.
TEST(AppUsageSummaryLive, SeesACopiedProgramStartAndStop) {
  TemporaryFolder temp;
  const std::string program = temp.At("myapp");
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  WriteUsageSettings(UsageSettings("+:myapp:"));
  AppUsageSummary summary;
  summary.Initialize(FileLocation(temp.At("UsageData")));
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), "myapp", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  CpuBudget budget;
  bool seen = false;
  for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
    summary.Refresh(budget);
    for (std::uint32_t i = 0; i < summary.RecordCount(); ++i)
      seen = seen || (summary.EntryAt(i)->path == program && summary.EntryAt(i)->previousRunningCount == 1);
    if (!seen) ::usleep(20000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(seen);
  summary.Refresh(budget);
  const std::string records = PythonRecords(temp.At("UsageData/myapp.stat"));
  EXPECT_EQ(records.substr(0, 2), "1 ") << records;
  EXPECT_NE(records.find(" " + std::to_string(std::filesystem::file_size("/bin/sleep")) + " "), std::string::npos)
      << records;
}

}  // namespace
