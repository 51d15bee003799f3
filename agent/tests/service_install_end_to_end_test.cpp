// The agent installed as a service with the build's own install rules (cmake --install): what
// the staged installation holds is what its systemd unit and init script start, and the agent
// installed under a root of its own starts through the init script, reports to the fake relay,
// stops within 30 seconds and comes back through its own "-restart".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "platform/files/file_location.h"
#include "settings/lock_file.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

struct Outcome {
  std::string out;
  int status = -1;
};

Outcome Shell(const std::string& command) {
  Outcome outcome;
  outcome.out = TestPeer::Run(command + " 2>&1 </dev/null", &outcome.status);
  return outcome;
}

// The build's install rules into `prefix`, staged in `destdir` when one is given; `before` runs
// first in the same shell (a umask, an environment).
Outcome Install(const std::string& prefix, const std::string& masthead, const std::string& destdir = "",
                const std::string& before = "true") {
  return Shell(before + " && env DESTDIR=" + Quoted(destdir) + " MASTHEAD=" + Quoted(masthead) + " cmake --install " +
               Quoted(TVK_BINARY_DIR) + " --prefix " + Quoted(prefix));
}

Outcome Uninstall(const std::string& manifest, const std::string& destdir = "") {
  return Shell("env DESTDIR=" + Quoted(destdir) + " bash " + Quoted(TVK_SOURCE_DIR) + "/scripts/uninstall.sh " +
               Quoted(manifest));
}

// The names of the ELF file's sections that hold debug information.
std::string DebugSectionsOf(const std::string& path) {
  return Shell("(readelf -S --wide " + Quoted(path) + " | grep -o '\\.\\(z\\)\\?debug_[a-z_]*' | sort -u | tr '\\n' ' ')")
      .out;
}

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool IsExecutableFile(const std::string& path) {
  return std::filesystem::is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// The number the settings file holds under `name` ("name = 12"), -1 when it holds none.
long SettingIn(const std::string& file, const std::string& name) {
  std::smatch match;
  const std::string text = ReadFile(file);
  return std::regex_search(text, match, std::regex("(^|\n)" + name + " *= *([0-9]+)\n")) ? std::stol(match[2].str())
                                                                                         : -1;
}

// The value of the unit's `key=` line, "" when it has none.
std::string UnitValue(const std::string& unit, const std::string& key) {
  std::smatch match;
  return std::regex_search(unit, match, std::regex("(^|\n)" + key + "=([^\n]*)")) ? match[2].str() : "";
}

TEST(ServiceInstall, TheStagedInstallationHoldsWhatTheUnitAndTheInitScriptStart) {
  AgentRoot work;
  const std::string stage = work.Path() + "/stage";
  const Outcome installed = Install("/", "", stage);
  ASSERT_EQ(installed.status, 0) << installed.out;
  // Without a masthead the service cannot start, and the installation says so.
  EXPECT_NE(installed.out.find("the service cannot start until the deployment's masthead is in place at "
                               "/etc/opt/TVKClient/vuzazuvede.kvmh"),
            std::string::npos)
      << installed.out;
  EXPECT_FALSE(std::filesystem::exists(stage + "/etc/opt/TVKClient/vuzazuvede.kvmh"));
  // Nothing was put on this system: the closing lines say where the files are and what starts
  // them once they are in place, the unit's reload first.
  EXPECT_NE(installed.out.find("TVKClient is staged in " + stage + ", not installed on this system.\n"),
            std::string::npos)
      << installed.out;
  EXPECT_NE(installed.out.find("Once the staged files are in place under /, start it with: systemctl daemon-reload && "
                               "systemctl enable --now tvkclient"),
            std::string::npos)
      << installed.out;
  EXPECT_EQ(installed.out.find("is installed"), std::string::npos) << installed.out;
  // No keys or certificates of any deployment come along.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(stage)) {
    const std::string extension = entry.path().extension().string();
    EXPECT_TRUE(extension != ".key" && extension != ".pem" && extension != ".kvmh") << entry.path();
  }

  const std::string unit = ReadFile(stage + "/etc/systemd/system/tvkclient.service");
  EXPECT_EQ(UnitValue(unit, "ExecStart"), "/opt/TVKClient/bin/TVKClient -noservice");
  EXPECT_TRUE(IsExecutableFile(stage + "/opt/TVKClient/bin/TVKClient"));
  EXPECT_EQ(UnitValue(unit, "KillSignal"), "SIGTERM");
  EXPECT_EQ(UnitValue(unit, "TimeoutStopSec"), "30");
  EXPECT_EQ(UnitValue(unit, "Restart"), "on-failure");
  // Under "/" the agent needs no root of its own.
  EXPECT_EQ(UnitValue(unit, "Environment"), "");

  const std::string script = stage + "/etc/init.d/tvkclient";
  EXPECT_EQ(ModeOf(script), 0755u);
  EXPECT_NE(ReadFile(script).find("\nroot=''\n"), std::string::npos);
  EXPECT_NE(ReadFile(script).find("\nprogram=\"$root/opt/TVKClient/bin/TVKClient\"\n"), std::string::npos);

  // The programs where the agent's fixed paths expect them, the folders with the agent's modes.
  for (const char* program : {"TVKClient", "TVKClientUI", "evalq", "xEvalq"})
    EXPECT_TRUE(IsExecutableFile(stage + "/opt/TVKClient/bin/" + program)) << program;
  EXPECT_TRUE(std::filesystem::is_regular_file(stage + "/opt/TVKClient/bin/libscf.so"));
  EXPECT_EQ(std::filesystem::read_symlink(stage + "/opt/TVKClient/bin/XTVKClientUI"), "TVKClientUI");
  for (const char* folder : {"/opt/TVKClient", "/opt/TVKClient/bin", "/etc/opt/TVKClient", "/var/opt/TVKClient"})
    EXPECT_EQ(ModeOf(stage + folder), 0755u) << folder;
  EXPECT_EQ(ModeOf(stage + "/var/opt/TVKClient/tvkclient.config.default"), 0644u);

  // Installed again over a masthead the user put in place: the template it keeps is still the
  // installation's, the masthead stays the user's.
  const std::string masthead = stage + "/etc/opt/TVKClient/vuzazuvede.kvmh";
  WriteFile(masthead, "the user's");
  const Outcome again = Install("/", "", stage);
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("Keeping the masthead: " + masthead), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("the service cannot start"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("TVKClient is staged in " + stage + ", not installed on this system. Once the staged "
                           "files are in place under /, start it with: systemctl daemon-reload"),
            std::string::npos)
      << again.out;
  const std::string manifest = ReadFile(stage + "/opt/TVKClient/install_manifest.txt");
  EXPECT_NE(manifest.find("\n/var/opt/TVKClient/tvkclient.config.default\n"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("vuzazuvede.kvmh"), std::string::npos) << manifest;

  // The manifest lists what the installation put there; uninstalling removes it and keeps the
  // agent's state.
  WriteFile(stage + "/var/opt/TVKClient/tvkclient.config", "");
  const Outcome removed = Uninstall(stage + "/opt/TVKClient/install_manifest.txt", stage);
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_FALSE(std::filesystem::exists(stage + "/opt/TVKClient"));
  EXPECT_FALSE(std::filesystem::exists(script));
  EXPECT_FALSE(std::filesystem::exists(stage + "/etc/systemd/system/tvkclient.service"));
  EXPECT_TRUE(std::filesystem::exists(stage + "/var/opt/TVKClient/tvkclient.config"));
  EXPECT_FALSE(std::filesystem::exists(stage + "/var/opt/TVKClient/tvkclient.config.default"));
  EXPECT_EQ(ReadFile(masthead), "the user's");
}

// A masthead the agent would stop at is refused before anything is copied: the root installed
// to stays as it was, and the message names the file.
TEST(ServiceInstall, AMastheadTheAgentCannotLoadIsRefusedBeforeAnythingIsInstalled) {
  AgentRoot work;
  const std::string folder = work.Path() + "/a folder";
  std::filesystem::create_directories(folder);
  WriteFile(work.Path() + "/README.md", "# TVKClient\n\nA computer-management agent.\n");
  const struct {
    std::string masthead;
    std::string message;
  } cases[] = {
      {work.Path() + "/nothing.kvmh", "MASTHEAD=" + work.Path() + "/nothing.kvmh names no masthead file."},
      {folder, "MASTHEAD=" + folder + " names no masthead file."},
      {work.Path() + "/README.md", "MASTHEAD=" + work.Path() +
                                       "/README.md is not a masthead the agent can start with: it does not read "
                                       "as a masthead."},
      // The tests' deployment is not the one this build's certificates trust.
      {TVK_TEST_DEPLOYMENT "/vuzazuvede.kvmh",
       "MASTHEAD=" TVK_TEST_DEPLOYMENT "/vuzazuvede.kvmh is not a masthead the agent can start with: it is not "
       "signed by a registrar whose certificate this build carries"},
  };
  for (const auto& test : cases) {
    for (const bool staged : {false, true}) {
      const std::string target = work.Path() + "/target";
      const Outcome installed = staged ? Install("/", test.masthead, target) : Install(target, test.masthead);
      EXPECT_NE(installed.status, 0) << installed.out;
      // CMake folds its messages at 80 columns.
      const std::string flat = std::regex_replace(installed.out, std::regex("\\s+"), " ");
      EXPECT_NE(flat.find(test.message), std::string::npos) << installed.out;
      EXPECT_NE(flat.find("Nothing was installed."), std::string::npos) << installed.out;
      EXPECT_FALSE(std::filesystem::exists(target)) << test.masthead;
      std::filesystem::remove_all(target);
    }
  }
}

// The check the install runs is the agent's own: a program built with a deployment's
// certificates takes that deployment's masthead and nothing else.
TEST(ServiceInstall, TheMastheadCheckTakesOnlyTheDeploymentsOwnMasthead) {
  AgentRoot work;
  WriteFile(work.Path() + "/README.md", "# TVKClient\n");
  const std::string masthead = TVK_TEST_DEPLOYMENT "/vuzazuvede.kvmh";
  const struct {
    std::string program;
    std::string file;
    int status;
    std::string reason;
  } cases[] = {
      {MASTHEAD_CHECK_LOCAL_PROGRAM, masthead, 0, ""},
      {MASTHEAD_CHECK_LOCAL_PROGRAM, work.Path() + "/README.md", 1, "it does not read as a masthead\n"},
      {TVK_BINARY_DIR "/bin/masthead_check", masthead, 1,
       "it is not signed by a registrar whose certificate this build carries (CERTIFICATES names the "
       "deployment's)\n"},
  };
  for (const auto& test : cases) {
    int status = -1;
    const std::string reason =
        TestPeer::Run("env TVK_ROOT=" + Quoted(work.Path()) + " " + Quoted(test.program) + " " + Quoted(test.file) +
                          " 2>/dev/null </dev/null",
                      &status);
    EXPECT_EQ(status, test.status) << test.program << " " << test.file;
    EXPECT_EQ(reason, test.reason) << test.program << " " << test.file;
  }
}

// Whatever the umask of the one installing, every folder the installation makes is 0755, every
// program 0755 and every other file 0644, its list included: nobody else can add to them.
TEST(ServiceInstall, EveryFolderAndFileGetsItsModeWhateverTheUmask) {
  AgentRoot work;
  for (const char* umask : {"000", "077"}) {
    for (const bool staged : {false, true}) {
      const std::string made = work.Path() + "/made";
      const std::string root = staged ? made + "/stage" : made + "/srv/tvk";
      const Outcome installed = staged ? Install("/", "", root, std::string("umask ") + umask)
                                       : Install(root, "", "", std::string("umask ") + umask);
      ASSERT_EQ(installed.status, 0) << installed.out;
      ASSERT_TRUE(std::filesystem::exists(root + "/opt/TVKClient/install_manifest.txt"));
      std::size_t checked = 0;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(made)) {
        if (entry.is_symlink()) continue;
        const std::string name = entry.path().filename().string();
        const bool program = name == "TVKClient" || name == "TVKClientUI" || name == "evalq" || name == "xEvalq" ||
                             name == "tvkclient";
        EXPECT_EQ(ModeOf(entry.path().string()), entry.is_directory() || program ? 0755u : 0644u)
            << "umask " << umask << ": " << entry.path();
        ++checked;
      }
      EXPECT_GT(checked, 20u);
      std::filesystem::remove_all(made);
    }
  }
}

// Installed programs carry no debug information unless UNSTRIPPED=1 asks for it; the build's
// copies keep theirs.
TEST(ServiceInstall, TheProgramsAreInstalledStripped) {
  AgentRoot work;
  const std::string built = DebugSectionsOf(TVKCLIENT_PROGRAM);
  ASSERT_NE(built.find("debug_info"), std::string::npos) << built;

  const std::string stage = work.Path() + "/stage";
  const Outcome installed = Install("/", "", stage);
  ASSERT_EQ(installed.status, 0) << installed.out;
  for (const char* program : {"TVKClient", "TVKClientUI", "evalq", "xEvalq", "libscf.so"}) {
    const std::string file = stage + "/opt/TVKClient/bin/" + program;
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
    EXPECT_EQ(DebugSectionsOf(file), "") << program;
  }
  // Stripped, it still runs.
  WriteFile(work.Path() + "/query", "Q: 2 + 3\n");
  const Outcome answered = Shell("env TVK_ROOT=" + Quoted(stage) + " " + Quoted(stage + "/opt/TVKClient/bin/evalq") +
                                 " " + Quoted(work.Path() + "/query"));
  EXPECT_NE(answered.out.find("\nA: 5\n"), std::string::npos) << answered.out;

  const std::string unstripped = work.Path() + "/unstripped";
  const Outcome kept = Install("/", "", unstripped, "export UNSTRIPPED=1");
  ASSERT_EQ(kept.status, 0) << kept.out;
  EXPECT_NE(DebugSectionsOf(unstripped + "/opt/TVKClient/bin/TVKClient").find("debug_info"), std::string::npos);
}

// The uninstall takes the list of what to remove only when nobody but root can have written it,
// and stops the agent with the init script of the root the list stands under, never with one
// the list names.
TEST(ServiceInstall, UninstallRefusesAListAnotherUserCouldWriteAndRunsOnlyItsOwnInitScript) {
  AgentRoot work;
  // Another user reaches the installation.
  ::chmod(work.Path().c_str(), 0755);
  const std::string root = work.Path() + "/root";
  const std::string manifest = root + "/opt/TVKClient/install_manifest.txt";
  const std::string program = root + "/opt/TVKClient/bin/TVKClient";
  const std::string ran = work.Path() + "/ran";
  // A script of another user's, which must never run as root.
  const std::string foreign = work.Path() + "/foreign/etc/init.d/tvkclient";
  std::filesystem::create_directories(std::filesystem::path(foreign).parent_path());
  WriteFile(foreign, "#!/bin/sh\ntouch " + Quoted(ran) + "\n");
  ::chmod(foreign.c_str(), 0777);
  const std::string precious = work.Path() + "/precious";

  const struct {
    const char* name;
    std::string tamper;
    bool refused;
  } cases[] = {
      {"a list owned by nobody", "chown nobody " + Quoted(manifest), true},
      {"a list others may write", "chmod 0666 " + Quoted(manifest), true},
      {"a list its group may write", "chmod 0664 " + Quoted(manifest), true},
      {"a list in a folder others may write", "chmod 0777 " + Quoted(root + "/opt/TVKClient"), true},
      {"a list written by nobody in place",
       "chmod 0666 " + Quoted(manifest) + " && setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c " +
           Quoted("echo " + precious + " >> " + manifest),
       true},
      {"a list naming another init script and a file outside its root",
       "sed -i '1i " + foreign + "\\n" + precious + "' " + Quoted(manifest), false},
      {"its own init script open to others",
       "cp " + Quoted(foreign) + " " + Quoted(root + "/etc/init.d/tvkclient") + " && chmod 0777 " +
           Quoted(root + "/etc/init.d/tvkclient"),
       false},
  };
  for (const auto& test : cases) {
    std::filesystem::remove_all(root);
    std::filesystem::remove(ran);
    WriteFile(precious, "root's");
    const Outcome installed = Install(root, "");
    ASSERT_EQ(installed.status, 0) << installed.out;
    const Outcome tampered = Shell(test.tamper);
    ASSERT_EQ(tampered.status, 0) << test.name << ": " << tampered.out;

    const Outcome removed = Uninstall(manifest);
    if (test.refused) {
      EXPECT_NE(removed.status, 0) << test.name;
      EXPECT_NE(removed.out.find("Not uninstalling: " + manifest), std::string::npos) << test.name << removed.out;
      EXPECT_TRUE(std::filesystem::exists(program)) << test.name;
      EXPECT_TRUE(std::filesystem::exists(manifest)) << test.name;
    } else {
      EXPECT_EQ(removed.status, 0) << test.name << removed.out;
      EXPECT_FALSE(std::filesystem::exists(program)) << test.name;
      EXPECT_FALSE(std::filesystem::exists(manifest)) << test.name;
    }
    EXPECT_FALSE(std::filesystem::exists(ran)) << test.name << removed.out;
    EXPECT_EQ(ReadFile(precious), "root's") << test.name;
    EXPECT_TRUE(std::filesystem::exists(foreign)) << test.name;
  }
}

// The agent installed under the test's root, trusting the tests' deployment: the installed
// program is replaced by the same agent built with that deployment's certificates, and that
// deployment's masthead is put in place.
class InstalledServiceEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(networkNamespaceFailure, "");
    ASSERT_TRUE(relay.Ready());
    // This build's agent trusts no deployment the tests can sign for: the masthead comes after.
    const Outcome installed = Install(root.Path(), "");
    ASSERT_EQ(installed.status, 0) << installed.out;
    ASSERT_NE(installed.out.find("Then start it with: " + InitScript() + " start"), std::string::npos) << installed.out;
    deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
    // The unit as systemd reads it, with the program it starts in place.
    const std::string unit = root.Path() + "/etc/systemd/system/tvkclient.service";
    EXPECT_NE(ReadFile(unit).find("\nEnvironment=TVK_ROOT=" + root.Path() + "\n"), std::string::npos);
    if (TestPeer::Available("systemd-analyze")) {
      const Outcome verified = Shell("systemd-analyze verify " + Quoted(unit));
      EXPECT_EQ(verified.status, 0) << verified.out;
    }
    std::filesystem::copy_file(TVKCLIENT_LOCAL_PROGRAM, Program(), std::filesystem::copy_options::overwrite_existing);
    relay.SetScript(StandardRelayScript(deployment, "http://127.0.0.1:" + std::to_string(relay.HttpPort()),
                                        ScriptActionsFile(deployment, {})));
  }
  void TearDown() override {
    // A daemon that a failed test left behind goes with the root.
    for (const pid_t pid : AgentProcessesUnder(root.Path())) ::kill(pid, SIGKILL);
  }

  std::string InitScript() const { return root.Path() + "/etc/init.d/tvkclient"; }
  std::string Program() const { return root.Path() + "/opt/TVKClient/bin/TVKClient"; }
  Outcome Service(const std::string& command) const { return Shell(Quoted(InitScript()) + " " + command); }
  bool Reported(std::size_t count) const {
    return PollUntil([&] { return ReportBodiesOf(relay).size() >= count; }, std::chrono::seconds(90));
  }
  // The init script finds the agent `pid` running: status says so, and start leaves it be.
  void ExpectFoundRunning(pid_t pid) const {
    const Outcome running = Service("status");
    EXPECT_EQ(running.status, 0);
    EXPECT_EQ(running.out, "TVKClient is running (pid " + std::to_string(pid) + ").\n");
    const Outcome again = Service("start");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "TVKClient is already running (pid " + std::to_string(pid) + ").\n");
  }
  // The agent's process id from "... (pid N)", 0 when the text names none.
  static pid_t PidIn(const std::string& text) {
    std::smatch match;
    return std::regex_search(text, match, std::regex("\\(pid ([0-9]+)\\)")) ? std::stoi(match[1].str()) : 0;
  }

  // First: the agent binds its fixed listen port, which an agent of another test may hold.
  std::string networkNamespaceFailure = TestPeer::EnterNetworkNamespace();
  AgentRoot root;
  std::string relayFolder = [this] {
    std::filesystem::create_directories(root.Path() + "/relay");
    return root.Path() + "/relay";
  }();
  TestPeer::FakeRelay relay{relayFolder};
  LocalDeployment deployment{root.Path() + "/deployment"};
};

TEST_F(InstalledServiceEndToEnd, TheInitScriptStartsTheAgentWhichReportsAndStopsWithinThirtySeconds) {
  const Outcome started = Service("start");
  ASSERT_EQ(started.status, 0) << started.out;
  const pid_t pid = PidIn(started.out);
  ASSERT_GT(pid, 0) << started.out;
  EXPECT_EQ(AgentProcessesUnder(root.Path()), std::vector<pid_t>{pid});
  ASSERT_TRUE(Reported(1)) << root.LogText();

  ExpectFoundRunning(pid);

  const auto before = std::chrono::steady_clock::now();
  const Outcome stopped = Service("stop");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.out, "TVKClient stopped.\n");
  EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
  EXPECT_NE(root.LogText().find("Client shutdown (Service manager stop request)"), std::string::npos);
  const Outcome gone = Service("status");
  EXPECT_EQ(gone.status, 3);
  EXPECT_EQ(gone.out, "TVKClient is not running.\n");
}

// Any process may lock the agent's lock file; only the installed program is taken for the agent.
// A stranger holding it is named, never signalled, and the agent starts once it lets go.
TEST_F(InstalledServiceEndToEnd, AStrangerHoldingTheLockIsNotTakenForTheAgent) {
  const std::string lock = root.StorageFolder() + "/.TVKClientRunning.write";
  {
    LockHolder stranger(root.StorageFolder());
    ASSERT_TRUE(stranger.Locked());
    const std::string holder = "process " + std::to_string(stranger.Pid()) + " (" +
                               std::filesystem::read_symlink("/proc/" + std::to_string(stranger.Pid()) + "/exe")
                                   .string() +
                               ")";

    const Outcome status = Service("status");
    EXPECT_EQ(status.status, 3);
    EXPECT_EQ(status.out, "TVKClient is not running; its lock " + lock + " is held by " + holder + ".\n");
    const Outcome started = Service("start");
    EXPECT_EQ(started.status, 1);
    EXPECT_EQ(started.out, "TVKClient cannot start: it cannot take its lock " + lock + ", which " + holder + " holds.\n");
    EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
    const Outcome stopped = Service("stop");
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.out, "TVKClient is not running; " + holder + " holds its lock " + lock + " and is left alone.\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(stranger.Alive());
    const Outcome restarted = Service("restart");
    EXPECT_NE(restarted.status, 0);
    EXPECT_TRUE(stranger.Alive());
  }

  const Outcome started = Service("start");
  ASSERT_EQ(started.status, 0) << started.out;
  const pid_t pid = PidIn(started.out);
  EXPECT_EQ(AgentProcessesUnder(root.Path()), std::vector<pid_t>{pid});
  EXPECT_EQ(Service("status").out, "TVKClient is running (pid " + std::to_string(pid) + ").\n");
  EXPECT_EQ(Service("stop").out, "TVKClient stopped.\n");
  EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
}

// Any user can make a mount namespace of their own in which a folder of theirs stands over the
// agent's storage folder, and lock their own file there: from outside, its descriptor shows the
// lock's very path and a write lock. It holds nothing of the agent's, whether it came after the
// agent or before (the agent's lock file already there): the agent is found and stopped, and
// it starts, by the init script and through its own "-restart", and once it is killed.
TEST_F(InstalledServiceEndToEnd, AStrangersOwnFileUnderTheLocksPathIsNotTakenForTheLock) {
  // The user reaches the storage folder to mount over it.
  ::chmod(root.Path().c_str(), 0755);
  const std::string own = root.Path() + "/own";
  std::filesystem::create_directories(own);
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chown(own.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string lock = root.StorageFolder() + "/.TVKClientRunning.write";
  const auto descriptorShowsTheLock = [&](pid_t pid) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
      if (std::filesystem::read_symlink(entry.path()) == lock) return true;
    return false;
  };

  for (const bool strangerFirst : {false, true}) {
    SCOPED_TRACE(strangerFirst ? "the stranger came first" : "the agent came first");
    std::optional<LockHolder> stranger;
    if (strangerFirst) stranger.emplace(root.StorageFolder(), false, own);
    const Outcome started = Service("start");
    ASSERT_EQ(started.status, 0) << started.out;
    const pid_t first = PidIn(started.out);
    ASSERT_GT(first, 0) << started.out;
    if (!strangerFirst) stranger.emplace(root.StorageFolder(), false, own);
    ASSERT_TRUE(stranger->Locked());
    ASSERT_TRUE(descriptorShowsTheLock(stranger->Pid()));
    EXPECT_TRUE(std::filesystem::exists(own + "/.TVKClientRunning.write"));

    const Outcome status = Service("status");
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "TVKClient is running (pid " + std::to_string(first) + ").\n");
    const Outcome stopped = Service("stop");
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.out, "TVKClient stopped.\n");
    EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
    EXPECT_EQ(Service("status").out, "TVKClient is not running.\n");

    const Outcome again = Service("start");
    ASSERT_EQ(again.status, 0) << again.out;
    const pid_t second = PidIn(again.out);
    EXPECT_EQ(AgentProcessesUnder(root.Path()), std::vector<pid_t>{second});

    // The agent's own restart stops it and has the init script start it again.
    const Outcome restarted = Shell("env TVK_ROOT=" + Quoted(root.Path()) + " " + Quoted(Program()) + " -restart");
    EXPECT_EQ(restarted.status, 0) << restarted.out;
    const pid_t third = PidIn(restarted.out);
    EXPECT_GT(third, 0) << restarted.out;
    EXPECT_NE(third, second);
    EXPECT_TRUE(PollUntil([&] { return AgentProcessesUnder(root.Path()) == std::vector<pid_t>{third}; }));
    EXPECT_EQ(Service("status").out, "TVKClient is running (pid " + std::to_string(third) + ").\n");

    // A killed agent leaves the lock free, whatever the stranger holds of its own.
    ASSERT_EQ(::kill(third, SIGKILL), 0);
    ASSERT_TRUE(PollUntil([&] { return AgentProcessesUnder(root.Path()).empty(); }));
    const Outcome killed = Service("status");
    EXPECT_EQ(killed.status, 3);
    EXPECT_EQ(killed.out, "TVKClient is not running.\n");
    const Outcome back = Service("start");
    ASSERT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(AgentProcessesUnder(root.Path()), std::vector<pid_t>{PidIn(back.out)});

    EXPECT_TRUE(stranger->Alive());
    EXPECT_EQ(Service("stop").out, "TVKClient stopped.\n");
    EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
  }
}

// Processes that take and drop record locks all the time, as a busy machine's do: each change
// of the system's lock list shifts what a reading of it has not reached yet.
class LockChurn {
 public:
  LockChurn(const std::string& folder, int processes) {
    for (int index = 0; index < processes; ++index) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        const int descriptor =
            ::open((folder + "/churn" + std::to_string(index)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        for (;;) {
          struct flock lock {};
          lock.l_type = F_WRLCK;
          lock.l_whence = SEEK_SET;
          ::fcntl(descriptor, F_SETLKW, &lock);
          ::usleep(1000 + index % 7 * 500);
          lock.l_type = F_UNLCK;
          ::fcntl(descriptor, F_SETLK, &lock);
          ::usleep(1000 + index % 5 * 500);
        }
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~LockChurn() {
    for (const pid_t pid : children_) ::kill(pid, SIGKILL);
    for (const pid_t pid : children_) ::waitpid(pid, nullptr, 0);
  }
  LockChurn(const LockChurn&) = delete;
  LockChurn& operator=(const LockChurn&) = delete;

 private:
  std::vector<pid_t> children_;
};

// The running agent is found by its lock however many other locks come and go meanwhile: a
// stop that missed it would leave it running and say it was not.
TEST_F(InstalledServiceEndToEnd, TheAgentIsFoundWhileOtherLocksComeAndGo) {
  const Outcome started = Service("start");
  ASSERT_EQ(started.status, 0) << started.out;
  const pid_t pid = PidIn(started.out);
  ASSERT_GT(pid, 0) << started.out;
  {
    const std::string folder = root.Path() + "/churn";
    std::filesystem::create_directories(folder);
    const LockChurn churn(folder, 120);
    for (int round = 0; round < 15; ++round) {
      EXPECT_EQ(Service("status").out, "TVKClient is running (pid " + std::to_string(pid) + ").\n") << round;
    }
    EXPECT_EQ(Service("stop").out, "TVKClient stopped.\n");
  }
  EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
}

// An administrator clearing stale lock files removes the running agent's, or puts a link in its
// place: the init script still finds the agent by the removed file it holds, so no second agent
// starts and a stop ends it, and the agent locks a file at its path again at its next pass, a
// link moved aside first. An agent that finds another holding the file at its path stops; a
// killed one leaves the lock free for the next start.
TEST_F(InstalledServiceEndToEnd, ALockFileRemovedWhileTheAgentRunsIsLockedAgainAndLetsNoSecondAgentIn) {
  const std::string lock = root.StorageFolder() + "/.TVKClientRunning.write";
  const FileLocation location(UText(root.StorageFolder() + "/.TVKClientRunning"));
  const auto holder = [&] {
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(lock)) ? LockFile::WriteLockHolder(location)
                                                                                   : 0;
  };
  const std::string relocked = "Lock file " + lock + " was removed or replaced while the agent ran: locked it again";
  const auto startedPid = [&] {
    const Outcome started = Service("start");
    EXPECT_EQ(started.status, 0) << started.out;
    return PidIn(started.out);
  };
  // A link to a file of the folder: the path then names a file the agent never locked.
  const std::string other = root.StorageFolder() + "/other";
  WriteFile(other, "kept\n");
  const std::string relinked = "Lock file " + lock + " was replaced by a symbolic link while the agent ran: moved it "
                               "aside to " + lock + ".bak and locked a new file there";
  const auto relink = [&] {
    std::filesystem::remove(lock + ".bak");
    return ::unlink(lock.c_str()) == 0 && ::symlink(other.c_str(), lock.c_str()) == 0;
  };
  // A FIFO, which the agent would otherwise lock, hiding it from the init script.
  const std::string refifoed = "Lock file " + lock + " was replaced by a FIFO while the agent ran: moved it aside to " +
                               lock + ".bak and locked a new file there";
  const auto refifo = [&] {
    std::filesystem::remove(lock + ".bak");
    return ::unlink(lock.c_str()) == 0 && ::mkfifo(lock.c_str(), 0600) == 0;
  };
  struct Way {
    const char* name;
    std::function<bool()> apply;
    const std::string& line;
  };
  const Way ways[] = {{"removed", [&] { return ::unlink(lock.c_str()) == 0; }, relocked},
                      {"replaced by a FIFO", refifo, refifoed},
                      {"replaced by a link", relink, relinked}};
  const pid_t first = startedPid();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Reported(1)) << root.LogText();

  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Held still while the file is gone, the agent is found by the removed file.
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    ASSERT_TRUE(way.apply());
    ExpectFoundRunning(first);
    EXPECT_EQ(AgentProcessesUnder(root.Path()), std::vector<pid_t>{first});
    ASSERT_EQ(::kill(first, SIGCONT), 0);
    EXPECT_TRUE(PollUntil([&] { return holder() == first; }, std::chrono::seconds(60))) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), way.line) == 1; })) << root.LogText();
    EXPECT_EQ(Service("status").out, "TVKClient is running (pid " + std::to_string(first) + ").\n");
  }
  // The link was set aside as it was, and the file it names left alone.
  EXPECT_EQ(std::filesystem::read_symlink(lock + ".bak"), other);
  EXPECT_EQ(ReadFile(other), "kept\n");

  // Replaced by a link again, a stop ends the agent whichever file it holds by then.
  ASSERT_TRUE(relink());
  const Outcome stopped = Service("stop");
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.out, "TVKClient stopped.\n");
  EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
  EXPECT_EQ(Service("status").status, 3);
  // The next start finds the path clear, as after a removal: the link the stop may have left
  // there goes.
  std::filesystem::remove(lock);

  // Locked again and then killed, it leaves the lock free.
  const pid_t second = startedPid();
  ASSERT_GT(second, 0);
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  ASSERT_TRUE(PollUntil([&] { return holder() == second; }, std::chrono::seconds(60))) << root.LogText();
  ASSERT_EQ(::kill(second, SIGKILL), 0);
  ASSERT_TRUE(PollUntil([&] { return AgentProcessesUnder(root.Path()).empty(); }));
  const Outcome killed = Service("status");
  EXPECT_EQ(killed.status, 3);
  EXPECT_EQ(killed.out, "TVKClient is not running.\n");
  const pid_t third = startedPid();
  ASSERT_GT(third, 0);
  EXPECT_EQ(holder(), third);
  EXPECT_EQ(AgentProcessesUnder(root.Path()), std::vector<pid_t>{third});

  // An agent started by hand while the file was gone holds the new one: the first to have run
  // stops, saying why, and the one that holds the file at the path goes on.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Entering Service Loop.") >= 3; })) << root.LogText();
  ASSERT_EQ(::kill(third, SIGSTOP), 0);
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  // The stopped agent may hold the site database mid-write, which the new one's start waits
  // for: its start is awaited only once the stopped one goes on.
  auto byHand = std::async(std::launch::async, [&] {
    return Shell("cd / && env -i PATH=/usr/bin:/bin TVK_ROOT=" + Quoted(root.Path()) + " " + Quoted(Program()));
  });
  pid_t fourth = 0;
  EXPECT_TRUE(PollUntil([&] { return (fourth = static_cast<pid_t>(holder())) > 0 && fourth != third; },
                        std::chrono::seconds(120)));
  EXPECT_EQ(::kill(third, SIGCONT), 0);
  const Outcome started = byHand.get();
  EXPECT_EQ(started.status, 0) << started.out;
  EXPECT_TRUE(PollUntil([&] { return AgentProcessesUnder(root.Path()) == std::vector<pid_t>{fourth}; },
                        std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "Lock file " + lock + " was replaced and is locked by process " +
                                        std::to_string(fourth) +
                                        ": another TVKClient runs on this storage folder, this one stops"),
            1u)
      << root.LogText();
  EXPECT_NE(root.LogText().find("Client shutdown (An instance of TVKClient.exe is already running)"), std::string::npos);
  EXPECT_EQ(Service("status").out, "TVKClient is running (pid " + std::to_string(fourth) + ").\n");
  // A FIFO in the file's place as it runs: the agent is found, by the removed file or the new one
  // it locked, and a stop ends it.
  ASSERT_TRUE(refifo());
  EXPECT_EQ(Service("status").out, "TVKClient is running (pid " + std::to_string(fourth) + ").\n");
  EXPECT_EQ(Service("stop").out, "TVKClient stopped.\n");
  EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
}

// What stands at a lock file's path at the start and is no regular file (a link, which the lock
// never follows, or a FIFO) is moved aside by the rule that moves it aside while the agent runs,
// with one line: the agent starts, and the init script finds and stops it. What the link names
// is left alone.
TEST_F(InstalledServiceEndToEnd, ALinkOrFIFOAtALockPathAtTheStartIsSetAsideAndTheAgentStarts) {
  const std::string other = root.StorageFolder() + "/other";
  WriteFile(other, "kept\n");
  const struct {
    const char* name;
    const char* suffix;
    bool link;  // else a FIFO
  } cases[] = {{"a link at the lock file", ".write", true},
               {"a FIFO at the lock file", ".write", false},
               {"a link at its companion", ".read", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root.StorageFolder() + "/.TVKClientRunning" + c.suffix;
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".bak");
    ASSERT_EQ(c.link ? ::symlink(other.c_str(), path.c_str()) : ::mkfifo(path.c_str(), 0600), 0);
    const std::string line = path + " was no regular file: moved aside to " + path + ".bak, and the file is made anew.";
    const std::size_t said = CountOf(root.LogText(), line);
    const Outcome started = Service("start");
    ASSERT_EQ(started.status, 0) << started.out << root.LogText();
    const pid_t pid = PidIn(started.out);
    ASSERT_GT(pid, 0) << started.out;
    ExpectFoundRunning(pid);
    EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), line) == said + 1; })) << root.LogText();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_EQ(c.link, std::filesystem::is_symlink(path + ".bak"));
    EXPECT_EQ(!c.link, std::filesystem::is_fifo(std::filesystem::symlink_status(path + ".bak")));
    EXPECT_EQ(Service("stop").out, "TVKClient stopped.\n");
    EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
  }
  EXPECT_EQ(ReadFile(other), "kept\n");
}

// An agent in a mount namespace of its own, as a service manager's sandbox starts it, is found
// by the removed lock file it holds as one in the script's namespace is: it sees the same data
// folder at the lock's path.
TEST_F(InstalledServiceEndToEnd, AnAgentInAMountNamespaceOfItsOwnIsFoundByTheRemovedLockFileItHolds) {
  const std::string lock = root.StorageFolder() + "/.TVKClientRunning.write";
  const FileLocation location(UText(root.StorageFolder() + "/.TVKClientRunning"));
  const Outcome byHand = Shell("cd / && unshare -m --propagation private env -i PATH=/usr/bin:/bin TVK_ROOT=" +
                               Quoted(root.Path()) + " " + Quoted(Program()));
  ASSERT_EQ(byHand.status, 0) << byHand.out;
  pid_t pid = 0;
  ASSERT_TRUE(PollUntil(
      [&] {
        const std::vector<pid_t> agents = AgentProcessesUnder(root.Path());
        pid = agents.size() == 1 ? agents[0] : 0;
        return pid > 0 && std::filesystem::exists(lock) && LockFile::WriteLockHolder(location) == pid;
      },
      std::chrono::seconds(120)))
      << root.LogText();
  const auto namespaceOf = [](const std::string& process) {
    return std::filesystem::read_symlink("/proc/" + process + "/ns/mnt").string();
  };
  ASSERT_NE(namespaceOf(std::to_string(pid)), namespaceOf("self"));
  EXPECT_EQ(Service("status").out, "TVKClient is running (pid " + std::to_string(pid) + ").\n");

  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  ExpectFoundRunning(pid);
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_EQ(Service("stop").out, "TVKClient stopped.\n");
  EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
}

// A killed agent leaves no lock behind: the init script sees it stopped, and its restart
// brings it back on the registration and report sequence it had.
TEST_F(InstalledServiceEndToEnd, AKilledAgentIsStartedAgainByTheInitScriptOnWhatItHad) {
  const Outcome started = Service("start");
  ASSERT_EQ(started.status, 0) << started.out;
  const pid_t first = PidIn(started.out);
  ASSERT_GT(first, 0) << started.out;
  ASSERT_TRUE(Reported(1)) << root.LogText();
  const std::string settings = root.StorageFolder() + "/tvkclient.config";
  ASSERT_TRUE(PollUntil([&] { return SettingIn(settings, "ReportSequenceNumber") > 0; })) << ReadFile(settings);
  const long computer = SettingIn(settings, "ComputerId");
  const long sequence = SettingIn(settings, "ReportSequenceNumber");
  ASSERT_GT(computer, 0) << ReadFile(settings);

  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(PollUntil([&] { return AgentProcessesUnder(root.Path()).empty(); }));
  const Outcome gone = Service("status");
  EXPECT_EQ(gone.status, 3);
  EXPECT_EQ(gone.out, "TVKClient is not running.\n");

  const Outcome restarted = Service("restart");
  ASSERT_EQ(restarted.status, 0) << restarted.out;
  const pid_t second = PidIn(restarted.out);
  EXPECT_EQ(restarted.out.substr(0, restarted.out.find('\n') + 1), "TVKClient is not running.\n");
  EXPECT_EQ(AgentProcessesUnder(root.Path()), std::vector<pid_t>{second});
  // It registers again as the computer it was, and sends nothing it had already reported.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Starting Service Loop.") == 2; },
                        std::chrono::seconds(90)))
      << root.LogText();
  std::size_t registrations = 0;
  for (const std::string& request : relay.Requests())
    if (request.find("RequestType=RegisterMe") != std::string::npos &&
        request.find("&Body=" + std::to_string(computer) + "&") != std::string::npos)
      ++registrations;
  EXPECT_GE(registrations, 1u);
  EXPECT_EQ(CountOf(root.LogText(), "Full Report posted successfully"), 1u) << root.LogText();
  EXPECT_GE(SettingIn(settings, "ReportSequenceNumber"), sequence);
  EXPECT_EQ(SettingIn(settings, "ComputerId"), computer);

  EXPECT_EQ(Service("stop").status, 0);
  EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
}

TEST_F(InstalledServiceEndToEnd, RestartStopsTheAgentAndStartsItAgainThroughTheInitScript) {
  const Outcome started = Service("start");
  ASSERT_EQ(started.status, 0) << started.out;
  const pid_t first = PidIn(started.out);
  ASSERT_TRUE(Reported(1)) << root.LogText();

  const Outcome restarted = Shell("env TVK_ROOT=" + Quoted(root.Path()) + " " + Quoted(Program()) + " -restart");
  EXPECT_EQ(restarted.status, 0) << restarted.out;
  const pid_t second = PidIn(restarted.out);
  EXPECT_GT(second, 0) << restarted.out;
  EXPECT_NE(second, first);
  // The stopped agent has let go of its lock; its process ends a moment later.
  EXPECT_TRUE(PollUntil([&] { return AgentProcessesUnder(root.Path()) == std::vector<pid_t>{second}; }));
  // The agent that came back runs its service loop again.
  EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Starting Service Loop.") == 2; },
                        std::chrono::seconds(90)))
      << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "Client shutdown (Service manager stop request)"), 1u);

  EXPECT_EQ(Service("stop").status, 0);
  EXPECT_TRUE(AgentProcessesUnder(root.Path()).empty());
}

// With no start command at all, "-restart" leaves the agent stopped and says so (2045, of which
// the shell sees 253), naming each command it tried and why it could not run; none of them is
// there, so none is waited for.
TEST(ServiceRestart, WithoutAStartCommandTheAgentStaysStoppedAndTheUserIsTold) {
  AgentRoot root;
  LockHolder agent(root.StorageFolder());
  ASSERT_TRUE(agent.Locked());
  const auto start = std::chrono::steady_clock::now();
  const Outcome restarted = Shell("env TVK_ROOT=" + Quoted(root.Path()) + " " + Quoted(TVKCLIENT_PROGRAM) + " -restart");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  EXPECT_EQ(restarted.status, 2045 & 0xff);
  EXPECT_EQ(restarted.out, "TVKClient was stopped but could not be started again: none of its start commands could "
                           "be run (" +
                               root.Path() + "/usr/sbin/svcadm: No such file or directory; " + root.Path() +
                               "/etc/init.d/tvkclient: not installed; " + root.Path() +
                               "/bin/systemctl: No such file or directory). Start it by hand.\n");
  EXPECT_TRUE(PollUntil([&] { return !agent.Alive(); }));
}

}  // namespace
