// The "logged on user" family: the console user's session first, then every other user login
// of the login records, each with its terminal line, process id and whether it is remote; and
// "current user", the console user's session alone.
#include <new>
#include <utility>
#include <vector>

#include "inspectors/agent/console_user.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/login_records.h"
#include "inspectors/agent/user_session_list.h"
#include "inspectors/general/process_record.h"
#include "relevance/types/evaluator_adapters.h"
#include "text/strings/local_conversions.h"

namespace {

using namespace EvaluatorAdapters;

struct LoggedOnUserValue {
  std::string tty;
  std::string name;
  std::int32_t pid = -1;
  bool console = false;
  bool remote = false;
};

void DestroyLoggedOnUser(void* value) { static_cast<LoggedOnUserValue*>(value)->~LoggedOnUserValue(); }

// A session with the tty of the user's first login; NoSuchObject when the user has none.
LoggedOnUserValue FromSession(const UserSessionRecord& session) {
  const UserValue user = UtmpxTable::FindUser(UText(session.name), ProcessInspectors::InspectedProcessFacts());
  return LoggedOnUserValue{user.terminalLine, session.name, session.pid, session.console, !session.console};
}

// Every user login in table order; a host of ":0" or ":0.<screen>" is the local display.
std::vector<LoggedOnUserValue> Logins() {
  UtmpxTable table;
  table.Load(ProcessInspectors::InspectedProcessFacts());
  std::vector<LoggedOnUserValue> logins;
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    if (!table.IsUserProcess(i)) continue;
    const std::int64_t pid = table.PidAt(i);
    logins.push_back({table.LineAt(i), table.UserAt(i), static_cast<std::int32_t>(pid), IsConsoleSessionProcess(pid),
                      table.HostAt(i).substr(0, 2) != ":0"});
  }
  return logins;
}

struct LoggedOnUsersState {
  std::vector<UserSessionRecord> sessions;
  std::size_t session = 0;
  std::vector<LoggedOnUserValue> logins;
  std::size_t login = 0;
};

bool SameLogin(const LoggedOnUserValue& a, const LoggedOnUserValue& b) {
  return a.tty == b.tty && a.pid == b.pid && a.name == b.name;
}

int HandOut(void* result, LoggedOnUsersState& s, void*, void*) {
  while (s.session < s.sessions.size()) {
    LoggedOnUserValue value;
    try {
      value = FromSession(s.sessions[s.session++]);
    } catch (const NoSuchObject&) {
      continue;
    }
    // The session's own login is not listed twice.
    for (auto it = s.logins.begin(); it != s.logins.end(); ++it) {
      if (SameLogin(*it, value)) {
        if (static_cast<std::size_t>(it - s.logins.begin()) < s.login) --s.login;
        s.logins.erase(it);
        break;
      }
    }
    new (result) LoggedOnUserValue(std::move(value));
    return 1;
  }
  if (s.login < s.logins.size()) {
    new (result) LoggedOnUserValue(s.logins[s.login++]);
    return 1;
  }
  throw NoSuchObject();
}

int FirstLoggedOnUser(void* result, LoggedOnUsersState& s, void* index, void* directObject) {
  s.logins = Logins();
  s.login = 0;
  if (UserSessionList::Global().EnsurePlatformInit()) {
    UserSessionList::Global().Refresh();
    s.sessions = UserSessionList::Global().Snapshot();
    s.session = 0;
  }
  return HandOut(result, s, index, directObject);
}
using LoggedOnUsers = PluralSteps<LoggedOnUsersState, nullptr, nullptr, FirstLoggedOnUser, HandOut>;

LoggedOnUserValue CurrentUser() {
  const std::optional<ConsoleLogin> login = FindConsoleUser(nullptr);
  if (!login || login->user.empty()) throw NoSuchObject();
  const std::string name = ConvertLocal8BitToUTF8(UText(login->user)).AsUText().ToStdString();
  if (!UserSessionList::Global().EnsurePlatformInit()) throw NoSuchObject();
  UserSessionList::Global().Refresh();
  for (const UserSessionRecord& session : UserSessionList::Global().Snapshot()) {
    if (session.console && session.name == name) return FromSession(session);
  }
  throw NoSuchObject();
}

bool Active(const LoggedOnUserValue&) { return true; }
bool Remote(const LoggedOnUserValue& user) { return user.remote; }
UserValue User(const LoggedOnUserValue& user) { return UtmpxTable::FindUser(UText(user.name), ProcessInspectors::InspectedProcessFacts()); }
std::int64_t ProcessId(const LoggedOnUserValue& user) {
  if (user.pid < 0) throw NoSuchObject();
  return user.pid;
}
std::string Name(const LoggedOnUserValue& user) { return user.name; }
std::string Tty(const LoggedOnUserValue& user) { return user.tty; }

struct LoggedOnUserFamily {
  StaticRegistrations<1, 8> r;
  LoggedOnUserFamily() {
    const char* t = "logged on user";
    const KeyCallback none = NoCacheHook;
    r.Type(t, sizeof(LoggedOnUserValue), nullptr, nullptr, DestroyLoggedOnUser);
    LoggedOnUsers::Register(r, t, "logged on users", "", "", t, none);
    r.Property("active", "actives", "", t, "boolean", OfDirectObject<&Active>, nullptr, none);
    r.Property("remote", "remotes", "", t, "boolean", OfDirectObject<&Remote>, nullptr, none);
    r.Property("user", "users", "", t, "user", OfDirectObject<&User>, nullptr, none);
    r.Property("process id", "process ids", "", t, "integer", OfDirectObject<&ProcessId>, nullptr, none);
    r.Property("name", "names", "", t, "string", OfDirectObject<&Name>, nullptr, none);
    r.Property("tty", "ttys", "", t, "string", OfDirectObject<&Tty>, nullptr, PassThroughCacheHook);
    r.Property("current user", "current users", "", "", t, World<&CurrentUser>, nullptr, none);
  }
};
const LoggedOnUserFamily loggedOnUserFamily;

}  // namespace
