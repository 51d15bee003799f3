// The agent's fixed places and names: its default data and library folders, the action
// site's masthead file (the environment may name another) and its backup copy, and the
// names of the built-in sites. Each value is computed once and kept for the process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"

// "/var/opt/TVKClient" and "/opt/TVKClient/TVKLib", under the root in use.
const FileLocation& DefaultStorageLocation();
const FileLocation& DefaultLibLocation();
// The masthead path of GetActionMastheadPath (TVKClientActionMastheadPath when set, even to
// an empty text, else the default) as a location, and that path followed by ".bak1024".
const FileLocation& GetActionMastheadLocation();
const FileLocation& GetActionMastheadBackupPath();

std::string VuzazuVedeName();
// "mailboxsite" and the computer id; "opsite" and the operator number (decimal, no zeros
// in front).
std::string MailboxSiteName(std::uint64_t computerId);
std::string OperatorSiteName(std::uint32_t operatorNumber);

// The fixed answer the client settings give for one of their queries.
inline std::uint32_t AlwaysZero() { return 0; }
