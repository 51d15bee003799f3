// The program's command-line actions run as processes under a fresh root: their messages byte
// for byte and their exit codes (the shell sees the low eight bits), against a running agent
// held at its masthead read where one is needed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/tests/agent_process.h"
#include "testsupport/peer.h"
#include "testsupport/reachable_program.h"

namespace {

using namespace AgentTests;

struct Outcome {
  std::string out;
  int status = -1;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

Outcome RunActions(const AgentRoot& root, const std::string& arguments, const std::string& prefix = "") {
  Outcome outcome;
  // A user other than the test's may not reach the build folder: that user runs a copy.
  const std::string program = prefix.empty() ? TVKCLIENT_PROGRAM : TestPeer::ReachableProgram(TVKCLIENT_PROGRAM);
  const std::string command = prefix + " env TVK_ROOT=" + Quoted(root.Path()) + " " + Quoted(program) + " " +
                              arguments + " 2>/dev/null </dev/null";
  outcome.out = TestPeer::Run(command, &outcome.status);
  return outcome;
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// An installed agent has its settings file; the settings are written into it.
void InstallSettingsFile(const AgentRoot& root) { WriteText(root.StorageFolder() + "/tvkclient.config", ""); }

std::string SettingsFileText(const AgentRoot& root) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(root.StorageFolder())) {
    if (entry.path().filename().string().rfind("tvkclient.config", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    text += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return text;
}

TEST(CommandLineActions, SetSettingsExitCodesAndMessages) {
  AgentRoot root;
  InstallSettingsFile(root);
  const std::string folder = root.Path() + "/json";
  WriteText(folder + "/bad.json", "{\"client_settings\": [");
  WriteText(folder + "/good.json",
            "{\"client_settings\": [{\"key\": \"_Test_Unknown\", \"value\": \"anything\"}],"
            " \"global_settings\": [{\"key\": \"_Test_Global\", \"value\": null}]}");
  WriteText(folder + "/invalid.json",
            "{\"client_settings\": [{\"key\": \"_Test_First\", \"value\": \"1\"},"
            " {\"key\": \"_TVKClient_Relay_EnableAutomaticSelection\", \"value\": \"maybe\"},"
            " {\"key\": \"_Test_After\", \"value\": \"2\"}]}");
  const struct {
    std::string arguments;
    int status;
    std::string out;
  } cases[] = {
      {"-setSettings", 254, "Aborting because JSON file was not supplied.\n"},
      {"-setSettings ''", 0, ""},
      {"-setSettings " + Quoted(folder + "/missing.json"), 252,
       "Cannot find the specified JSON file \"" + folder + "/missing.json\" \n"},
      {"-setSettings " + Quoted(folder + "/bad.json"), 253,
       "Cannot parse the specified JSON file \"" + folder + "/bad.json\" \n"},
      {"-setSettings " + Quoted(folder + "/invalid.json"), 249,
       "Failed to update the Client Setting \"_TVKClient_Relay_EnableAutomaticSelection\". Invalid setting value.\n"},
      {"word -setSettings " + Quoted(folder + "/good.json") + " more", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunActions(root, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
  }
  const std::string settings = SettingsFileText(root);
  // The entry before the rejected one stays written, the one after it is not.
  EXPECT_NE(settings.find("_Test_First"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("_Test_After"), std::string::npos) << settings;
  EXPECT_NE(settings.find("_Test_Unknown"), std::string::npos) << settings;
  EXPECT_NE(settings.find("_Test_Global"), std::string::npos) << settings;
}

TEST(CommandLineActions, ActionWordsAndTheirMissingArguments) {
  AgentRoot root;
  const struct {
    const char* arguments;
    int status;
    const char* out;
  } cases[] = {
      {"-register", 255, "Aborting key exchange because password was not supplied.\n"},
      {"-update-certificate", 255, "Aborting certificate update because password was not supplied.\n"},
      // No agent runs: nothing to restart, nothing written.
      {"x -restart y", 255, ""},
      // Without a masthead the start-up of the encryption fails.
      {"-encrypt secret", 255, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunActions(root, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    if (std::string(c.arguments) != "-encrypt secret") {
      EXPECT_EQ(outcome.out, c.out);
    }
  }
}

// Where the agent has no folder to work in, each action says which folder or file is missing
// (or that the folder cannot be written), on standard output alone and with no bare system
// error; "already running" is said only while an agent holds the lock (below).
TEST(CommandLineActions, OnARootWithoutItsFoldersEachActionNamesWhatIsMissing) {
  const std::string settings = "{\"client_settings\": [{\"key\": \"_Test_Setting\", \"value\": \"1\"}]}";
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  const struct {
    const char* name;
    bool storage;
    std::string arguments;
    std::string user;
    std::string out;
  } cases[] = {
      {"settings, empty root", false, "-setSettings {j}", "",
       "Aborting because TVKClient's data folder {r}/var/opt/TVKClient is missing, and so is the deployment's "
       "masthead {r}/etc/opt/TVKClient/vuzazuvede.kvmh (an installation puts them in place).\n"},
      {"settings, a data folder another user owns", true, "-setSettings {j}", nobody,
       "Aborting because TVKClient's data folder {r}/var/opt/TVKClient cannot be written by this user.\n"},
      {"restart, empty root", false, "-restart", "",
       "Aborting restart because TVKClient's data folder {r}/var/opt/TVKClient is missing, and so is the "
       "deployment's masthead {r}/etc/opt/TVKClient/vuzazuvede.kvmh (an installation puts them in place).\n"},
      {"encrypt, empty root", false, "-encrypt hello", "",
       "Aborting encryption because the deployment's masthead {r}/etc/opt/TVKClient/vuzazuvede.kvmh is missing.\n"},
      {"encrypt, no masthead", true, "-encrypt hello", "",
       "Aborting encryption because the deployment's masthead {r}/etc/opt/TVKClient/vuzazuvede.kvmh is missing.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentRoot root;
    std::filesystem::permissions(root.Path(), std::filesystem::perms::all);
    const std::string json = root.Path() + "/settings.json";
    WriteText(json, settings);
    std::filesystem::permissions(json, std::filesystem::perms::all);
    if (!c.storage) std::filesystem::remove_all(root.StorageFolder());
    std::string arguments = c.arguments;
    if (const std::size_t at = arguments.find("{j}"); at != std::string::npos) arguments.replace(at, 3, Quoted(json));
    const std::string program = c.user.empty() ? TVKCLIENT_PROGRAM : TestPeer::ReachableProgram(TVKCLIENT_PROGRAM);
    int status = -1;
    const std::string both = TestPeer::Run(c.user + " env TVK_ROOT=" + Quoted(root.Path()) + " " + Quoted(program) +
                                               " " + arguments + " 2>&1 </dev/null",
                                           &status);
    std::string out = c.out;
    for (std::size_t at = out.find("{r}"); at != std::string::npos; at = out.find("{r}")) out.replace(at, 3, root.Path());
    EXPECT_EQ(both, out);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(std::filesystem::exists(root.StorageFolder()), c.storage);
  }
}

TEST(CommandLineActions, CertificateActionsRefuseANonRootUser) {
  AgentRoot root;
  std::filesystem::permissions(root.Path(), std::filesystem::perms::all);
  for (const char* action : {"-register secret server.example", "-update-certificate secret server.example"}) {
    SCOPED_TRACE(action);
    const Outcome outcome = RunActions(root, action, "setpriv --reuid=65534 --regid=65534 --clear-groups");
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.out, "Aborting key exchange because you are not root.\n");
  }
}

TEST(CommandLineActions, TheEncryptionPromptDoesNotEchoAndAnEmptyAnswerAborts) {
  AgentRoot root;
  // The prompt comes only where there is a masthead to take the key from.
  root.WriteMasthead("not read before the text is given\n");
  // A terminal of Python's making: the prompt comes, the typed line is not echoed back.
  const std::string script =
      "import os, pty, sys\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0:\n"
      "    os.environ['TVK_ROOT'] = sys.argv[2]\n"
      "    os.execv(sys.argv[1], [sys.argv[1], '-encrypt'])\n"
      "seen = b''\n"
      "while b'Enter the text to encrypt: ' not in seen:\n"
      "    seen += os.read(fd, 1024)\n"
      "os.write(fd, b'\\n')\n"
      "rest = b''\n"
      "try:\n"
      "    while True:\n"
      "        chunk = os.read(fd, 1024)\n"
      "        if not chunk: break\n"
      "        rest += chunk\n"
      "except OSError:\n"
      "    pass\n"
      "_, status = os.waitpid(pid, 0)\n"
      "sys.stdout.write(repr(rest) + ' ' + str(os.waitstatus_to_exitcode(status)))\n";
  WriteText(root.Path() + "/prompt.py", script);
  const std::string out = TestPeer::Run("python3 " + Quoted(root.Path() + "/prompt.py") + " " +
                                        Quoted(TVKCLIENT_PROGRAM) + " " + Quoted(root.Path()));
  EXPECT_EQ(out, "b'\\r\\nAborting encryption because the text to encrypt was not supplied.\\r\\n' 0");
}

TEST(CommandLineActions, SettingsAreRefusedAndRestartStopsAndStartsWhileAnAgentRuns) {
  AgentRoot root;
  InstallSettingsFile(root);
  // The start command is a recording script under the root.
  WriteText(root.Path() + "/usr/sbin/svcadm", "#!/bin/sh\necho \"$0 $*\" > \"$TVK_ROOT/started\"\n");
  std::filesystem::permissions(root.Path() + "/usr/sbin/svcadm", std::filesystem::perms::owner_all);
  WriteText(root.Path() + "/settings.json", "{\"client_settings\": [{\"key\": \"_Test_Held\", \"value\": \"1\"}]}");
  {
    LockHolder agent(root.StorageFolder());
    ASSERT_TRUE(agent.Locked());
    const Outcome refused = RunActions(root, "-setSettings " + Quoted(root.Path() + "/settings.json"));
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.out, "Aborting because the process is already running. Please stop it and try again.\n");
    EXPECT_EQ(SettingsFileText(root).find("_Test_Held"), std::string::npos);

    // A user who may not signal the agent fails at once.
    std::filesystem::permissions(root.Path(), std::filesystem::perms::all);
    std::filesystem::permissions(root.StorageFolder() + "/.TVKClientRunning.write", std::filesystem::perms::all);
    const Outcome refusedSignal =
        RunActions(root, "-restart", "setpriv --reuid=65534 --regid=65534 --clear-groups");
    EXPECT_EQ(refusedSignal.status, 254);

    const Outcome restarted = RunActions(root, "-restart");
    EXPECT_EQ(restarted.status, 0);
    EXPECT_EQ(restarted.out, "");
  }
  std::ifstream started(root.Path() + "/started");
  std::string line;
  std::getline(started, line);
  EXPECT_EQ(line.substr(line.find(' ') + 1), "enable TVKClient");
  // With the holder gone the settings are written.
  EXPECT_EQ(RunActions(root, "-setSettings " + Quoted(root.Path() + "/settings.json")).status, 0);
  EXPECT_NE(SettingsFileText(root).find("_Test_Held"), std::string::npos);
}

// The one slow test: a holder that ignores SIGTERM is killed after fifteen polls two seconds apart.
TEST(CommandLineActions, AHolderIgnoringSigtermIsKilledAfterThirtySeconds) {
  AgentRoot root;
  WriteText(root.Path() + "/usr/sbin/svcadm", "#!/bin/sh\necho \"$*\" > \"$TVK_ROOT/started\"\n");
  std::filesystem::permissions(root.Path() + "/usr/sbin/svcadm", std::filesystem::perms::owner_all);
  LockHolder agent(root.StorageFolder(), true);
  ASSERT_TRUE(agent.Locked());
  const auto start = std::chrono::steady_clock::now();
  const Outcome restarted = RunActions(root, "-restart");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(restarted.status, 0);
  EXPECT_GE(elapsed, std::chrono::seconds(30));
  EXPECT_TRUE(std::filesystem::exists(root.Path() + "/started"));
}

}  // namespace


#include "agent/command_line_actions.h"

namespace {

TEST(CertificateActionUrls, KeyExchangeRelayAndGivenServer) {
  const struct {
    const char* address;
    const char* url;
  } relays[] = {{"relay.example", "http://relay.example:52311/"},
                {"relay.example:8080", "http://relay.example:8080/"},
                {"https://relay.example", "https://relay.example:52311/"},
                {"https://relay.example:443/path", "https://relay.example:443/"},
                {"[fd00::1]", "http://[fd00::1]:52311/"}};
  for (const auto& c : relays) EXPECT_EQ(KeyExchangeRelayUrl(c.address, 52311), c.url) << c.address;
  for (const auto& [server, url] : std::vector<std::pair<std::string, std::string>>{
           {"http://server:52311", "http://server:52311/"}, {"server/", "server/"}}) {
    std::string resolved;
    EXPECT_TRUE(ResolveServerUrl(server, resolved));
    EXPECT_EQ(resolved, url);
  }
}

}  // namespace
