// Starting a UI client for one user. Everything the child needs (its argument and environment
// arrays, and for a root agent the user's ids and groups) is made before the fork; between
// fork and exec the child only moves its pipe ends to descriptors 0 and 1, opens /dev/null as
// descriptor 2, drops every other descriptor, takes the user's identity and executes. A root
// client would act as root on a display, an authority file and X resources the user controls,
// so a root agent's client runs as the user.
#include "uichannel/transport/io_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/system/child_descriptors.h"
#include "data/system/user_lookup.h"
#include "inspectors/agent/console_user.h"
#include "inspectors/general/process_record.h"
#include "platform/threads/sleep.h"
#include "text/strings/local_conversions.h"
#include "uichannel/transport/x_session.h"

extern char** environ;

namespace {

constexpr std::uint32_t kLaunchModeRefused = 2;

std::string ToLocal8BitCString(UText text) {
  const AutoUString<Local8Bit> local = ConvertUTF8ToLocal8Bit(text);
  return std::string(local.begin(), local.end());
}

// Only between fork and exec: says what failed on `descriptor`, waits, and ends the child.
[[noreturn]] void ChildFatalExit(const char* text, int descriptor, int error) {
  char number[24];
  char* at = number + sizeof number;
  unsigned value = error < 0 ? static_cast<unsigned>(-error) : static_cast<unsigned>(error);
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (error < 0) *--at = '-';
  const auto put = [descriptor](const char* bytes, std::size_t length) {
    while (length > 0) {
      const ssize_t n = ::write(descriptor, bytes, length);
      if (n <= 0) return;
      bytes += n;
      length -= static_cast<std::size_t>(n);
    }
  };
  put(text, std::strlen(text));
  put(" (", 2);
  put(at, static_cast<std::size_t>(number + sizeof number - at));
  put(")\n", 2);
  ::close(descriptor);
  // Nothing of the parent's may stay open while the child waits.
  if (::syscall(SYS_close_range, 2U, ~0U, 0U) != 0)
    for (int fd = 2; fd < 1024; ++fd) ::close(fd);
  ::sleep(30);
  ::_exit(255);
}

// Whose identity the child takes: the user's when the agent runs as root.
struct ChildIdentity {
  bool change = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

ChildIdentity IdentityFor(const struct passwd& user) {
  ChildIdentity identity;
  if (::geteuid() != 0) return identity;
  identity.change = true;
  identity.uid = user.pw_uid;
  identity.gid = user.pw_gid;
  int count = 32;
  identity.groups.resize(static_cast<std::size_t>(count));
  while (::getgrouplist(user.pw_name, user.pw_gid, identity.groups.data(), &count) == -1) {
    identity.groups.resize(static_cast<std::size_t>(count) + 32);
    count = static_cast<int>(identity.groups.size());
  }
  identity.groups.resize(static_cast<std::size_t>(count));
  return identity;
}

// The agent's locale entries, then the three X entries.
std::vector<std::string> ChildEnvironment(const XSessionValues& session) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, "LANG", 4) == 0 || std::strncmp(*entry, "LC_", 3) == 0) entries.emplace_back(*entry);
  entries.push_back("DISPLAY=" + session.display);
  entries.push_back("XAUTHORITY=" + session.xauthority);
  entries.push_back("XAUTHLOCALHOSTNAME=" + session.xauthLocalHostname);
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

struct ChildPlan {
  std::string program;
  std::vector<std::string> arguments, environment;
  std::vector<char*> argv, envp;
  ChildIdentity identity;
  int highestDescriptor = 0;
};

[[noreturn]] void RunChild(ChildPlan& plan, const int toChild[2], const int fromChild[2]) {
  int report = fromChild[1];
  if (::close(toChild[1]) != 0) ChildFatalExit("Child close of 'to child' write pipe failed", report, errno);
  if (::close(fromChild[0]) != 0) ChildFatalExit("Child close of 'from child' read pipe failed", report, errno);
  // dup2 gives the copy no close-on-exec flag; an end already in place loses it here.
  if (toChild[0] != 0) {
    if (::dup2(toChild[0], 0) != 0) ChildFatalExit("Child dup stdin failed", report, errno);
    if (::close(toChild[0]) != 0) ChildFatalExit("Child close of 'to child' read pipe failed", report, errno);
  } else if (::fcntl(0, F_SETFD, 0) != 0) {
    ChildFatalExit("Child dup stdin failed", report, errno);
  }
  if (fromChild[1] != 1) {
    if (::dup2(fromChild[1], 1) != 1) ChildFatalExit("Child dup stdout failed", report, errno);
    if (::close(fromChild[1]) != 0) ChildFatalExit("Child close of 'from child' write pipe failed", 1, errno);
    report = 1;
  } else if (::fcntl(1, F_SETFD, 0) != 0) {
    ChildFatalExit("Child dup stdout failed", report, errno);
  }
  // Standard error is the child's own /dev/null: with 2 free the client's X connection would
  // take it and every toolkit warning would land in the X stream; the agent's own standard
  // error is no file a user's program should write.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null < 0) ChildFatalExit("Child open of /dev/null failed", report, errno);
  if (null != 2) {
    if (::dup2(null, 2) != 2) ChildFatalExit("Child dup stderr failed", report, errno);
    ::close(null);
  }
  SetCloseOnExecFrom(3, plan.highestDescriptor);
  if (plan.identity.change) {
    if (::setgroups(plan.identity.groups.size(), plan.identity.groups.data()) != 0)
      ChildFatalExit("Child setgroups failed", report, errno);
    if (::setgid(plan.identity.gid) != 0) ChildFatalExit("Child setgid failed", report, errno);
    if (::setuid(plan.identity.uid) != 0) ChildFatalExit("Child setuid failed", report, errno);
  }
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  ChildFatalExit("Child execle returned", report, errno);
}

}  // namespace

IOChannelStatus IOChannel::Launch(UText userName, const FileLocation& program, UText argument,
                                  std::uint32_t launchMode) {
  preStartFailure.store(true);
  if (launchMode == kLaunchModeRefused) return MakeStatus(IOChannelCode::kLaunchDisabled, 0);
  ChildPlan plan;
  plan.program = program.NativePath();
  if (userName.IsEmpty()) return MakeStatus(IOChannelCode::kEmptyUserName, 0);

  PasswdEntryCopy user;
  try {
    if (FindUserByName(UText(ToLocal8BitCString(userName)), user) != 0 || !user)
      return MakeStatus(IOChannelCode::kUnknownUser, 0);
  } catch (const DebuggableException&) {
    return MakeStatus(IOChannelCode::kUnknownUser, 0);
  }

  // The account found above serves the session search too, so the user is looked up once.
  XSessionValues session;
  try {
    FindXSessionEnvironmentForProcess(ReadConsoleUserCache().pid, XSessionAccountOf(*user), session,
                                      ProcessInspectors::InspectedProcessFacts());
  } catch (const DebuggableException&) {
    // The client still starts, with whatever was found.
  }

  try {
    plan.environment = ChildEnvironment(session);
    plan.arguments.emplace_back("XTVKClientUI");
    if (!argument.IsEmpty()) plan.arguments.push_back(ToLocal8BitCString(argument));
    plan.identity = IdentityFor(*user);
  } catch (const DebuggableException&) {
    return MakeStatus(IOChannelCode::kForkFailed, 0);
  }
  plan.argv = Pointers(plan.arguments);
  plan.envp = Pointers(plan.environment);

  // Close-on-exec, so that no other program the agent starts meanwhile holds an end open.
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return MakeStatus(IOChannelCode::kFirstPipeFailed, 0);
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return MakeStatus(IOChannelCode::kSecondPipeFailed, 0);
  }
  plan.highestDescriptor = HighestOpenDescriptor();
  const pid_t child = ::fork();
  if (child < 0) {
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
    return MakeStatus(IOChannelCode::kForkFailed, 0);
  }
  if (child == 0) RunChild(plan, toChild, fromChild);

  // The agent's child reaper collects the client; its pid is not kept.
  preStartFailure.store(false);
  if (::close(toChild[0]) != 0) {
    for (int fd : {toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
    return MakeStatus(IOChannelCode::kInputPipeCloseFailed, 0);
  }
  if (::close(fromChild[1]) != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return MakeStatus(IOChannelCode::kOutputPipeCloseFailed, 0);
  }
  const IOChannelStatus status = StartIO(fromChild[0], toChild[1]);
  if (status.code == IOChannelCode::kLaunched) sessionKind.store(0);
  return status;
}

void IOChannel::SendActionRequest(const ClientToUI::ActionRequestRecord& record) {
  Post(ClientToUI::BuildActionRequest(record).AsUText());
}
void IOChannel::SendActionProgress(const ClientToUI::ActionStateRecord& record) {
  Post(ClientToUI::BuildActionProgress(record).AsUText());
}
void IOChannel::SendDownloadProgress(const ClientToUI::DownloadProgressRecord& record) {
  Post(ClientToUI::BuildDownloadProgress(record).AsUText());
}
void IOChannel::SendActionScript(const ClientToUI::ActionScriptRecord& record) {
  Post(ClientToUI::BuildActionScript(record).AsUText());
}
void IOChannel::SendProgressNotification(const ClientToUI::ProgressRecord& record) {
  Post(ClientToUI::BuildProgressNotification(record).AsUText());
}
void IOChannel::SendActionHistoryInfo(const ClientToUI::ActionHistoryRecord& record) {
  Post(ClientToUI::BuildActionHistoryInfo(record).AsUText());
}
void IOChannel::SendOfferAvailable(const ClientToUI::OfferRecord& record) {
  Post(ClientToUI::BuildOfferAvailable(record).AsUText());
}
void IOChannel::SendOfferDescription(std::uint64_t offerId, const SupportFile& page) {
  Post(ClientToUI::BuildOfferDescription(offerId, page).AsUText());
}
void IOChannel::SendInitializationInfo(const InitializationInfo& info) {
  Post(ClientToUI::BuildInitializationInfo(info).AsUText());
}
void IOChannel::SendQuietModeStart(const ClientToUI::QuietModeWindow& window) {
  Post(ClientToUI::BuildQuietModeStart(window).AsUText());
}
