// ProcessFacts: the one interface through which the agent learns about processes and the
// system's boot: a process's record (name, parents, owners, state), its executable's path,
// the list of process ids and the boot time. LinuxProcessFacts reads them from a /proc tree
// and a utmp file under a root folder, the real "/" or a fixture tree in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the system keeps about one process. Ids the source could not read stay -1.
struct ProcessRecord {
  std::int64_t pid = -1;
  std::int64_t parentPid = -1;
  std::int64_t processGroup = -1;
  std::int64_t session = -1;
  // Real and effective user and group ids, unsigned values widened.
  std::int64_t uid = -1;
  std::int64_t effectiveUid = -1;
  std::int64_t gid = -1;
  std::int64_t effectiveGid = -1;
  // The executable's base name as the kernel keeps it (it may be cut short).
  std::string name;
  // The one-letter scheduler state ('R', 'S', 'Z', ...), 0 when unknown.
  char state = 0;
  std::int64_t threadCount = 0;
  // Clock ticks since boot at which the process started; see TicksPerSecond.
  std::uint64_t startTicks = 0;
  std::uint64_t userTicks = 0;
  std::uint64_t systemTicks = 0;
  std::uint64_t virtualBytes = 0;
  std::uint64_t residentBytes = 0;
  // The zone the process runs in; a Linux system has the global zone alone.
  std::int64_t zoneId = 0;
};

// How reading a process's argument or environment strings ended.
enum class ProcessStringsResult { Read, NoSuchProcess, NotPermitted, ReadError, TooLarge };

// The most argument or environment text (over all strings) a process's strings are read to.
inline constexpr std::size_t ProcessStringsLimit = 262144;

// One login-accounting record, its texts as the system holds them (local 8-bit encoding).
struct LoginRecord {
  std::int16_t type = 0;
  std::int64_t pid = 0;
  std::string user;
  std::string line;
  std::string host;
  // The record id (the inittab id or the terminal's suffix), up to four bytes.
  std::string id;
  // Seconds since 1970.
  std::int64_t time = 0;
};

class ProcessFacts {
 public:
  virtual ~ProcessFacts() = default;
  // False when the process does not exist or its record cannot be read whole.
  virtual bool ReadProcess(std::int64_t pid, ProcessRecord& record) const = 0;
  // The absolute path of the process's executable; false, `path` untouched, when unknown.
  virtual bool ReadExecutablePath(std::int64_t pid, std::string& path) const = 0;
  // The ids of the processes now listed, in ascending order. FileIOError, naming the listing
  // folder, when the listing cannot be opened or read.
  virtual std::vector<std::int64_t> ProcessIds() const = 0;
  // Whether the process is still listed, even when its record cannot be read.
  virtual bool ProcessExists(std::int64_t pid) const {
    ProcessRecord record;
    return ReadProcess(pid, record);
  }
  // Seconds since 1970 at which the system booted; 0 when no source tells.
  virtual std::int64_t BootTime() const = 0;
  virtual std::uint64_t TicksPerSecond() const = 0;
  // The command-line arguments, or the environment entries ("NAME=value" as the process
  // keeps them), in order; `strings` is replaced only when the result is Read.
  virtual ProcessStringsResult ReadArguments(std::int64_t pid, std::vector<std::string>& strings) const = 0;
  virtual ProcessStringsResult ReadEnvironment(std::int64_t pid, std::vector<std::string>& strings) const = 0;
  // The login-accounting records in file order; none when there is no such file.
  virtual std::vector<LoginRecord> LoginRecords() const = 0;
};

class LinuxProcessFacts : public ProcessFacts {
 public:
  // `root` stands in for "/" (no trailing "/"); empty is the real root, whose utmp file is
  // mapped under TVK_ROOT like every fixed path.
  explicit LinuxProcessFacts(std::string root = {});

  bool ReadProcess(std::int64_t pid, ProcessRecord& record) const override;
  bool ReadExecutablePath(std::int64_t pid, std::string& path) const override;
  std::vector<std::int64_t> ProcessIds() const override;
  // Its folder in /proc exists.
  bool ProcessExists(std::int64_t pid) const override;
  // The utmp boot record; else the earliest earlier record; else /proc/stat's btime.
  std::int64_t BootTime() const override;
  std::uint64_t TicksPerSecond() const override;
  // /proc/<pid>/cmdline and environ, NUL-separated.
  ProcessStringsResult ReadArguments(std::int64_t pid, std::vector<std::string>& strings) const override;
  ProcessStringsResult ReadEnvironment(std::int64_t pid, std::vector<std::string>& strings) const override;
  // The utmp file; a run-level record gets the line "run-level X" for its level X.
  std::vector<LoginRecord> LoginRecords() const override;

  const std::string& Root() const { return root_; }

 private:
  std::string ProcPath(std::int64_t pid, const char* leaf) const;
  std::string UtmpPath() const;

  std::string root_;
};

// The facts of the running system, read from the real root.
const ProcessFacts& SystemProcessFacts();
