// Finding a user's X session: the display, the X authority file and the host name the
// authority entries were made under, taken from the environment of a process of the user's
// session (the console login first, then its descendants that belong to the user), with
// fixed defaults for what no process tells.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sys/process_facts.h"
#include "platform/text_range.h"

// Texts in the local 8-bit encoding.
struct XSessionValues {
  std::string xauthority;
  std::string xauthLocalHostname;
  std::string display;
};

// What the search needs of the user's account entry.
struct XSessionAccount {
  uid_t uid = 0;
  std::string home;
};

// The three values as they are found, with their found flags.
struct XSessionSearch {
  XSessionValues values;
  bool xauthorityFound = false;
  bool hostnameFound = false;
  bool displayFound = false;

  bool AllFound() const { return xauthorityFound && hostnameFound && displayFound; }
};

// What the search needs of an account entry already looked up.
XSessionAccount XSessionAccountOf(const struct passwd& user);
// The account of a user name; none for an empty name or one the database does not know.
std::optional<XSessionAccount> LookUpXSessionAccount(UText userName);

// Looks the user up (when named) and searches from `pid`; answers `pid`.
std::int64_t FindXSessionEnvironment(std::int64_t pid, UText userName, XSessionValues& values,
                                     const ProcessFacts& facts);
// The search; every value is set afterwards, by a process or by the defaults.
void FindXSessionEnvironmentForProcess(std::int64_t pid, const std::optional<XSessionAccount>& account,
                                       XSessionValues& values, const ProcessFacts& facts);

// Parent and real user id; false when the process's record cannot be read.
bool ReadProcessOwner(std::int64_t pid, std::int64_t& parent, std::int64_t& uid, const ProcessFacts& facts);
// Takes what is not yet found from the process's environment; answers whether XAUTHORITY is.
bool ReadXSessionVariables(std::int64_t pid, XSessionSearch& search, const ProcessFacts& facts);
// Fills what was not found: ~/.Xauthority (".Xauthority" alone without a home), "localhost"
// and ":0.0".
void ApplyXSessionDefaults(const std::optional<XSessionAccount>& account, XSessionSearch& search);
