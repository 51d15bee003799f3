// The console-user finder over the login-record layer, its cache and the session list.
#include "inspectors/agent/console_user.h"

#include <signal.h>
#include <sys/stat.h>

#include <mutex>

#include "platform/sys/login_records.h"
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

bool StartsWith(const std::string& field, const std::string& part) { return field.compare(0, part.size(), part) == 0; }

bool Matches(const LoginRecord& record, const std::optional<ConsoleSpec>& spec) {
  if (spec) {
    return StartsWith(record.host, spec->host) && StartsWith(record.user, spec->user) &&
           StartsWith(record.line, spec->line);
  }
  return record.line == "console" || (record.line == "vt/7" && record.id == ":0");
}

struct ConsoleUserCache {
  std::mutex mutex;
  ConsoleLogin login;
};
ConsoleUserCache& Cache() {
  static ConsoleUserCache cache;
  return cache;
}

struct SessionList {
  std::mutex mutex;
  std::vector<UserSessionRecord> records;
};
SessionList& Sessions() {
  static SessionList list;
  return list;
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
  for (const LoginRecord& record : ReadLoginRecords()) {
    if (record.type != LoginRecord::UserProcess || !Matches(record, spec)) continue;
    if (::kill(record.pid, 0) != 0) continue;
    return ConsoleLogin{record.user, record.line, record.pid};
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

namespace UserSessionList {

bool EnsurePlatformInit() { return true; }
void ReleasePlatformInit() {}

bool Refresh() {
  std::vector<UserSessionRecord> fresh = CollectUserSessions();
  SessionList& list = Sessions();
  std::lock_guard lock(list.mutex);
  bool same = fresh.size() == list.records.size();
  for (std::size_t i = 0; same && i < fresh.size(); ++i) {
    same = fresh[i].pid == list.records[i].pid && fresh[i].console == list.records[i].console;
  }
  if (same) return false;
  list.records = std::move(fresh);
  return true;
}

std::vector<UserSessionRecord> Snapshot() {
  SessionList& list = Sessions();
  std::lock_guard lock(list.mutex);
  return list.records;
}

void CountListEntries(std::int32_t& console, std::int32_t& others) {
  console = others = 0;
  for (const UserSessionRecord& record : Snapshot()) ++(record.console ? console : others);
}

}  // namespace UserSessionList
