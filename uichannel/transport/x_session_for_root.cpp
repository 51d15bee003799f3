#include "uichannel/transport/x_session_for_root.h"

#include <chrono>

#include "data/system/user_file_read.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/replace_file_contents.h"

namespace {

// A file on the local disk answers at once; a hung file system does not hold the action long.
constexpr std::chrono::milliseconds kReadTimeLimit{5000};

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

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
    session.refusal = "its display '" + found.display + "' is not one of this computer";
    return session;
  }
  if (!found.xauthority.starts_with('/')) {
    session.refusal = "its authority file '" + found.xauthority + "' is not an absolute path";
    return session;
  }
  const UserFileRead read = ReadOwnFileAsUser(user, found.xauthority, kXAuthorityCopyLimit, kReadTimeLimit);
  if (read.result != UserFileReadResult::Read) {
    session.refusal = "its authority file '" + found.xauthority + "' " + UserFileReadReason(read, kXAuthorityCopyLimit);
    return session;
  }
  try {
    ReplaceFileContents(copy, UText(read.bytes), 0600);
  } catch (const DebuggableException& failure) {
    session.refusal = "its authority file could not be copied to '" + copy.Text() + "' (" + failure.what() + ")";
    return session;
  }
  session.values.xauthority = copy.NativePath();
  session.handed = true;
  return session;
}
