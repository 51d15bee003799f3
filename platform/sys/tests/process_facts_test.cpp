// Process facts read from the running system (this test process and a child it starts) and
// from fixture trees: the record, the executable path, the process list and the boot time.
#include "platform/sys/process_facts.h"

#include "platform/files/file_error.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The fixture tree is only read; tests that need to write use a TemporaryRoot.
const std::string kTree = std::string(TVK_TEST_DATA_DIR) + "/tree";

// A scratch folder that stands in for "/", with its own random name so that tests do not meet. It
// makes /var/run and /proc up front because Write creates no parent folders.
class TemporaryRoot {
 public:
  TemporaryRoot() {
    // mkdtemp replaces the X's in place, so the name has to be a writable array and not a literal.
    char name[] = "/tmp/tvk_sys_XXXXXX";
    path_ = mkdtemp(name) ? name : "";
    std::filesystem::create_directories(path_ + "/var/run");
    std::filesystem::create_directories(path_ + "/proc");
  }
  ~TemporaryRoot() {
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is closed at the end of this statement, so the bytes can be read as
    // soon as Write returns.
    std::ofstream(path_ + name, std::ios::binary) << bytes;
  }
  // Writes the records in the given order as raw utmp structures, the layout of the system's own
  // file. An empty list still makes a file, of zero bytes, which is a different case from no file.
  void WriteUtmp(const std::vector<std::pair<short, std::int32_t>>& records) const {
    std::string bytes;
    for (auto [type, seconds] : records) {
      struct utmp record = {};
      record.ut_type = type;
      record.ut_tv.tv_sec = seconds;
      bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    Write(_PATH_UTMP, bytes);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A child that waits in a known program until it is killed.
class SleepingChild {
 public:
  SleepingChild() {
    // The 60 seconds given to sleep bound the child's life should the destructor never run. If the
    // exec fails, _exit leaves without running the exit handlers and stream flushes inherited from
    // the test.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~SleepingChild() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

}  // namespace

TEST(ProcessFacts, OwnProcessRecordMatchesTheSystemCalls) {
  ProcessRecord record;
  ASSERT_TRUE(SystemProcessFacts().ReadProcess(::getpid(), record));
  EXPECT_EQ(record.pid, ::getpid());
  EXPECT_EQ(record.parentPid, ::getppid());
  EXPECT_EQ(record.uid, ::getuid());
  EXPECT_EQ(record.effectiveUid, ::geteuid());
  EXPECT_EQ(record.gid, ::getgid());
  EXPECT_EQ(record.effectiveGid, ::getegid());
  EXPECT_EQ(record.processGroup, ::getpgrp());
  // A process that reads its own record is running at that moment.
  EXPECT_EQ(record.state, 'R');
  EXPECT_GE(record.threadCount, 1);
  EXPECT_GT(record.residentBytes, 0u);

  std::string path;
  ASSERT_TRUE(SystemProcessFacts().ReadExecutablePath(::getpid(), path));
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
}

TEST(ProcessFacts, ChildProcessIsSeenWithItsProgram) {
  SleepingChild child;
  ASSERT_GT(child.Pid(), 0);
  std::string path;
  // Until the child has executed, its record still names this program.
  for (int i = 0; i < 2000; ++i) {
    // Up to 2000 tries a millisecond apart give the child about two seconds. The loop can also end
    // without a match, so the path is checked again after it.
    if (SystemProcessFacts().ReadExecutablePath(child.Pid(), path) &&
        path == std::filesystem::canonical("/bin/sleep").string())
      break;
    ::usleep(1000);
  }
  EXPECT_EQ(path, std::filesystem::canonical("/bin/sleep").string());
  ProcessRecord record;
  ASSERT_TRUE(SystemProcessFacts().ReadProcess(child.Pid(), record));
  EXPECT_EQ(record.name, "sleep");
  EXPECT_EQ(record.parentPid, ::getpid());
  EXPECT_EQ(record.uid, ::getuid());

  std::vector<std::int64_t> ids = SystemProcessFacts().ProcessIds();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), child.Pid()), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), ::getpid()), ids.end());
}

TEST(ProcessFacts, MissingProcessGivesNothing) {
  // Past the kernel's largest process id.
  const std::int64_t missing = 1LL << 23;
  ProcessRecord record;
  // The preset values show that a failed read leaves the caller's record and path as they were.
  record.name = "kept";
  std::string path = "kept";
  EXPECT_FALSE(SystemProcessFacts().ReadProcess(missing, record));
  EXPECT_FALSE(SystemProcessFacts().ReadExecutablePath(missing, path));
  EXPECT_FALSE(SystemProcessFacts().ReadProcess(-1, record));
  EXPECT_EQ(record.name, "kept");
  EXPECT_EQ(path, "kept");
}

TEST(ProcessFacts, FixtureRecordsAreParsedFieldByField) {
  // The trailing slash shows that a root may be given with one.
  LinuxProcessFacts facts(kTree + "/");
  ProcessRecord record;
  ASSERT_TRUE(facts.ReadProcess(4242, record));
  EXPECT_EQ(record.name, "tvkagent");
  EXPECT_EQ(record.pid, 4242);
  EXPECT_EQ(record.parentPid, 1);
  EXPECT_EQ(record.session, 4242);
  EXPECT_EQ(record.state, 'S');
  EXPECT_EQ(record.uid, 0);
  // Ids are unsigned: the largest ones stay positive.
  EXPECT_EQ(record.effectiveUid, 4294967294LL);
  EXPECT_EQ(record.gid, 3);
  EXPECT_EQ(record.effectiveGid, 5);
  EXPECT_EQ(record.userTicks, 25u);
  EXPECT_EQ(record.systemTicks, 13u);
  EXPECT_EQ(record.threadCount, 3);
  EXPECT_EQ(record.startTicks, 9876u);
  EXPECT_EQ(record.virtualBytes, 123456789u);
  // The resident size is recorded in pages and reported in bytes: with pages of 4096 bytes, 321
  // become 1314816.
  EXPECT_EQ(record.residentBytes, 321u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));

  // A name with blanks and parentheses ends at the last ")".
  ASSERT_TRUE(facts.ReadProcess(77, record));
  // Ending the name at the first ")" would give "odd " and shift every field after it.
  EXPECT_EQ(record.name, "odd ) (name");
  EXPECT_EQ(record.state, 'R');
  EXPECT_EQ(record.parentPid, 4242);
  EXPECT_EQ(record.effectiveUid, 1001);

  // A record cut short is no record.
  EXPECT_FALSE(facts.ReadProcess(13, record));
  // The name is still that of process 77, so the failed read of 13 changed nothing.
  EXPECT_EQ(record.name, "odd ) (name");

  std::string path;
  EXPECT_TRUE(facts.ReadExecutablePath(4242, path));
  EXPECT_EQ(path, "/opt/fixture/bin/tvkagent");
  // Only absolute paths count.
  EXPECT_FALSE(facts.ReadExecutablePath(77, path));
  EXPECT_FALSE(facts.ReadExecutablePath(13, path));

  // Process 13 is listed although its record cannot be read, so a listed id does not promise a
  // record. The order is numeric; as text, 4242 would come before 77.
  EXPECT_EQ(facts.ProcessIds(), (std::vector<std::int64_t>{13, 77, 4242}));
}

// A listing that cannot be opened is a file error naming the folder, not a system without
// A program whose file was replaced while it runs keeps the path it was started from: the
// kernel's " (deleted)" mark is dropped, unless a file of the marked name is there.
TEST(ProcessFacts, AReplacedProgramKeepsItsPath) {
  TemporaryRoot root;
  // At most one mark is dropped, so "two (deleted) (deleted)" keeps its first, and "/ (deleted)"
  // stays whole.
  const struct {
    const char* target;
    bool markedFileExists;
    const char* expected;
  } cases[] = {
      {"/opt/app/bin/app (deleted)", false, "/opt/app/bin/app"},
      {"/opt/app/bin/odd (deleted)", true, "/opt/app/bin/odd (deleted)"},
      {"/opt/app/bin/two (deleted) (deleted)", false, "/opt/app/bin/two (deleted)"},
      {"/ (deleted)", false, "/ (deleted)"},
      {"/opt/app/bin/plain", false, "/opt/app/bin/plain"},
  };
  // The ids are just folder names in the scratch tree, a new one for each case; no such process
  // has to run.
  std::int64_t pid = 500;
  std::filesystem::create_directories(root.Path() + "/opt/app/bin");
  for (const auto& c : cases) {
    std::filesystem::create_directories(root.Path() + "/proc/" + std::to_string(pid));
    // Most of these targets do not exist, so the path has to come from the link's text and not
    // from resolving it.
    std::filesystem::create_symlink(c.target, root.Path() + "/proc/" + std::to_string(pid) + "/exe");
    // The marked file is made under the scratch root, so the reader has to look for it there and
    // not at the bare target path.
    if (c.markedFileExists) root.Write(c.target, "x");
    std::string path;
    EXPECT_TRUE(LinuxProcessFacts(root.Path()).ReadExecutablePath(pid, path)) << c.target;
    EXPECT_EQ(path, c.expected) << c.target;
    ++pid;
  }

  // The system's own processes: a copy of sleep replaced by another file under its name.
  const std::string program = root.Path() + "/opt/app/bin/sleeper";
  std::filesystem::copy_file("/bin/sleep", program);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), "sleeper", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string path;
  for (int i = 0; i < 2000 && path != program; ++i) {
    // Clearing the path after a failed read keeps an earlier answer from being compared.
    if (!SystemProcessFacts().ReadExecutablePath(child, path)) path.clear();
    ::usleep(1000);
  }
  EXPECT_EQ(path, program);
  // The new file is written under another name and then renamed over the program, since Linux
  // refuses to write into a file being executed. The child goes on with the old file, which no
  // longer has a name, and that brings the kernel's mark.
  std::filesystem::copy_file("/bin/sleep", program + ".new");
  std::filesystem::rename(program + ".new", program);
  EXPECT_TRUE(SystemProcessFacts().ReadExecutablePath(child, path));
  EXPECT_EQ(path, program);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// processes.
TEST(ProcessFacts, AListingThatCannotBeOpenedIsAFileErrorNamingIt) {
  TemporaryRoot missing;
  // The constructor made this folder, so it has to go to give the missing case; below, a plain
  // file takes its place for the other.
  std::filesystem::remove(missing.Path() + "/proc");
  TemporaryRoot notAFolder;
  std::filesystem::remove(notAFolder.Path() + "/proc");
  notAFolder.Write("/proc", "not a folder");
  for (const TemporaryRoot* root : {&missing, &notAFolder}) {
    try {
      LinuxProcessFacts(root->Path()).ProcessIds();
      ADD_FAILURE() << root->Path() << ": no error";
    } catch (const FileIOError& error) {
      // The quoted type is the mangled class name, in which 11 is the length of "FileIOError".
      EXPECT_EQ(std::string(error.what()), "File error \"11FileIOError\" on \"" + root->Path() + "/proc\"");
    }
  }
  // A folder that opens but holds no processes is a valid, empty answer.
  TemporaryRoot empty;
  EXPECT_TRUE(LinuxProcessFacts(empty.Path()).ProcessIds().empty());
}

TEST(ProcessFacts, BootTimeComesFromUtmpThenFromProcStat) {
  const std::int32_t now = static_cast<std::int32_t>(std::time(nullptr));
  // A boot record wins even over an earlier login: 5000, not 1000. Without one the earliest usable
  // time counts, 2000 of 3000 and 2000, with the record at 0 passed over. Times still to come are
  // ignored, which leaves btime from /proc/stat.
  struct Case {
    const char* what;
    std::vector<std::pair<short, std::int32_t>> records;
    std::int64_t expected;
  } cases[] = {
      {"boot record", {{USER_PROCESS, 1000}, {BOOT_TIME, 5000}, {USER_PROCESS, 2000}}, 5000},
      {"earliest earlier record", {{USER_PROCESS, 3000}, {INIT_PROCESS, 0}, {USER_PROCESS, 2000}}, 2000},
      {"records only in the future", {{USER_PROCESS, now + 100000}}, 1700000000},
      {"no records", {}, 1700000000},
  };
  for (const Case& c : cases) {
    TemporaryRoot root;
    root.WriteUtmp(c.records);
    root.Write("/proc/stat", "cpu 1 2 3\nbtime 1700000000\n");
    EXPECT_EQ(LinuxProcessFacts(root.Path()).BootTime(), c.expected) << c.what;
  }
  TemporaryRoot bare;
  // With neither source present the boot time is 0.
  EXPECT_EQ(LinuxProcessFacts(bare.Path()).BootTime(), 0);
  EXPECT_EQ(LinuxProcessFacts(kTree).BootTime(), 1700000000);
}

// The real root's login records follow TVK_ROOT like every fixed path; /proc stays the kernel's.
TEST(ProcessFacts, TheRealRootsLoginRecordsFollowTheRootInUse) {
  TemporaryRoot root;
  root.WriteUtmp({{BOOT_TIME, 5000}, {USER_PROCESS, 6000}});
  const char* saved = std::getenv("TVK_ROOT");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string before = saved ? saved : "";
  ::setenv("TVK_ROOT", root.Path().c_str(), 1);
  const LinuxProcessFacts facts;
  const std::vector<LoginRecord> records = facts.LoginRecords();
  const std::int64_t boot = facts.BootTime();
  // The scratch root's /proc is empty, so finding this process proves that the kernel's /proc was
  // read. All readings are taken before the variable is restored, and the assertions follow, so a
  // failing one cannot leave it changed for later tests.
  const bool ownProcessSeen = facts.ProcessExists(::getpid());
  if (saved) {
    ::setenv("TVK_ROOT", before.c_str(), 1);
  } else {
    ::unsetenv("TVK_ROOT");
  }
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].type, USER_PROCESS);
  EXPECT_EQ(records[1].time, 6000);
  EXPECT_EQ(boot, 5000);
  EXPECT_TRUE(ownProcessSeen);
}

TEST(ProcessFacts, SystemBootTimeAgreesWithUptime) {
  std::ifstream uptime("/proc/uptime");
  double seconds = 0;
  ASSERT_TRUE(uptime >> seconds);
  const double booted = static_cast<double>(std::time(nullptr)) - seconds;
  const std::int64_t boot = SystemProcessFacts().BootTime();
  // The tolerance covers rounding to whole seconds and the time between the two readings.
  EXPECT_NEAR(static_cast<double>(boot), booted, 5.0);
}
