// Process facts on Linux: /proc/<pid>/stat, status and exe, the utmp file and /proc/stat,
// each under the root folder the facts were made with.
#include "platform/sys/process_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/files/computer_files.h"
#include "platform/files/file_error.h"
#include "platform/files/file_location.h"
#include "platform/sys/small_file.h"
#include "platform/system_paths.h"

namespace {

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty();
}

// The blank-separated fields of `text`.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

// The fields of the first line of `text` that begins with `key`, the key itself excluded.
std::vector<std::string_view> KeyedLine(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.substr(0, key.size()) == key) return Fields(line.substr(key.size()));
    at = end + 1;
  }
  return {};
}

// The /proc/<pid>/stat record: "pid (name) state ppid ...". The name may hold blanks and
// parentheses, so it ends at the last ")".
bool ParseStat(std::string_view text, ProcessRecord& record) {
  std::size_t open = text.find('(');
  std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
  std::vector<std::string_view> rest = Fields(text.substr(close + 1));
  // Fields counted from the state, which is field 3 of the record.
  constexpr std::size_t kState = 0, kParent = 1, kGroup = 2, kSession = 3, kUser = 11, kSystem = 12,
                        kThreads = 17, kStart = 19, kVirtual = 20, kResident = 21;
  if (rest.size() <= kResident || rest[kState].size() != 1) return false;
  ProcessRecord parsed;
  long long residentPages = 0;
  if (!ParseNumber(text.substr(0, open > 0 ? open - 1 : 0), parsed.pid) ||
      !ParseNumber(rest[kParent], parsed.parentPid) || !ParseNumber(rest[kGroup], parsed.processGroup) ||
      !ParseNumber(rest[kSession], parsed.session) || !ParseNumber(rest[kUser], parsed.userTicks) ||
      !ParseNumber(rest[kSystem], parsed.systemTicks) || !ParseNumber(rest[kThreads], parsed.threadCount) ||
      !ParseNumber(rest[kStart], parsed.startTicks) || !ParseNumber(rest[kVirtual], parsed.virtualBytes) ||
      !ParseNumber(rest[kResident], residentPages))
    return false;
  parsed.name.assign(text.substr(open + 1, close - open - 1));
  parsed.state = rest[kState][0];
  long page = ::sysconf(_SC_PAGESIZE);
  parsed.residentBytes = residentPages > 0 ? static_cast<std::uint64_t>(residentPages) * static_cast<std::uint64_t>(page) : 0;
  record = std::move(parsed);
  return true;
}

// "Uid:" and "Gid:" lines: real, effective, saved and file-system ids.
bool ParseIds(std::string_view status, std::string_view key, std::int64_t& real, std::int64_t& effective) {
  std::vector<std::string_view> ids = KeyedLine(status, key);
  std::uint32_t r = 0, e = 0;
  if (ids.size() < 2 || !ParseNumber(ids[0], r) || !ParseNumber(ids[1], e)) return false;
  real = r;
  effective = e;
  return true;
}

// The boot time the utmp records tell: the boot record's; without one, the earliest non-zero
// record time before now; 0 when neither.
std::int64_t UtmpBootTime(const std::string& path) {
  std::string bytes;
  if (!ReadSmallFile(path, bytes)) return 0;
  const std::size_t count = bytes.size() / sizeof(struct utmp);
  auto recordAt = [&](std::size_t i) {
    struct utmp record;
    std::copy_n(bytes.data() + i * sizeof record, sizeof record, reinterpret_cast<char*>(&record));
    return record;
  };
  for (std::size_t i = 0; i < count; ++i) {
    struct utmp record = recordAt(i);
    if (record.ut_type == BOOT_TIME) return record.ut_tv.tv_sec;
  }
  std::int64_t limit = static_cast<std::int64_t>(std::time(nullptr));
  std::int64_t earliest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t seconds = recordAt(i).ut_tv.tv_sec;
    if (seconds != 0 && seconds < limit) earliest = limit = seconds;
  }
  return earliest;
}

}  // namespace

LinuxProcessFacts::LinuxProcessFacts(std::string root) : root_(std::move(root)) {
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

std::string LinuxProcessFacts::UtmpPath() const {
  // The login records are a file like any other of the system's: the real root's follows the
  // root in use. /proc stays the kernel's own.
  return root_.empty() ? SystemPaths::Map(_PATH_UTMP) : root_ + _PATH_UTMP;
}

std::string LinuxProcessFacts::ProcPath(std::int64_t pid, const char* leaf) const {
  return root_ + "/proc/" + std::to_string(pid) + "/" + leaf;
}

bool LinuxProcessFacts::ReadProcess(std::int64_t pid, ProcessRecord& record) const {
  if (pid < 0) return false;
  std::string stat, status;
  if (!ReadSmallFile(ProcPath(pid, "stat"), stat) || !ReadSmallFile(ProcPath(pid, "status"), status)) return false;
  ProcessRecord parsed;
  if (!ParseStat(stat, parsed) || !ParseIds(status, "Uid:", parsed.uid, parsed.effectiveUid) ||
      !ParseIds(status, "Gid:", parsed.gid, parsed.effectiveGid))
    return false;
  record = std::move(parsed);
  return true;
}

bool LinuxProcessFacts::ReadExecutablePath(std::int64_t pid, std::string& path) const {
  if (pid < 0) return false;
  std::string link = ProcPath(pid, "exe");
  struct stat status;
  if (::lstat(link.c_str(), &status) != 0) return false;
  char target[4096];
  ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  // A path that fills the buffer may have been cut.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target || target[0] != '/') return false;
  std::string found(target, static_cast<std::size_t>(n));
  // A program whose file was replaced or removed while it runs is still the program of that
  // path, as the system's own record of the path tells: the kernel's " (deleted)" mark is no
  // part of its name, unless a file of the marked name is really there.
  constexpr std::string_view kDeletedMark = " (deleted)";
  struct stat marked;
  if (found.size() > kDeletedMark.size() + 1 && found.ends_with(kDeletedMark) &&
      ::lstat((root_ + found).c_str(), &marked) != 0)
    found.resize(found.size() - kDeletedMark.size());
  path = std::move(found);
  return true;
}

std::vector<std::int64_t> LinuxProcessFacts::ProcessIds() const {
  // A listing that cannot be read is an error, not a system without processes.
  const std::string path = root_ + "/proc";
  std::vector<std::string> names;
  try {
    names = ComputerFiles::ListNames(FileLocation::FromNativePath(path.c_str()));
  } catch (const FileIOError&) {
    throw FileIOError(FileLocation(path), 0);
  }
  std::vector<std::int64_t> ids;
  for (const std::string& name : names) {
    std::int64_t pid = 0;
    if (ParseNumber(std::string_view(name), pid)) ids.push_back(pid);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool LinuxProcessFacts::ProcessExists(std::int64_t pid) const {
  if (pid < 0) return false;
  struct stat status;
  return ::stat((root_ + "/proc/" + std::to_string(pid)).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::int64_t LinuxProcessFacts::BootTime() const {
  if (std::int64_t fromUtmp = UtmpBootTime(UtmpPath())) return fromUtmp;
  std::string stat;
  if (!ReadSmallFile(root_ + "/proc/stat", stat)) return 0;
  std::vector<std::string_view> btime = KeyedLine(stat, "btime ");
  std::int64_t seconds = 0;
  if (btime.empty() || !ParseNumber(btime[0], seconds)) return 0;
  return seconds;
}

std::uint64_t LinuxProcessFacts::TicksPerSecond() const {
  long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
}

const ProcessFacts& SystemProcessFacts() {
  static const LinuxProcessFacts facts;
  return facts;
}

namespace {

// The NUL-separated strings of a /proc file, read until their text passes the limit.
ProcessStringsResult ReadProcessStrings(const std::string& path, std::vector<std::string>& strings) {
  UnixPlatform::FileReadingPath file;
  try {
    ComputerFiles::Open(FileLocation::FromNativePath(path.c_str()), file);
  } catch (const FileIOError& failure) {
    const int error = failure.Code();
    if (error == EACCES || error == EPERM) return ProcessStringsResult::NotPermitted;
    if (error == ENOENT || error == ESRCH) return ProcessStringsResult::NoSuchProcess;
    return ProcessStringsResult::ReadError;
  }
  const int fd = file.descriptor;
  std::string bytes;
  std::size_t terminators = 0;
  char buffer[8192];
  ProcessStringsResult result = ProcessStringsResult::Read;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = errno == ESRCH ? ProcessStringsResult::NoSuchProcess
               : errno == EACCES || errno == EPERM ? ProcessStringsResult::NotPermitted
                                                   : ProcessStringsResult::ReadError;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    terminators += static_cast<std::size_t>(std::count(buffer, buffer + n, '\0'));
    if (bytes.size() - terminators > ProcessStringsLimit) break;
  }
  file.Close();
  if (result != ProcessStringsResult::Read) return result;
  // The limit counts the strings' own bytes, not their terminators.
  if (bytes.size() - terminators > ProcessStringsLimit) return ProcessStringsResult::TooLarge;
  if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  std::vector<std::string> read;
  if (!bytes.empty()) {
    std::size_t start = 0;
    for (;;) {
      std::size_t nul = bytes.find('\0', start);
      read.push_back(bytes.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
      if (nul == std::string::npos) break;
      start = nul + 1;
    }
  }
  strings = std::move(read);
  return ProcessStringsResult::Read;
}

std::string FieldText(const char* field, std::size_t width) {
  return std::string(field, strnlen(field, width));
}

}  // namespace

ProcessStringsResult LinuxProcessFacts::ReadArguments(std::int64_t pid, std::vector<std::string>& strings) const {
  if (pid < 0) return ProcessStringsResult::NoSuchProcess;
  return ReadProcessStrings(ProcPath(pid, "cmdline"), strings);
}

ProcessStringsResult LinuxProcessFacts::ReadEnvironment(std::int64_t pid, std::vector<std::string>& strings) const {
  if (pid < 0) return ProcessStringsResult::NoSuchProcess;
  return ReadProcessStrings(ProcPath(pid, "environ"), strings);
}

std::vector<LoginRecord> LinuxProcessFacts::LoginRecords() const {
  std::vector<LoginRecord> records;
  std::string bytes;
  if (!ReadSmallFile(UtmpPath(), bytes)) return records;
  const std::size_t count = bytes.size() / sizeof(struct utmp);
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    struct utmp u;
    std::copy_n(bytes.data() + i * sizeof u, sizeof u, reinterpret_cast<char*>(&u));
    LoginRecord r;
    r.type = u.ut_type;
    r.pid = u.ut_pid;
    r.user = FieldText(u.ut_user, sizeof u.ut_user);
    r.line = FieldText(u.ut_line, sizeof u.ut_line);
    r.host = FieldText(u.ut_host, sizeof u.ut_host);
    r.id = FieldText(u.ut_id, sizeof u.ut_id);
    r.time = u.ut_tv.tv_sec;
    // This system keeps the level in the process id's low byte; readers expect the line
    // "run-level X" that the login accounting elsewhere writes.
    const int level = u.ut_pid & 0xff;
    if (u.ut_type == RUN_LVL && level > ' ' && level < 0x7f) r.line = std::string("run-level ") + static_cast<char>(level);
    records.push_back(std::move(r));
  }
  return records;
}
