// The TVKClient program run as a process under a fresh root: its exit statuses and log lines
// for each way a start-up ends, the single-instance lock against a second agent, the daemon's
// descriptors and session, the environment it cleans, and a stop by SIGTERM. The agent's own
// start-up sleep holds it (after the lock, the folders and its handlers) where a test needs it
// held; a masthead that is a FIFO holds it nowhere.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "agent/tests/agent_process.h"
#include "sites/testing/test_pki.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using namespace std::chrono_literals;

const char kAnyMasthead[] = "not a signed masthead\n";

std::string Link(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

// The parent process id from /proc/<pid>/stat (after the command name in parentheses).
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

// The agent has taken its lock and made its folders once the logs folder is there.
bool PastTheLock(const AgentRoot& root) { return std::filesystem::exists(root.LogsFolder()); }

// A root whose agent, once past its lock and its handlers, sleeps `seconds` in its start-up (its
// own start-up sleep setting) before it reads the masthead and stops on it; a stop request ends
// the sleep.
void WriteHeldStart(const AgentRoot& root, int seconds) {
  root.WriteMasthead(kAnyMasthead);
  std::ofstream(root.StorageFolder() + "/tvkclient.config")
      << "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Resource_StartupSleepSeconds]\nvalue = "
      << seconds << "\n";
}

// In the sleep: the log tells it.
bool Sleeping(const AgentRoot& root) {
  return root.LogText().find("Initialize: Performing StartupSleep") != std::string::npos;
}

TEST(TVKClientProgram, EachStartUpStopHasItsStatusAndShutdownLine) {
  const struct {
    const char* name;
    const char* masthead;  // "" none, "link" a dangling link
    int status;
    const char* shutdown;
  } cases[] = {
      {"no masthead", "", 29, "Client shutdown (Missing action site masthead '{m}')"},
      // The masthead is looked at without following a final link: a dangling one is there.
      {"dangling link", "link", 21, "Client shutdown (Failed loading action site masthead)"},
      // Present, but signed by nobody this build trusts: the site initialisation refuses it.
      {"a masthead", "file", 21, "Client shutdown (Failed loading action site masthead)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentRoot root;
    if (std::string(c.masthead) == "link") std::filesystem::create_symlink(root.Path() + "/missing", root.MastheadPath());
    if (std::string(c.masthead) == "file") root.WriteMasthead(kAnyMasthead);
    AgentProcess agent(root);
    EXPECT_EQ(agent.Wait(), c.status);
    std::string shutdown = c.shutdown;
    if (const std::size_t at = shutdown.find("{m}"); at != std::string::npos)
      shutdown.replace(at, 3, root.MastheadPath());
    const std::string log = root.LogText();
    EXPECT_NE(log.find("   Starting client version 11.0.5.203\n"), std::string::npos) << log;
    EXPECT_NE(log.find("   " + shutdown + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Client shutdown", log.find("Client shutdown") + 1), std::string::npos) << log;
    // Whoever started it sees why it stopped; and the root has no settings file nor template.
    const std::string error = agent.StandardError();
    const std::string stopped = shutdown.substr(std::string("Client shutdown (").size());
    EXPECT_NE(error.find("TVKClient stopped: " + stopped.substr(0, stopped.size() - 1) + "\n"),
              std::string::npos)
        << error;
    const std::string settings = "The settings file " + root.StorageFolder() +
                                 "/tvkclient.config is missing, and so is its template " + root.StorageFolder() +
                                 "/tvkclient.config.default: the agent cannot keep its settings, nor register";
    EXPECT_NE(log.find(settings), std::string::npos) << log;
    EXPECT_NE(error.find("TVKClient: " + settings), std::string::npos) << error;
  }
}

// A root without the agent's data folder stops the agent before its lock, naming what is
// missing; any other failure before the settings are open escapes the run: the top-level
// guard's reason. Neither leaves a log.
TEST(TVKClientProgram, AFailureBeforeTheSettingsNamesWhatIsMissingOrEndsWithTheTopLevelReason) {
  const struct {
    const char* name;
    bool storage;
    bool masthead;
    bool lockFolder;  // a folder where the lock file goes
    int status;
    const char* error;
  } cases[] = {
      {"empty root", false, false, false, 20,
       "TVKClient cannot start: its data folder {r}/var/opt/TVKClient is missing, and so is the deployment's masthead "
       "{r}/etc/opt/TVKClient/vuzazuvede.kvmh (an installation puts them in place).\n"},
      {"no data folder", false, true, false, 20,
       "TVKClient cannot start: its data folder {r}/var/opt/TVKClient is missing (an installation makes it).\n"},
      // One that can be moved is set aside and the lock taken; this one is pinned.
      {"a pinned folder in the lock file's place", true, true, true, 26,
       "TVKClient: {r}/var/opt/TVKClient/.TVKClientRunning.write cannot be used (File error \"13FileMoveError\" on "
       "\"{r}/var/opt/TVKClient/.TVKClientRunning.write\" and \"{r}/var/opt/TVKClient/.TVKClientRunning.write.bak\" : "
       "\"Error 0x1%: Operation not permitted\"): the agent stops.\nUnable to acquire TVKClientRunning lock.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentRoot root;
    if (!c.storage) std::filesystem::remove_all(root.StorageFolder());
    if (c.masthead) root.WriteMasthead(kAnyMasthead);
    const std::string lock = root.StorageFolder() + "/.TVKClientRunning.write";
    if (c.lockFolder) std::filesystem::create_directory(lock);
    std::optional<TestPeer::ImmutableFile> pinned;
    if (c.lockFolder) {
      pinned.emplace(lock);
      ASSERT_TRUE(pinned->Made()) << "chattr +i is refused on " << lock;
    }
    AgentProcess agent(root);
    EXPECT_EQ(agent.Wait(), c.status);
    std::string error = c.error;
    for (std::size_t at = error.find("{r}"); at != std::string::npos; at = error.find("{r}"))
      error.replace(at, 3, root.Path());
    EXPECT_EQ(agent.StandardError(), error);
    EXPECT_FALSE(std::filesystem::exists(root.LogsFolder()));
  }
}

TEST(TVKClientProgram, ASecondAgentIsRefusedWhileTheFirstRuns) {
  AgentRoot root;
  WriteHeldStart(root, 5);
  AgentProcess first(root);
  ASSERT_TRUE(PollUntil([&] { return Sleeping(root); })) << root.LogText();

  AgentProcess second(root);
  EXPECT_EQ(second.Wait(), 26);
  EXPECT_EQ(second.StandardError(), "TVKClient is already running.\n");

  EXPECT_EQ(first.Wait(std::chrono::seconds(60)), 21);
  // Only the first agent wrote a shutdown line; the second stopped before its log.
  const std::string log = root.LogText();
  EXPECT_NE(log.find("Client shutdown (Failed loading action site masthead)"), std::string::npos) << log;
  EXPECT_EQ(log.find("already running"), std::string::npos) << log;
  EXPECT_EQ(log.find("Client shutdown", log.find("Client shutdown") + 1), std::string::npos) << log;

  // Once the first has gone, an agent starts again.
  AgentProcess third(root);
  EXPECT_EQ(third.Wait(), 21);
}

TEST(TVKClientProgram, SigtermStopsTheAgentWithExitZero) {
  AgentRoot root;
  WriteHeldStart(root, 60);
  AgentProcess agent(root);
  ASSERT_TRUE(PollUntil([&] { return Sleeping(root); })) << root.LogText();
  agent.Signal(SIGTERM);
  // The first reason wins: the stop request, not the refused masthead of later.
  EXPECT_EQ(agent.Wait(), 0);
  const std::string log = root.LogText();
  EXPECT_NE(log.find("   Client shutdown (Service manager stop request)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed loading action site masthead"), std::string::npos) << log;
}

// A FIFO where the installed masthead belongs, with no writer ever: no read waits on it, the
// start stops at once on a masthead it cannot load, and a SIGTERM is never needed.
TEST(TVKClientProgram, AFifoForTheInstalledMastheadIsRefusedWithoutWaiting) {
  AgentRoot root;
  MastheadFifo masthead(root.MastheadPath(), kAnyMasthead);
  AgentProcess agent(root);
  EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), 21) << agent.StandardError();
  EXPECT_NE(root.LogText().find("Client shutdown (Failed loading action site masthead)"), std::string::npos)
      << root.LogText();
}

// A cryptographic library that will not load, or lacks a function, stops the start-up with its
// reason and the loader's text, in the log's one shutdown line; nothing after it runs.
TEST(TVKClientProgram, AMissingCryptographicLibraryStopsTheAgentWithItsReason) {
  const struct {
    const char* name;
    bool hollow;  // the library of the right name without its functions, else a file too short
    const char* detail;
  } cases[] = {
      {"not a library", false, "cannot load the shared library libcrypto.so.3: {dir}/libcrypto.so.3: file too short"},
      {"no functions", true, "the shared library libcrypto.so.3 has no function "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentRoot root;
    root.WriteMasthead(kAnyMasthead);
    std::string folder = TVK_HOLLOW_CRYPTO_FOLDER;
    if (!c.hollow) {
      folder = root.Path() + "/lib";
      std::filesystem::create_directory(folder);
      std::ofstream(folder + "/libcrypto.so.3").flush();
    }
    AgentOptions options;
    options.environment.push_back("LD_LIBRARY_PATH=" + folder);
    AgentProcess agent(root, options);
    EXPECT_EQ(agent.Wait(), 33) << agent.StandardError();
    std::string detail = c.detail;
    if (const std::size_t at = detail.find("{dir}"); at != std::string::npos) detail.replace(at, 5, folder);
    const std::string log = root.LogText();
    EXPECT_NE(log.find("   Client shutdown (Failed to load libTVKcrypto shared library: " + detail), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Client shutdown", log.find("Client shutdown") + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed loading action site masthead"), std::string::npos) << log;
  }
}

// The start-up reads every password setting once: one that does not decode is logged, once,
// and the start-up goes on.
TEST(TVKClientProgram, AnUndecodablePasswordSettingIsLoggedOnceAtStartUp) {
  AgentRoot root;
  root.WriteMasthead(kAnyMasthead);
  std::ofstream(root.StorageFolder() + "/tvkclient.config")
      << "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKRelay_Diagnostics_Password]\nvalue = \"\"\n";
  std::ofstream(root.StorageFolder() + "/tvkclient.obf") << "[TVKRelay_Diagnostics_Password]\nvalue = {aes,1}AAAA\n";
  AgentProcess agent(root);
  EXPECT_EQ(agent.Wait(), 21);
  const std::string log = root.LogText();
  const std::string line = "   Refresh of password settings failed: ";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("AAAA"), std::string::npos) << "a password never reaches the log";
}

TEST(TVKClientProgram, OnlyThePosixLocaleIsRemoved) {
  const struct {
    const char* value;
    const char* banner;
  } cases[] = {{"POSIX", "LC_ALL=\"\""}, {"posix", "LC_ALL=\"posix\""}, {"C", "LC_ALL=\"C\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    AgentRoot root;
    root.WriteMasthead(kAnyMasthead);
    AgentOptions options;
    options.environment = {std::string("LC_ALL=") + c.value};
    AgentProcess agent(root, options);
    EXPECT_EQ(agent.Wait(), 21);
    EXPECT_NE(root.LogText().find(std::string("Locale: ") + c.banner + " "), std::string::npos) << root.LogText();
  }
}

TEST(TVKClientProgram, NoServiceIsFoundInAnyCase) {
  for (const char* option : {"-noservice", "-NOSERVICE", "-NoService"}) {
    SCOPED_TRACE(option);
    AgentRoot root;
    root.WriteMasthead(kAnyMasthead);
    AgentOptions options;
    options.arguments = {option, "-noservice"};
    // In the foreground the agent is this test's own child and keeps its standard error.
    AgentProcess agent(root, options);
    EXPECT_EQ(agent.Wait(), 21);
  }
}

// With no one-shot action named, any word but "-noservice" is refused before anything starts:
// no daemon, no lock, no log, only the usage on standard error.
TEST(TVKClientProgram, AnUnknownArgumentStartsNothing) {
  // Orphans come to this process, so a daemon that slipped through could be seen and ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::vector<std::vector<std::string>> lines = {
      {"--help"}, {"-h"}, {"-version"}, {"-nosevrice"}, {"-RESTART"}, {"-noservice", "-x"}, {"-x", "-noservice"}, {""}};
  for (const auto& arguments : lines) {
    SCOPED_TRACE(arguments.front());
    AgentRoot root;
    root.WriteMasthead(kAnyMasthead);
    AgentOptions options;
    options.arguments = arguments;
    AgentProcess agent(root, options);
    EXPECT_EQ(agent.Wait(), 2);
    const std::string error = agent.StandardError();
    const std::string refused = arguments.front() == "-noservice" ? arguments.back() : arguments.front();
    EXPECT_EQ(error.rfind("TVKClient: unknown argument \"" + refused + "\"\nusage: TVKClient [-noservice]\n", 0), 0u)
        << error;
    EXPECT_NE(error.find("TVKClient -setSettings json-file\n"), std::string::npos) << error;
    EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
    EXPECT_FALSE(std::filesystem::exists(root.LogsFolder()));
    EXPECT_FALSE(std::filesystem::exists(root.StorageFolder() + "/.TVKClientRunning"));
    for (pid_t daemon : AgentProcessesUnder(root.Path())) ::kill(daemon, SIGKILL);
  }
}

// Until its word the daemon keeps its caller's standard error, and the caller waits: its
// start-up sleep holds the daemon before its word. Besides that, only /dev/null and
// no descriptor of its caller; a session of its own.
TEST(TVKClientProgram, TheDaemonKeepsOnlyDevNullAndLeavesItsSession) {
  // Orphans come to this process, so the daemon's exit status can be read.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  AgentRoot root;
  WriteHeldStart(root, 60);
  const std::string marker = root.Path() + "/inherited";
  const int inherited = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(inherited, 0);
  AgentOptions options;
  options.arguments = {};
  options.inherited = {inherited};
  AgentProcess caller(root, options);
  ::close(inherited);

  pid_t daemon = 0;
  ASSERT_TRUE(PollUntil([&] {
    for (pid_t found : AgentProcessesUnder(root.Path()))
      if (found != caller.Pid() && ParentOf(found) != caller.Pid()) daemon = found;
    return daemon != 0 && Link("/proc/" + std::to_string(daemon) + "/fd/1") == "/dev/null";
  }));
  const std::string fds = "/proc/" + std::to_string(daemon) + "/fd/";
  for (int fd : {0, 1}) EXPECT_EQ(Link(fds + std::to_string(fd)), "/dev/null") << fd;
  EXPECT_EQ(Link(fds + "2"), Link("/proc/" + std::to_string(caller.Pid()) + "/fd/2"));
  for (const auto& entry : std::filesystem::directory_iterator(fds)) EXPECT_NE(Link(entry.path()), marker);
  EXPECT_NE(::getsid(daemon), ::getsid(0));
  EXPECT_NE(::getsid(daemon), daemon);
  EXPECT_EQ(caller.Wait(std::chrono::milliseconds(300)), -1) << "the caller ended before the daemon's word";

  // Its handlers are in place in its start-up sleep; the stop is its word.
  ASSERT_TRUE(PollUntil([&] { return Sleeping(root); })) << root.LogText();
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(caller.Wait(), 0) << caller.StandardError();
  // The daemon comes to this process once the session leader above it has gone.
  ASSERT_TRUE(PollUntil([&] { return ParentOf(daemon) == ::getpid(); }));
  int status = 0;
  ASSERT_EQ(::waitpid(daemon, &status, 0), daemon);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(root.LogText().find("Client shutdown (Service manager stop request)"), std::string::npos);
}

// A start as a daemon ends once the daemon has said how its start-up went: one that stops on
// what the root holds ends the starting command with the stop reason, with what the daemon
// wrote on standard error meanwhile on the command's own, and leaves no daemon behind.
TEST(TVKClientProgram, ADaemonStartThatStopsEndsWithItsReasonAndMessage) {
  enum class Root { Empty, NoMasthead, UntrustedMasthead, Locked };
  const struct {
    const char* name;
    Root root;
    int status;
    const char* error;  // all of it, or with "..." in front a line it holds
  } cases[] = {
      {"empty root", Root::Empty, 20,
       "TVKClient cannot start: its data folder {r}/var/opt/TVKClient is missing, and so is the deployment's masthead "
       "{r}/etc/opt/TVKClient/vuzazuvede.kvmh (an installation puts them in place).\n"},
      {"no masthead", Root::NoMasthead, 29, "...TVKClient stopped: Missing action site masthead '{r}/etc/opt/TVKClient/vuzazuvede.kvmh'\n"},
      {"untrusted masthead", Root::UntrustedMasthead, 21, "...TVKClient stopped: Failed loading action site masthead\n"},
      {"another agent holds the lock", Root::Locked, 26, "TVKClient is already running.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentRoot root;
    if (c.root == Root::Empty) std::filesystem::remove_all(root.StorageFolder());
    if (c.root == Root::UntrustedMasthead || c.root == Root::Locked) root.WriteMasthead(kAnyMasthead);
    std::optional<LockHolder> holder;
    if (c.root == Root::Locked) {
      holder.emplace(root.StorageFolder());
      ASSERT_TRUE(holder->Locked());
    }
    AgentOptions options;
    options.arguments = {};
    AgentProcess caller(root, options);
    EXPECT_EQ(caller.Wait(), c.status);
    std::string error = c.error;
    for (std::size_t at = error.find("{r}"); at != std::string::npos; at = error.find("{r}"))
      error.replace(at, 3, root.Path());
    if (error.starts_with("..."))
      EXPECT_NE(caller.StandardError().find(error.substr(3)), std::string::npos) << caller.StandardError();
    else
      EXPECT_EQ(caller.StandardError(), error);
    EXPECT_TRUE(PollUntil([&] { return AgentProcessesUnder(root.Path()).empty(); }));
  }
}

}  // namespace

namespace {

std::string SettingsWithDeploymentEncoding(const std::string& name) {
  return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_DeploymentEncoding_IANAName]\nvalue = " +
         name + "\n";
}

// The report and content encodings: a setting names them first, then the masthead's declaration,
// then the built-in one when the masthead declares none or cannot be read. The banner names each
// by its converter's name.
TEST(TVKClientProgram, TheSettingsNameTheEncodingsBeforeTheMasthead) {
  const std::string signedWith =
      "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
      "X-Tarnel-Site-Name: ActionSite\r\n{headers}"
      "\r\n--mh\r\nContent-Type: text/plain\r\n\r\nWelcome.\r\n--mh--\r\n";
  const std::string declared = "x-tvk-qvf-charset: ISO-8859-1\r\nx-tvk-report-charset: windows-1252\r\n";
  const struct {
    const char* name;
    std::string headers;  // "-": not a masthead at all
    const char* qvf;
    const char* report;
    bool sign = true;
    bool setting = true;
  } cases[] = {
      {"both declared, no setting", declared, "ISO_8859-1:1987", "windows-1252", true, false},
      {"both declared, a setting", declared, "ISO-8859-15", "ISO-8859-15"},
      {"none declared", "", "ISO-8859-15", "ISO-8859-15"},
      {"not a masthead", "-", "ISO-8859-15", "ISO-8859-15"},
      // A masthead without its signed envelope names nothing, whatever it declares.
      {"unsigned", declared, "ISO-8859-15", "ISO-8859-15", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentRoot root;
    if (c.setting)
      std::ofstream(root.StorageFolder() + "/tvkclient.config") << SettingsWithDeploymentEncoding("ISO-8859-15");
    if (c.headers == "-") {
      root.WriteMasthead(kAnyMasthead);
    } else {
      std::string body = signedWith;
      body.replace(body.find("{headers}"), 9, c.headers);
      root.WriteMasthead(c.sign ? SitesTest::TestPKI::Instance().Sign(body, "registrar384", {}) : body);
    }
    AgentProcess agent(root);
    EXPECT_EQ(agent.Wait(), 21);
    const std::string log = root.LogText();
    EXPECT_NE(log.find(std::string("ICU qvf character set: ") + c.qvf + " ("), std::string::npos)
        << log;
    EXPECT_NE(log.find(std::string("ICU report character set: ") + c.report + " ("),
              std::string::npos)
        << log;
  }
}

// The local line names the character set of the locale the agent runs in, here one built
// with localedef for ISO-8859-1.
TEST(TVKClientProgram, TheBannerNamesTheLocalesCharacterSet) {
  AgentRoot root;
  const std::string locales = root.Path() + "/locales";
  std::filesystem::create_directories(locales);
  TestPeer::Run("localedef -i en_US -f ISO-8859-1 '" + locales + "/en_US.ISO-8859-1' 2>&1");
  ASSERT_TRUE(std::filesystem::exists(locales + "/en_US.ISO-8859-1")) << "localedef made no locale";
  root.WriteMasthead(kAnyMasthead);
  AgentOptions options;
  options.environment = {"LOCPATH=" + locales, "LC_ALL=en_US.ISO-8859-1", "LANG=en_US.ISO-8859-1", "LC_CTYPE"};
  AgentProcess agent(root, options);
  EXPECT_EQ(agent.Wait(), 21);
  const std::string log = root.LogText();
  const std::size_t at = log.find("ICU local character set: ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("8859-1"), std::string::npos) << line;
  EXPECT_NE(line.find("Transcoding Enabled"), std::string::npos) << line;
}

}  // namespace
