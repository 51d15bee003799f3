// The "user" type and its two lists: the logged-on users, one per user login record whose
// name the password database knows, and the local users, one per "/etc/passwd" entry with the
// terminal line of its last login. The logged-on list filters names ignoring case, the local
// list compares them byte for byte.
#include <new>
#include <utility>
#include <vector>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/login_records.h"
#include "inspectors/agent/passwd_cache.h"
#include "inspectors/general/process_record.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/string_value_access.h"

namespace {

using namespace EvaluatorAdapters;

int Hand(void* result, UserValue&& user) {
  new (result) UserValue(std::move(user));
  return 1;
}

// Logged-on users: one login table per iteration, read from its start.
struct LoggedOnState {
  UtmpxTable table;
  std::int32_t index = 0;
};

// The next user login from the state's position whose name matches `wanted` (any name when
// null) and has an id; NoSuchObject at the end of the table.
int NextLogin(void* result, LoggedOnState& s, const UText* wanted) {
  while (s.index < s.table.Count()) {
    const std::int64_t at = s.index++;
    if (!s.table.IsUserProcess(at)) continue;
    std::string name = s.table.UserAt(at);
    if (wanted && !UserNamesEqual(UText(name), *wanted)) continue;
    std::int64_t id;
    try {
      id = UserIdOfName(UText(name));
    } catch (const NoSuchObject&) {
      continue;
    }
    return Hand(result, UserValue{std::move(name), s.table.LineAt(at), id});
  }
  throw NoSuchObject();
}
void LoadLogins(LoggedOnState& s, void*, void*) {
  s.table.Load(ProcessInspectors::InspectedProcessFacts());
  s.index = 0;
}
int NextAnyLogin(void* result, LoggedOnState& s, void*, void*) { return NextLogin(result, s, nullptr); }
int NextNamedLogin(void* result, LoggedOnState& s, void* name, void*) {
  const UText wanted = StringValueBytes(name);
  return NextLogin(result, s, &wanted);
}
using LoggedOnUsers = PluralSteps<LoggedOnState, LoadLogins, nullptr, NextAnyLogin>;
using NamedLoggedOnUsers = PluralSteps<LoggedOnState, LoadLogins, nullptr, NextNamedLogin>;

// Local users: the whole list made at the first step, then handed out (or filtered) in order.
struct LocalState {
  std::vector<UserValue> users;
  std::size_t index = 0;
};

void LoadLocalUsers(LocalState& s, void*, void*) {
  s.users.clear();
  s.index = 0;
  UtmpxTable logins;
  logins.Load(ProcessInspectors::InspectedProcessFacts());
  for (PasswdEntry& entry : PasswdCache::Process().Entries()) {
    UserValue& user = s.users.emplace_back(UserValue{std::move(entry.name), {}, entry.userId});
    // The last login of the name gives the line.
    for (std::int32_t i = 0; i < logins.Count(); ++i) {
      if (logins.IsUserProcess(i) && logins.UserAt(i) == user.name) user.terminalLine = logins.LineAt(i);
    }
  }
}
int NextLocalUser(void* result, LocalState& s, void*, void*) {
  if (s.index >= s.users.size()) throw NoSuchObject();
  Construct(result, s.users[s.index++]);
  return 1;
}
int NextNamedLocalUser(void* result, LocalState& s, void* name, void*) {
  const std::string_view wanted = StringValueBytes(name).View();
  while (s.index < s.users.size()) {
    const UserValue& user = s.users[s.index++];
    if (user.name == wanted) {
      Construct(result, user);
      return 1;
    }
  }
  throw NoSuchObject();
}
using LocalUsers = PluralSteps<LocalState, LoadLocalUsers, nullptr, NextLocalUser>;
using NamedLocalUsers = PluralSteps<LocalState, LoadLocalUsers, nullptr, NextNamedLocalUser>;

std::string Name(const UserValue& user) { return user.name; }
std::string Tty(const UserValue& user) {
  if (user.terminalLine.empty()) throw NoSuchObject();
  return user.terminalLine;
}
std::int64_t Id(const UserValue& user) { return user.userId; }

// The local users are what the password file held when the cache last read it.
void MarkPasswdClearings(CacheKey& key) {
  const std::uint64_t clearings = PasswdCache::Process().Clearings();
  key.AddBytes(UText(reinterpret_cast<const char*>(&clearings), sizeof clearings));
}

struct UserFamily {
  StaticRegistrations<1, 8> r;
  UserFamily() {
    const char* t = "user";
    const KeyCallback identity = PassThroughCacheHook;
    r.Type(t, sizeof(UserValue), nullptr, nullptr, DestroyUserValue);
    LoggedOnUsers::Register(r, "user", "users", "", "", t, identity);
    NamedLoggedOnUsers::Register(r, "user", "users", "string", "", t, identity);
    LocalUsers::Register(r, "local user", "local users", "", "", t, MarkPasswdClearings);
    NamedLocalUsers::Register(r, "local user", "local users", "string", "", t, MarkPasswdClearings);
    r.Property("name", "names", "", t, "string", OfDirectObject<&Name>, nullptr, identity);
    r.Property("tty", "ttys", "", t, "string", OfDirectObject<&Tty>, nullptr, identity);
    r.Property("id", "ids", "", t, "integer", OfDirectObject<&Id>, nullptr, identity);
    r.Property("user id", "user ids", "", t, "integer", OfDirectObject<&Id>, nullptr, identity);
  }
};
const UserFamily userFamily;

}  // namespace
