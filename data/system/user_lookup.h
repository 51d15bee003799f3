// Users looked up in the password database by name or by id, for the child-worker manager
// and the action commands, and group names looked up by id for the file inspectors. A found entry is handed out as one heap block that holds the
// entry and its name, home folder and shell.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/text_range.h"

struct PasswdEntryFree {
  void operator()(struct passwd* entry) const { std::free(entry); }
};
// One block: the entry, then the name, home folder and shell, each zero-terminated; the
// entry's name, home folder and shell point into it, its ids are copied, all else is null.
using PasswdEntryCopy = std::unique_ptr<struct passwd, PasswdEntryFree>;

// The copy of a database entry, or null when it cannot be allocated.
PasswdEntryCopy CopyPasswdEntry(const struct passwd& entry);

// Each answers 0 when the first matching entry was found; otherwise the errno the database
// left, or -1 when it left none; 12 (ENOMEM) when the copy could not be made. The out value
// is changed only on success (and set to null for a failed copy).
int FindUserIdByName(UText name, uid_t& uid);
int FindUserByName(UText name, PasswdEntryCopy& entry);
int FindUserById(uid_t uid, PasswdEntryCopy& entry);

// The user's groups as a change to that user sets them: the primary group and every group
// the group database lists the user in.
std::vector<gid_t> SupplementaryGroupsOf(const struct passwd& user);

// The name of a group id, in the local encoding, from the re-entrant group-database lookup.
// The buffer starts at the size the system suggests (1024 when it gives none) and grows by
// 1024 bytes while the entry does not fit, up to a last try above 10239 bytes. Answers 0 with
// `name` set; ERANGE when the entry never fitted; the lookup's errno when it failed; -1 when
// there is no such group.
int FindGroupNameById(gid_t gid, std::string& name);
