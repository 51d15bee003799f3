// Who sits at the computer's console: the finder that looks through the login records for the
// console's login, the process-wide cache of its answer that the agent's service loop
// refreshes, and the list of console sessions made from that cache, which the user-interface
// channel and the user inspectors read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspectors/agent/user_session_list.h"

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
// or display 0's session as a Linux display manager records it (line ":0", or "ttyN" with host
// ":0"), and only while the X display 0 exists.
std::optional<ConsoleLogin> FindConsoleUser(const std::string* consoleSpec);

// Looks for the console user again and keeps the answer for the readers below; answers
// its argument. The agent's service loop calls it every 30 seconds.
const std::string* RefreshConsoleUserCache(const std::string* consoleSpec);
// The cached name (empty when there is none) and process id (-1 then).
ConsoleLogin ReadConsoleUserCache();

// The sessions the cache tells of: none, or the console user's. The process's session list
// (UserSessionList::Global()) collects through it.
std::vector<UserSessionRecord> CollectUserSessions();
bool IsConsoleSessionProcess(std::int64_t pid);
