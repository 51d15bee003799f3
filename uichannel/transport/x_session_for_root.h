// What a program the agent runs as root is handed of the console user's X session. The
// values come from the user's own processes, so they are checked first: the display must be
// one of this computer, reached over its local socket, the local host name a host name, and the
// authority file a regular file of the user's own, read with the user's rights and handed on as
// the agent's private copy. A root program never reads or writes a file the user merely names.
#pragma once

#include <pwd.h>

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/sys/process_facts.h"
#include "uichannel/transport/x_session.h"

// ":N", ":N.S", "unix:N" or "unix:N.S": a display of this computer on its local socket.
bool IsLocalDisplayName(const std::string& display);

struct RootXSession {
  bool handed = false;
  // Handed: the session's display and host name, and the copy's path for XAUTHORITY.
  XSessionValues values;
  // Not handed: why, for the log ("its display '10.0.0.1:0' is not one of this computer"), the
  // user's values in it escaped as the log's outside text is.
  std::string refusal;
};

// The largest authority file copied.
inline constexpr std::size_t kXAuthorityCopyLimit = 1 << 20;

// Searches the session from the console login `pid` among `user`'s processes, checks what it
// found and copies the authority file to `copy` (mode 0600, replaced whole).
RootXSession XSessionForRootProgram(std::int64_t pid, const struct passwd& user, const FileLocation& copy,
                                    const ProcessFacts& facts);
