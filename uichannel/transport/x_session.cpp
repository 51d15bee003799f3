#include "uichannel/transport/x_session.h"

#include <algorithm>
#include <set>
#include <vector>

#include "data/system/user_lookup.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/local_text.h"

namespace {

// "NAME=value" split at the first "="; false for an entry without one.
bool SplitEntry(const std::string& entry, std::string& name, std::string& value) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string::npos) return false;
  name.assign(entry, 0, equals);
  value.assign(entry, equals + 1, std::string::npos);
  return true;
}

void Take(bool& found, std::string& slot, const std::string& value) {
  slot = LocalText::UTF8ToLocal8Bit(UText(value));
  found = true;
}

}  // namespace

XSessionAccount XSessionAccountOf(const struct passwd& user) {
  return XSessionAccount{user.pw_uid, user.pw_dir ? user.pw_dir : ""};
}

std::optional<XSessionAccount> LookUpXSessionAccount(UText userName) {
  if (userName.IsEmpty()) return std::nullopt;
  PasswdEntryCopy entry;
  if (FindUserByName(userName, entry) != 0 || !entry) return std::nullopt;
  return XSessionAccountOf(*entry);
}

std::int64_t FindXSessionEnvironment(std::int64_t pid, UText userName, XSessionValues& values,
                                     const ProcessFacts& facts) {
  FindXSessionEnvironmentForProcess(pid, LookUpXSessionAccount(userName), values, facts);
  return pid;
}

bool ReadProcessOwner(std::int64_t pid, std::int64_t& parent, std::int64_t& uid, const ProcessFacts& facts) {
  ProcessRecord record;
  if (!facts.ReadProcess(pid, record)) return false;
  parent = record.parentPid;
  uid = record.uid;
  return true;
}

bool ReadXSessionVariables(std::int64_t pid, XSessionSearch& search, const ProcessFacts& facts) {
  std::vector<std::string> entries;
  if (facts.ReadEnvironment(pid, entries) != ProcessStringsResult::Read) return search.xauthorityFound;
  std::string name, value;
  try {
    for (const std::string& entry : entries) {
      if (search.AllFound()) break;
      if (!SplitEntry(entry, name, value)) continue;
      if (name == "XAUTHORITY" && !search.xauthorityFound) {
        Take(search.xauthorityFound, search.values.xauthority, value);
      } else if (name == "XAUTHLOCALHOSTNAME" && !search.hostnameFound) {
        Take(search.hostnameFound, search.values.xauthLocalHostname, value);
      } else if (name == "DISPLAY" && !search.displayFound) {
        Take(search.displayFound, search.values.display, value.starts_with('=') ? value.substr(1) : value);
      }
    }
  } catch (const DebuggableException&) {
    // A value the local encoding cannot hold ends the reading; what was found stays.
  }
  return search.xauthorityFound;
}

void ApplyXSessionDefaults(const std::optional<XSessionAccount>& account, XSessionSearch& search) {
  if (!search.xauthorityFound) {
    if (account && !account->home.empty()) {
      search.values.xauthority = account->home;
      if (!search.values.xauthority.ends_with('/')) search.values.xauthority += '/';
    }
    search.values.xauthority += ".Xauthority";
  }
  if (!search.hostnameFound) search.values.xauthLocalHostname = "localhost";
  if (!search.displayFound) search.values.display = ":0.0";
}

void FindXSessionEnvironmentForProcess(std::int64_t pid, const std::optional<XSessionAccount>& account,
                                       XSessionValues& values, const ProcessFacts& facts) {
  XSessionSearch search;
  const auto owned = [&](std::int64_t uid) { return !account || uid == static_cast<std::int64_t>(account->uid); };
  const auto finish = [&] {
    ApplyXSessionDefaults(account, search);
    values = std::move(search.values);
  };

  std::int64_t parent = -1, uid = -1;
  if (!account || (ReadProcessOwner(pid, parent, uid, facts) && owned(uid))) {
    if (ReadXSessionVariables(pid, search, facts)) return finish();
  }
  // A host name counts only from the process that also gave XAUTHORITY.
  search.hostnameFound = false;

  std::vector<std::int64_t> ids;
  try {
    ids = facts.ProcessIds();
  } catch (const DebuggableException&) {
    // A process table that cannot be listed lists no process: the defaults fill what is missing.
  }
  const auto given = std::find(ids.begin(), ids.end(), pid);
  if (ids.empty() || given == ids.end()) return finish();

  // One pass, starting after the given process and wrapping around to end before it.
  std::set<std::int64_t> descendants{pid};
  const std::size_t start = static_cast<std::size_t>(given - ids.begin());
  for (std::size_t step = 1; step < ids.size(); ++step) {
    const std::int64_t candidate = ids[(start + step) % ids.size()];
    if (!ReadProcessOwner(candidate, parent, uid, facts) || !descendants.contains(parent)) continue;
    descendants.insert(candidate);
    if (!owned(uid)) continue;
    if (ReadXSessionVariables(candidate, search, facts)) break;
    search.hostnameFound = false;
  }
  finish();
}
