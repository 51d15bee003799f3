#include "agent/client_main.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/agent_evaluation_context.h"
#include "agent/child_reaper.h"
#include "agent/command_line_actions.h"
#include "agent/daemon_start.h"
#include "agent/core/control_manager.h"
#include "agent/run_client.h"
#include "platform/files/process_umask.h"
#include "platform/system_paths.h"
#include "query/executable_location.h"

namespace {

void IgnoreSignal(int) {}

void InstallHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(signal, &action, nullptr);
}

constexpr char kUsage[] =
    "usage: TVKClient [-noservice]\n"
    "       TVKClient -register [password] server [certificate-file]\n"
    "       TVKClient -update-certificate [password] server\n"
    "       TVKClient -restart\n"
    "       TVKClient -setSettings json-file\n"
    "       TVKClient -encrypt [text] [output-file]\n";

}  // namespace

const char* UnknownArgument(int argc, char** argv) {
  for (int index = 1; index < argc; ++index)
    if (argv[index] && ::strcasecmp(argv[index], "-noservice") != 0) return argv[index];
  return nullptr;
}

bool HasNoServiceOption(int argc, char** argv) {
  for (int index = 0; index < argc; ++index)
    if (argv[index] && ::strcasecmp(argv[index], "-noservice") == 0) return true;
  return false;
}

int ClientMain(int argc, char** argv) {
  // Nothing the agent makes may be written by other users, whatever umask started it.
  ProcessUmask::Tighten(022);
  if (const char* all = std::getenv("LC_ALL"); all && std::strcmp(all, "POSIX") == 0) ::unsetenv("LC_ALL");
  ResolveExecutableLocation(SystemPaths::Map("/opt/TVKClient/bin/TVKClient").c_str());

  int exitCode = 0;
  if (RunCommandLineAction(argc, argv, exitCode)) return exitCode;
  // A typo or "--help" must not start a root daemon nobody asked for.
  if (const char* unknown = UnknownArgument(argc, argv)) {
    std::fprintf(stderr, "TVKClient: unknown argument \"%s\"\n%s", unknown, kUsage);
    return 2;
  }

  if (!HasNoServiceOption(argc, argv)) BecomeDaemon();

  ControlManager::Instance().InstallStopSignalHandlers();
  InstallHandler(SIGPIPE, IgnoreSignal);
  InstallHandler(SIGALRM, IgnoreSignal);
  // A daemon has no terminal to hang up: SIGHUP comes from log-rotation scripts asking it to
  // reopen its logs, which the log does by itself when its file is moved. A handler rather than
  // SIG_IGN, so that the programs actions run get the default back.
  InstallHandler(SIGHUP, IgnoreSignal);
  ChildReaper reaper;
  ::signal(SIGXFSZ, SIG_IGN);

  PowerHistoryLogger logger;
  PowerHistory store(logger, AgentPowerHistorySources());
  StopText stopText;
  const std::int32_t status = RunClientTopLevel(stopText, store);
  // A start-up that stopped before the daemon's word: its caller ends with the reason.
  TellStarter(status);
  return status;
}
