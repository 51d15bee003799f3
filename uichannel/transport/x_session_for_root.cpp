#include "uichannel/transport/x_session_for_root.h"

#include <chrono>

#include "data/system/user_file_read.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/stored_door.h"
#include "text/strings/log_text.h"

namespace {

// A file on the local disk answers at once; a hung file system does not hold the action long.
constexpr std::chrono::milliseconds kReadTimeLimit{5000};

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The name the user's cookies are filed under: letters, digits, dots, hyphens and underscores.
bool IsHostName(const std::string& name) {
  return !name.empty() && name.size() <= 255 &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") ==
             std::string::npos;
}

// A value of the user's as the refusal quotes it: it goes to root's log.
std::string Quoted(const std::string& value) { return "'" + EscapeLogText(UText(value)).AsUText().ToStdString() + "'"; }

}  // namespace

bool IsLocalDisplayName(const std::string& display) {
  const std::size_t colon = display.find(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return false;
  const std::string number = display.substr(colon + 1);
  const std::size_t dot = number.find('.');
  if (dot == std::string::npos) return AllDigits(number);
  return AllDigits(number.substr(0, dot)) && AllDigits(number.substr(dot + 1));
}

RootXSession XSessionForRootProgram(std::int64_t pid, const struct passwd& user, const FileLocation& copy,
                                    const ProcessFacts& facts) {
  RootXSession session;
  FindXSessionEnvironmentForProcess(pid, XSessionAccountOf(user), session.values, facts);
  const XSessionValues& found = session.values;
  if (!IsLocalDisplayName(found.display)) {
    session.refusal = "its display " + Quoted(found.display) + " is not one of this computer";
    return session;
  }
  if (!IsHostName(found.xauthLocalHostname)) {
    session.refusal = "its local host name " + Quoted(found.xauthLocalHostname) + " is not a host name";
    return session;
  }
  if (!found.xauthority.starts_with('/')) {
    session.refusal = "its authority file " + Quoted(found.xauthority) + " is not an absolute path";
    return session;
  }
  const UserFileRead read = ReadOwnFileAsUser(user, found.xauthority, kXAuthorityCopyLimit, kReadTimeLimit);
  if (read.result != UserFileReadResult::Read) {
    session.refusal =
        "its authority file " + Quoted(found.xauthority) + " " + UserFileReadReason(read, kXAuthorityCopyLimit);
    return session;
  }
  try {
    StoredDoor::Replace(StoredRow::ConsoleAuthority, copy, UText(read.bytes), 0600);
  } catch (const DebuggableException& failure) {
    session.refusal = "its authority file could not be copied to '" + copy.Text() + "' (" + failure.what() + ")";
    return session;
  }
  session.values.xauthority = copy.NativePath();
  session.handed = true;
  return session;
}
