// Who sits at the computer's console: the finder that looks through the login records for the
// console's login, the process-wide cache of its answer that the agent's service loop
// refreshes, and the list of console sessions made from that cache, which the user-interface
// channel and the user inspectors read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One login found for the console; texts in the local 8-bit encoding.
struct ConsoleLogin {
  std::string user;
  std::string line;
  std::int32_t pid = -1;
};

// Whether the local X display 0 has its socket: "X0" in a root-owned, sticky "/tmp/.X11-unix"
// (under the root in use).
bool HasLocalXDisplay();

// The first user login with a live process that owns the console. A console spec
// "host;user[;line]" matches records whose fields begin with its parts; a spec without ";"
// counts as none. Without a spec the login is the one on "console", or on "vt/7" with id ":0",
// and only while the X display 0 exists.
std::optional<ConsoleLogin> FindConsoleUser(const std::string* consoleSpec);

// Looks for the console user again and keeps the answer for the readers below; answers
// its argument. The agent's service loop calls it every 30 seconds.
const std::string* RefreshConsoleUserCache(const std::string* consoleSpec);
// The cached name (empty when there is none) and process id (-1 then).
ConsoleLogin ReadConsoleUserCache();

// One console session: the user's name (UTF-8), the process id of the session and whether it
// is on the console.
struct UserSessionRecord {
  std::string name;
  std::int32_t pid = -1;
  bool console = false;
  bool operator==(const UserSessionRecord&) const = default;
};

// The sessions the cache tells of: none, or the console user's.
std::vector<UserSessionRecord> CollectUserSessions();
bool IsConsoleSessionProcess(std::int64_t pid);

// The process-wide session list, shared by the threads that evaluate relevance and the
// user-interface channel; every operation holds its lock.
namespace UserSessionList {
// True once the platform is ready for sessions (always here).
bool EnsurePlatformInit();
void ReleasePlatformInit();
// Builds the list again from CollectUserSessions; true when a process id, a console flag or
// the number of sessions changed (a changed name alone keeps the old list).
bool Refresh();
// A copy of the list.
std::vector<UserSessionRecord> Snapshot();
// The number of console sessions and of the others.
void CountListEntries(std::int32_t& console, std::int32_t& others);
}  // namespace UserSessionList
