// The console-user finder over the login records, its cache, and the collector it gives the
// session list.
#include "inspectors/agent/console_user.h"

#include <signal.h>
#include <sys/stat.h>

#include <mutex>

#include "inspectors/agent/login_records.h"
#include "inspectors/general/process_record.h"
#include "platform/system_paths.h"
#include "text/strings/local_conversions.h"

namespace {

struct ConsoleSpec {
  std::string host, user, line;
};

// Parts split at ";"; none for a text without one.
std::optional<ConsoleSpec> ParseConsoleSpec(const std::string* text) {
  if (!text) return std::nullopt;
  const std::size_t first = text->find(';');
  if (first == std::string::npos) return std::nullopt;
  ConsoleSpec spec;
  spec.host = text->substr(0, first);
  const std::size_t second = text->find(';', first + 1);
  spec.user = text->substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) spec.line = text->substr(second + 1);
  return spec;
}

// The console's own login ("console", or "vt/7" with the id ":0"), or display 0's X session as
// a Linux display manager records it: on the line ":0", or on a virtual terminal "ttyN" with
// the host ":0". A terminal window of that session ("pts/N") is not the console.
bool IsConsoleLine(const LoginRecord& record) {
  if (record.line == "console" || (record.line == "vt/7" && record.id == ":0")) return true;
  if (record.line == ":0") return true;
  const bool virtualTerminal = record.line.size() > 3 && record.line.starts_with("tty") &&
                               record.line.find_first_not_of("0123456789", 3) == std::string::npos;
  return virtualTerminal && record.host == ":0";
}

bool StartsWith(const std::string& field, const std::string& part) { return field.compare(0, part.size(), part) == 0; }

bool Matches(const LoginRecord& record, const std::optional<ConsoleSpec>& spec) {
  if (spec) {
    return StartsWith(record.host, spec->host) && StartsWith(record.user, spec->user) &&
           StartsWith(record.line, spec->line);
  }
  return IsConsoleLine(record);
}

struct ConsoleUserCache {
  std::mutex mutex;
  ConsoleLogin login;
};
ConsoleUserCache& Cache() {
  static ConsoleUserCache cache;
  return cache;
}

}  // namespace

bool HasLocalXDisplay() {
  // A display socket counts only in the folder that root owns and keeps sticky, so no user
  // can pass off a socket of their own as the console's.
  const std::string folder = SystemPaths::Map("/tmp/.X11-unix");
  struct stat status;
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != 0 ||
      !(status.st_mode & S_ISVTX)) {
    return false;
  }
  return ::lstat((folder + "/X0").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

std::optional<ConsoleLogin> FindConsoleUser(const std::string* consoleSpec) {
  if (!consoleSpec && !HasLocalXDisplay()) return std::nullopt;
  const std::optional<ConsoleSpec> spec = ParseConsoleSpec(consoleSpec);
  for (const LoginRecord& record : ProcessInspectors::InspectedProcessFacts().LoginRecords()) {
    if (record.type != UserProcessRecord || !Matches(record, spec)) continue;
    if (record.pid <= 0 || ::kill(static_cast<pid_t>(record.pid), 0) != 0) continue;
    return ConsoleLogin{record.user, record.line, static_cast<std::int32_t>(record.pid)};
  }
  return std::nullopt;
}

const std::string* RefreshConsoleUserCache(const std::string* consoleSpec) {
  ConsoleLogin found = FindConsoleUser(consoleSpec).value_or(ConsoleLogin{});
  found.line.clear();
  ConsoleUserCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  cache.login = std::move(found);
  return consoleSpec;
}

ConsoleLogin ReadConsoleUserCache() {
  ConsoleUserCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  return cache.login;
}

std::vector<UserSessionRecord> CollectUserSessions() {
  std::vector<UserSessionRecord> sessions;
  const ConsoleLogin login = ReadConsoleUserCache();
  if (login.user.empty()) return sessions;
  try {
    sessions.push_back({ConvertLocal8BitToUTF8(UText(login.user)).AsUText().ToStdString(), login.pid, true});
  } catch (const std::exception&) {
    // A name the locale cannot convert gives no session.
    sessions.clear();
  }
  return sessions;
}

bool IsConsoleSessionProcess(std::int64_t pid) {
  for (const UserSessionRecord& session : CollectUserSessions()) {
    if (session.pid == pid) return true;
  }
  return false;
}

namespace {

// The agent's session list learns its sessions from the console-user cache.
const bool collectorSet = [] {
  UserSessionList::Global().SetCollector(CollectUserSessions);
  return true;
}();

}  // namespace
