// The agent shows its actions to the user at the console. The real agent, run as root, finds the
// console login of a test user in its login records and that user's X session through /proc,
// launches the real TVKClientUI there, and carries the user's answers back to its actions; the
// windows are read from their pixels and clicked with xdotool.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "agent/tests/stored_census.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "testsupport/network_namespace.h"
#include "testsupport/peer.h"
#include "testsupport/reachable_program.h"
#include "uichannel/transport/tests/x_session_fixtures.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

// The NUL-separated strings of a /proc file.
std::vector<std::string> ProcStrings(pid_t pid, const char* leaf) {
  std::vector<std::string> strings;
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/" + leaf));
  for (std::string entry; std::getline(in, entry, '\0');) strings.push_back(entry);
  return strings;
}

// The "Uid:" or "Gid:" line of /proc/<pid>/status: real, effective, saved, file system.
std::string StatusIds(pid_t pid, const std::string& key) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "";
}

pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

// The children of `parent` whose argument 0 is `name`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string leaf = entry.path().filename().string();
    if (leaf.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(leaf);
    if (ParentOf(pid) != parent) continue;
    const std::vector<std::string> arguments = ProcStrings(pid, "cmdline");
    if (name.empty() || (!arguments.empty() && arguments[0] == name)) found.push_back(pid);
  }
  return found;
}

// How the login records name the console's login: its line, host and id.
struct LoginLine {
  const char* line;
  const char* host;
  const char* id;
};
constexpr LoginLine kConsoleLine{"console", "", "cons"};

// The console's login as a display manager leaves it: a shell of the test user's, without a
// display of its own, whose child (the X session) carries the display and its authority, and
// the local host name when one is given. The login records name the shell on "console" (or as
// `record` says), and the console's display 0 has its socket.
class ConsoleLogin {
 public:
  ConsoleLogin(const std::string& root, const struct passwd& user, const std::string& display,
               const std::string& authority, const LoginLine& record = kConsoleLine,
               const std::string& hostName = "")
      : record_(record) {
    login_ = ::fork();
    if (login_ == 0) {
      ::setpgid(0, 0);
      if (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0) ::_exit(126);
      // The values pass through the shell's environment as they are, line breaks and all.
      const char* command = "env DISPLAY=\"$SESSION_DISPLAY\" XAUTHORITY=\"$SESSION_XAUTHORITY\" "
                            "${SESSION_HOST:+\"XAUTHLOCALHOSTNAME=$SESSION_HOST\"} sleep 600 & wait";
      std::string home = std::string("HOME=") + user.pw_dir, name = std::string("LOGNAME=") + user.pw_name;
      std::string shown = "SESSION_DISPLAY=" + display, named = "SESSION_XAUTHORITY=" + authority,
                  host = "SESSION_HOST=" + hostName;
      char path[] = "PATH=/usr/bin:/bin";
      char* const env[] = {home.data(), name.data(), path, shown.data(), named.data(), host.data(), nullptr};
      ::execle("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr), env);
      ::_exit(127);
    }
    // The session's process exists once its environment names the display.
    PollUntil([&] {
      for (pid_t child : ChildrenNamed(login_, "sleep"))
        for (const std::string& entry : ProcStrings(child, "environ"))
          if (entry == "DISPLAY=" + display) return (session_ = child) > 0;
      return false;
    });
    WriteLoginRecord(root, user.pw_name);
    WritePasswdEntry(root, user);
    MakeDisplayZeroSocket(root);
  }
  ~ConsoleLogin() {
    if (login_ <= 0) return;
    ::kill(-login_, SIGKILL);
    ::waitpid(login_, nullptr, 0);
  }
  ConsoleLogin(const ConsoleLogin&) = delete;
  ConsoleLogin& operator=(const ConsoleLogin&) = delete;

  pid_t Login() const { return login_; }
  pid_t Session() const { return session_; }

 private:
  // The root's password file names the user, as a machine's does for whoever logs in on it.
  static void WritePasswdEntry(const std::string& root, const struct passwd& user) {
    const std::string path = root + "/etc/passwd";
    const std::string line = std::string(user.pw_name) + ":x:" + std::to_string(user.pw_uid) + ":" +
                             std::to_string(user.pw_gid) + "::" + user.pw_dir + ":" + user.pw_shell + "\n";
    std::filesystem::create_directories(root + "/etc");
    if (ReadFile(path).find(line) == std::string::npos) std::ofstream(path, std::ios::app) << line;
  }
  void WriteLoginRecord(const std::string& root, const char* name) const {
    struct utmp record = {};
    record.ut_type = USER_PROCESS;
    record.ut_pid = login_;
    std::strncpy(record.ut_line, record_.line, sizeof record.ut_line);
    std::strncpy(record.ut_id, record_.id, sizeof record.ut_id);
    std::strncpy(record.ut_host, record_.host, sizeof record.ut_host);
    std::strncpy(record.ut_user, name, sizeof record.ut_user);
    record.ut_tv.tv_sec = static_cast<std::int32_t>(std::time(nullptr));
    std::filesystem::create_directories(root + "/var/run");
    std::ofstream(root + _PATH_UTMP, std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
  }
  // Root's sticky folder of display sockets, holding the console display's.
  static void MakeDisplayZeroSocket(const std::string& root) {
    const std::string folder = root + "/tmp/.X11-unix";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 01777);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/X0", folder.c_str());
    ::bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
    ::close(fd);
  }

  LoginLine record_;
  pid_t login_ = -1;
  pid_t session_ = -1;
};

// One word of a window as tesseract reads it, in the window's own pixels.
struct ReadWord {
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  std::string line;
};

// The words as the font's glyphs read: letter case, punctuation, and the "m" and "w" that read
// as "n" and "v", aside.
std::string Plain(const std::string& text) {
  std::string plain;
  for (char c : text) {
    const unsigned char letter = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::isalnum(letter)) plain += letter == 'm' ? 'n' : letter == 'w' ? 'v' : static_cast<char>(letter);
    if (std::isspace(letter) && !plain.empty() && plain.back() != ' ') plain += ' ';
  }
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return plain;
}

class Screen {
 public:
  Screen(const xfixtures::AuthorizedDisplay& display, std::string folder)
      : display_(display), folder_(std::move(folder)) {}

  // The first window with the title, or "" after the time limit.
  std::string Window(const std::string& title, std::chrono::seconds limit = std::chrono::seconds(60)) const {
    std::string window;
    PollUntil(
        [&] {
          std::istringstream ids(display_.Run("xdotool search --onlyvisible --name '^" + title + "$'"));
          return static_cast<bool>(ids >> window) && window.find_first_not_of("0123456789") == std::string::npos;
        },
        limit);
    return window.find_first_not_of("0123456789") == std::string::npos ? window : "";
  }
  bool Gone(const std::string& title, std::chrono::seconds limit = std::chrono::seconds(20)) const {
    return PollUntil(
        [&] { return display_.Run("xdotool search --onlyvisible --name '^" + title + "$'").find_first_of("0123456789") == std::string::npos; },
        limit);
  }
  // The screen as `name`.png in the folder, and the words of `window` read from it.
  std::vector<ReadWord> Read(const std::string& window, const std::string& name) const {
    const std::string shot = folder_ + "/" + name + ".png";
    display_.Run("xwd -root -silent | convert xwd:- png:" + shot);
    int x = 0, y = 0, width = 0, height = 0;
    std::istringstream geometry(display_.Run("xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(geometry, line);) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals);
      const int value = std::atoi(line.c_str() + equals + 1);
      if (key == "X") x = value;
      if (key == "Y") y = value;
      if (key == "WIDTH") width = value;
      if (key == "HEIGHT") height = value;
    }
    // Three times larger and softened, the small bitmap font reads reliably.
    const std::string scaled = folder_ + "/" + name + ".ocr.png";
    // One thread each: the suite runs many readings side by side, and the tools' own thread
    // pools, each as wide as the machine, then spin against one another.
    TestPeer::Run("MAGICK_THREAD_LIMIT=1 convert '" + shot + "' -crop " + std::to_string(width) + "x" +
                  std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) + " -colorspace Gray -resize 300% '" + scaled + "'");
    // The frames of small buttons hide their labels from tesseract: a copy without the long
    // lines shows them.
    const std::string unframed = folder_ + "/" + name + ".unframed.png";
    TestPeer::Run("MAGICK_THREAD_LIMIT=1 convert '" + scaled + "' -threshold 50% -negate \\( +clone -morphology Open rectangle:45x1 \\) "
                  "\\( -clone 0 -morphology Open rectangle:1x45 \\) \\( -clone 1 -clone 2 -compose lighten -composite \\) "
                  "-delete 1,2 -compose minus_src -composite -negate '" + unframed + "'");
    // Read as a page, tesseract takes the highlighted lines; as sparse text, the buttons. The
    // words of every reading count.
    std::vector<ReadWord> words;
    for (const auto& [image, layout] : {std::pair{scaled, "3"}, std::pair{scaled, "11"}, std::pair{unframed, "11"}}) {
      std::istringstream table(
          TestPeer::Run("OMP_THREAD_LIMIT=1 tesseract '" + image + "' stdout --psm " + layout + " tsv 2>/dev/null"));
      for (std::string row; std::getline(table, row);) {
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        if (fields.size() < 12 || fields[0] != "5" || Plain(fields[11]).empty()) continue;
        words.push_back({fields[11], std::atoi(fields[6].c_str()) / 3, std::atoi(fields[7].c_str()) / 3,
                         std::atoi(fields[8].c_str()) / 3, std::atoi(fields[9].c_str()) / 3,
                         std::string(layout) + (image == unframed ? "u." : ".") + fields[2] + "." + fields[3] + "." + fields[4]});
      }
    }
    return words;
  }
  // The window's text, its lines one after the other.
  static std::string Text(const std::vector<ReadWord>& words) {
    std::string text, line;
    for (const ReadWord& word : words) {
      if (!text.empty()) text += word.line == line ? " " : "\n";
      text += word.text;
      line = word.line;
    }
    return text;
  }
  // The first run of words on one line that reads `phrase`; none when no line has it.
  static std::optional<ReadWord> Find(const std::vector<ReadWord>& words, const std::string& phrase,
                                      const std::string& notFollowedBy = "") {
    const std::string wanted = Plain(phrase);
    for (std::size_t first = 0; first < words.size(); ++first) {
      std::string joined;
      for (std::size_t last = first; last < words.size() && words[last].line == words[first].line; ++last) {
        joined += (joined.empty() ? "" : " ") + Plain(words[last].text);
        if (joined != wanted) continue;
        if (!notFollowedBy.empty() && last + 1 < words.size() && words[last + 1].line == words[first].line &&
            Plain(words[last + 1].text) == Plain(notFollowedBy))
          break;
        ReadWord found = words[first];
        found.width = words[last].x + words[last].width - words[first].x;
        return found;
      }
    }
    return std::nullopt;
  }
  void Click(const std::string& window, const ReadWord& word) const {
    display_.Run("xdotool mousemove --window " + window + " " + std::to_string(word.x + word.width / 2) + " " +
                 std::to_string(word.y + word.height / 2) + " click 1");
  }

 private:
  const xfixtures::AuthorizedDisplay& display_;
  std::string folder_;
};

// Entered before the fixture's relay starts: the agent binds its fixed ports in a network of
// its own.
struct OwnNetwork {
  std::string failure = TestPeer::EnterNetworkNamespace();
};

constexpr int kActionId = 41;
constexpr char kActionTitle[] = "Install the quarterly patches";

class ClientUIEndToEnd : public OwnNetwork, public AgentEndToEndBase {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    ASSERT_EQ(::geteuid(), 0u) << "the agent runs as root and the console user is another";
    AgentEndToEndBase::SetUp();
    // Like the real root folder, the test's root lets the user's client pass through to the
    // display's authority file and the client's own folder.
    ::chmod(root.Path().c_str(), 0755);
    ASSERT_FALSE(display.Name().empty()) << "no X server";
    // The session's authority file is the user's own, as a display manager leaves it.
    ASSERT_EQ(::chown(authority.c_str(), user.pw_uid, user.pw_gid), 0);
    ::chmod(authority.c_str(), 0600);
    // The agent launches the client beside its own program (the installed name resolved), as
    // the console user: both come from a folder any user reaches, whatever folder the build is
    // in, and stand in the installation's folder as an installation puts them.
    const std::string installed = root.Path() + "/opt/TVKClient/bin/TVKClient";
    std::filesystem::remove(installed);
    std::filesystem::create_symlink(TestPeer::ReachableProgram(LocalAgent().program), installed);
    std::filesystem::create_symlink(ReachableLauncher(), root.Path() + "/opt/TVKClient/bin/XTVKClientUI");
    shots = std::string(TVK_BINARY_DIR) + "/client_ui_end_to_end/" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
  }

  // The action asks the user first, with a title, a description and a message to confirm;
  // once taken, its script leaves a mark.
  std::string PromptedAction(const std::string& moreHeaders = "") const {
    const std::string headers = moreHeaders +
        "action-ui-1: 1\r\n"
        "action-ui-message-title: " + std::string(kActionTitle) + "\r\n"
        "action-ui-message-text: Please save your work before the patches go in.\r\n"
        "action-ui-short-description: Patches for the office suite.\r\n"
        "action-ui-deadline-to-run: 7200\r\n";
    // Relevant once the test says the user is at the console: the agent runs an action that
    // asks the user without asking when no client is there to show it.
    // Its script ends the condition, so that the agent finds the action fixed.
    return ActionFile(deployment, kActionId, "#!/bin/sh\necho ran >> " + Mark() + "\nrm -f " + UserPresent() + "\n", headers,
                      "exists file \"" + UserPresent() + "\"");
  }
  std::string Mark() const { return root.Path() + "/written-by-action"; }
  // The agent's copy of the console user's authority file, which root's programs are handed.
  std::string RootAuthorityCopy() const {
    return root.StorageFolder() + "/__TVKData/__Global/ConsoleSession.Xauthority";
  }
  std::string UserPresent() const { return root.Path() + "/user-present"; }

  // The client the agent started: its process id, or -1.
  pid_t ClientOf(const AgentProcess& agent) const {
    pid_t client = -1;
    PollUntil(
        [&] {
          const std::vector<pid_t> found = ChildrenNamed(agent.Pid(), "XTVKClientUI");
          if (found.empty()) return false;
          client = found.front();
          return true;
        },
        std::chrono::seconds(90));
    return client;
  }

  // Once the user is at the console, the request window shows the action: its id and words.
  std::pair<std::string, std::vector<ReadWord>> OpenRequests(const Screen& screen, const AgentProcess& agent) const {
    WriteFile(UserPresent(), "");
    const std::string requests = screen.Window("Vantor Action Requests");
    if (requests.empty()) {
      ADD_FAILURE() << root.LogText() << agent.StandardError();
      return {};
    }
    return {requests, screen.Read(requests, "1-request")};
  }
  // The action's line chosen: the window's words with the buttons it enables.
  std::vector<ReadWord> Select(const Screen& screen, const std::string& requests, const std::vector<ReadWord>& words,
                               const std::string& shot) const {
    const std::optional<ReadWord> line = Screen::Find(words, kActionTitle);
    if (!line) {
      ADD_FAILURE() << Screen::Text(words);
      return {};
    }
    screen.Click(requests, *line);
    std::vector<ReadWord> selected;
    PollUntil([&] {
      selected = screen.Read(requests, shot);
      return Screen::Find(selected, "Take Action").has_value();
    });
    return selected;
  }
  // "Take Action", then the confirmation's OK: the action runs.
  void TakeAndConfirm(const Screen& screen, const std::string& requests, const std::vector<ReadWord>& selected,
                      const std::string& shot) const {
    const std::optional<ReadWord> take = Screen::Find(selected, "Take Action");
    ASSERT_TRUE(take) << Screen::Text(selected);
    screen.Click(requests, *take);
    const std::string confirmation = screen.Window("Confirmation Required");
    ASSERT_FALSE(confirmation.empty()) << root.LogText();
    std::vector<ReadWord> words;
    std::optional<ReadWord> ok;
    PollUntil([&] {
      words = screen.Read(confirmation, shot);
      ok = Screen::Find(words, "OK");
      return ok.has_value();
    });
    ASSERT_TRUE(ok) << Screen::Text(words);
    EXPECT_TRUE(Screen::Find(words, "Please save your work before the patches go in")) << Screen::Text(words);
    screen.Click(confirmation, *ok);
    EXPECT_TRUE(PollUntil([&] { return ReadFile(Mark()) == "ran\n"; }, std::chrono::seconds(60)))
        << root.LogText() << ReadFile(EventLog());
  }

  // The client copied where every user reaches it, under its launcher's name beside the
  // reachable copy of the agent.
  static std::string ReachableLauncher() {
    const std::string client = TestPeer::ReachableProgram(std::filesystem::canonical(TVK_CLIENTUI_LAUNCHER).string());
    const std::filesystem::path launcher =
        std::filesystem::path(TestPeer::ReachableProgram(LocalAgent().program)).parent_path() / "XTVKClientUI";
    if (!std::filesystem::exists(std::filesystem::symlink_status(launcher)))
      std::filesystem::create_symlink(client, launcher);
    return launcher.string();
  }

  // The client the agent launches replaced by `script` (a python program named `name`, run as
  // the console user) for the life of the object; later tests launch the real one again.
  class StandInClient {
   public:
    StandInClient(const std::string& root, const std::string& name, const std::string& script) {
      const std::string program = root + "/" + name;
      WriteFile(program, script);
      ::chmod(program.c_str(), 0755);
      std::filesystem::remove(path_);
      std::filesystem::create_symlink(TestPeer::ReachableProgram(program), path_);
    }
    ~StandInClient() {
      std::filesystem::remove(path_);
      ReachableLauncher();
    }
    StandInClient(const StandInClient&) = delete;
    StandInClient& operator=(const StandInClient&) = delete;

   private:
    std::filesystem::path path_ =
        std::filesystem::path(TestPeer::ReachableProgram(LocalAgent().program)).parent_path() / "XTVKClientUI";
  };

  // The console user logged in, the agent started with `action` on its relay, and the action's
  // line chosen in the request window: the window and its words.
  std::pair<std::string, std::vector<ReadWord>> ChooseRequest(const std::string& action, const Screen& screen) {
    relay.SetScript(StandardRelayScript(deployment, Base(), action));
    consoleLogin.emplace(root.Path(), user, display.Name(), authority);
    startedAgent.emplace(root, Agent());
    if (ClientOf(*startedAgent) <= 0) {
      ADD_FAILURE() << root.LogText() << startedAgent->StandardError();
      return {};
    }
    const auto [requests, words] = OpenRequests(screen, *startedAgent);
    if (requests.empty()) return {};
    return {requests, Select(screen, requests, words, "2-selected")};
  }

  AgentOptions Agent() const {
    AgentOptions options = LocalAgent();
    options.program = TestPeer::ReachableProgram(options.program);
    options.environment = {"LANG=C.UTF-8", "LANGUAGE=en", "LC_TIME=C.UTF-8", "LC_ALL", "DISPLAY", "XAUTHORITY",
                           "XAUTHLOCALHOSTNAME"};
    return options;
  }

  const struct passwd user = xfixtures::Nobody();
  const std::string authority = root.Path() + "/session.Xauthority";
  const xfixtures::AuthorizedDisplay display{authority};
  std::string shots;
  // Made by ChooseRequest; they end before the display.
  std::optional<ConsoleLogin> consoleLogin;
  std::optional<AgentProcess> startedAgent;
};

TEST_F(ClientUIEndToEnd, LaunchesTheClientInTheConsoleSessionAndTakeRunsTheAction) {
  relay.SetScript(StandardRelayScript(deployment, Base(), PromptedAction()));
  const ConsoleLogin console(root.Path(), user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());

  // A root agent's client runs as the console user, with the session's display and authority,
  // the agent's locale entries and nothing else.
  const pid_t client = ClientOf(agent);
  ASSERT_GT(client, 0) << root.LogText() << agent.StandardError();
  EXPECT_EQ(ProcStrings(client, "cmdline"), std::vector<std::string>{"XTVKClientUI"});
  const std::string uid = std::to_string(user.pw_uid), gid = std::to_string(user.pw_gid);
  EXPECT_EQ(StatusIds(client, "Uid:"), "\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
  EXPECT_EQ(StatusIds(client, "Gid:"), "\t" + gid + "\t" + gid + "\t" + gid + "\t" + gid);
  std::vector<std::string> expected;
  for (const std::string& entry : ProcStrings(agent.Pid(), "environ"))
    if (entry.rfind("LANG", 0) == 0 || entry.rfind("LC_", 0) == 0) expected.push_back(entry);
  for (const char* entry : {"LANG=C.UTF-8", "LANGUAGE=en", "LC_TIME=C.UTF-8"})
    EXPECT_NE(std::find(expected.begin(), expected.end(), entry), expected.end()) << entry;
  expected.insert(expected.end(), {"DISPLAY=" + display.Name(), "XAUTHORITY=" + authority, "XAUTHLOCALHOSTNAME=localhost"});
  EXPECT_EQ(ProcStrings(client, "environ"), expected);

  // The window shows the action.
  const Screen screen(display, shots);
  const auto [requests, words] = OpenRequests(screen, agent);
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(Screen::Find(words, "There is 1 pending action")) << Screen::Text(words);

  // Its line chosen, it shows its description and deadline; "Take Action" and the
  // confirmation's OK run it.
  const std::vector<ReadWord> selected = Select(screen, requests, words, "2-selected");
  EXPECT_TRUE(Screen::Find(selected, "Patches for the office suite")) << Screen::Text(selected);
  // The deadline counts from the moment the request is shown.
  EXPECT_TRUE(Screen::Find(selected, "You must take this action within 2 hours")) << Screen::Text(selected);
  std::size_t first = 0;
  while (!ReportBody(first).empty()) ++first;
  TakeAndConfirm(screen, requests, selected, "3-confirmation");
  ASSERT_EQ(ReadFile(Mark()), "ran\n");
  EXPECT_NE(root.LogText().find("ActionLogMessage: (action:41) starting action"), std::string::npos) << root.LogText();
  // The action's result reaches the relay with a report posted after the user's answer.
  std::string result;
  ASSERT_TRUE(PollUntil([&] {
    for (std::size_t i = first; !ReportBody(i).empty(); ++i) {
      const std::string report = ReportBody(i);
      const std::size_t at = report.find("\r\n41: ");
      if (at == std::string::npos) continue;
      result = report.substr(at + 2, report.find("\r\n", at + 2) - at - 2);
      if (result.find(":id=41:") != std::string::npos && result.find(":s=Running:") == std::string::npos) return true;
    }
    return false;
  }, std::chrono::seconds(60))) << result << "\n" << root.LogText();
  // It ran once and its condition is gone.
  EXPECT_NE(result.find(":s=Executed:"), std::string::npos) << result;
  EXPECT_NE(result.find(":relevant=False:"), std::string::npos) << result;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  // The client ends when the agent closes its pipe.
  EXPECT_TRUE(PollUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(client) + "/exe"); },
                        std::chrono::seconds(20)));
  // What the session stored (the user's session folder, the clients' files, the console's
  // authority) has its rows in the inventory.
  EXPECT_EQ(PathsWithoutARow(root), "") << "paths no row of the inventory names";
}

// A user's X resources that the toolkit warns about (a colour no server knows) leave the
// request window showing: the client starts with a standard error of its own, so the warning
// goes there and never into its X connection.
TEST_F(ClientUIEndToEnd, AToolkitWarningAboutTheUsersResourcesLeavesTheRequestWindowShowing) {
  const std::string resources = root.Path() + "/user.Xresources";
  WriteFile(resources, "*background: NoSuchColourAnywhere\n*foreground: NoSuchColourAnywhere\n");
  display.Run("xrdb -nocpp -merge '" + resources + "'");
  ASSERT_NE(display.Run("xrdb -query").find("NoSuchColourAnywhere"), std::string::npos);
  relay.SetScript(StandardRelayScript(deployment, Base(), PromptedAction()));
  const ConsoleLogin console(root.Path(), user, display.Name(), authority);
  AgentProcess agent(root, Agent());
  const pid_t client = ClientOf(agent);
  ASSERT_GT(client, 0) << root.LogText() << agent.StandardError();
  const Screen screen(display, shots);
  const auto [requests, words] = OpenRequests(screen, agent);
  EXPECT_FALSE(requests.empty());
  // Its display connection came above the standard three.
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(client) + "/fd/2", error).string(), "/dev/null")
      << error.message();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(Screen::Find(words, kActionTitle)) << Screen::Text(words);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

TEST_F(ClientUIEndToEnd, QuietModeStartAndEndReachTheOpenRequestWindow) {
  // The quiet window opens at a minute that leaves the request time to show, for 30 seconds:
  // the main thread evaluates no action while it sleeps through the window.
  const std::time_t now = std::time(nullptr);
  std::time_t start = (now / 60 + 1) * 60;
  if (start - now < 45) start += 60;
  struct tm local = {};
  ::localtime_r(&start, &local);
  char hhmm[8] = {};
  std::strftime(hhmm, sizeof hhmm, "%H:%M", &local);
  AddDefaultSettings(SettingLine("_TVKClient_Resource_QuietEnable", "1") +
                     SettingLine("_TVKClient_Resource_QuietStartTime", hhmm) +
                     SettingLine("_TVKClient_Resource_QuietSeconds", "30"));
  relay.SetScript(StandardRelayScript(deployment, Base(), PromptedAction()));
  const ConsoleLogin console(root.Path(), user, display.Name(), authority);
  AgentProcess agent(root, Agent());
  ASSERT_GT(ClientOf(agent), 0) << root.LogText() << agent.StandardError();
  const Screen screen(display, shots);
  const auto [requests, words] = OpenRequests(screen, agent);
  ASSERT_FALSE(requests.empty());
  ASSERT_TRUE(Screen::Find(words, kActionTitle)) << Screen::Text(words);

  // The notice stands over the request window while quiet mode lasts.
  ASSERT_TRUE(agent.WaitForLog("Start quiet mode.", std::chrono::seconds(150))) << root.LogText();
  const std::string notice = screen.Window("Not Currently Available", std::chrono::seconds(20));
  ASSERT_FALSE(notice.empty()) << root.LogText();
  std::vector<ReadWord> noticeWords;
  PollUntil([&] {
    noticeWords = screen.Read(notice, "2-quiet");
    return Screen::Find(noticeWords, "Your administrator has disabled this feature between").has_value();
  });
  // It names the window's times, as the user's clock shows them.
  const auto clock = [](std::time_t at) {
    struct tm shown = {};
    ::localtime_r(&at, &shown);
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M:%S", &shown);
    return std::string(text);
  };
  EXPECT_TRUE(Screen::Find(noticeWords, "Your administrator has disabled this feature between " + clock(start) +
                                            " and " + clock(start + 30)))
      << Screen::Text(noticeWords);
  EXPECT_FALSE(std::filesystem::exists(Mark()));

  // Its end closes the notice, and the request can be taken again.
  ASSERT_TRUE(agent.WaitForLog("End quiet mode.", std::chrono::seconds(60))) << root.LogText();
  EXPECT_TRUE(screen.Gone("Not Currently Available")) << root.LogText();
  const std::vector<ReadWord> selected = Select(screen, requests, screen.Read(requests, "3-after-quiet"), "4-selected");
  TakeAndConfirm(screen, requests, selected, "5-confirmation");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

TEST_F(ClientUIEndToEnd, SnoozeHidesTheRequestAndTheAgentKeepsTheRemindInterval) {
  const Screen screen(display, shots);
  const auto [requests, selected] = ChooseRequest(PromptedAction(), screen);
  ASSERT_FALSE(requests.empty());
  const std::optional<ReadWord> hour = Screen::Find(selected, "in 1 hour");
  ASSERT_TRUE(hour) << Screen::Text(selected);
  screen.Click(requests, *hour);
  std::vector<ReadWord> chosen = screen.Read(requests, "3-hour-chosen");
  const std::optional<ReadWord> snooze = Screen::Find(chosen, "Snooze", "to");
  ASSERT_TRUE(snooze) << Screen::Text(chosen);
  screen.Click(requests, *snooze);

  // The window goes until the reminder, the action waits, and the agent keeps the hour.
  EXPECT_TRUE(screen.Gone("Vantor Action Requests")) << root.LogText();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_FALSE(std::filesystem::exists(Mark())) << root.LogText();
  startedAgent->Signal(SIGTERM);
  EXPECT_EQ(startedAgent->Wait(), 0) << startedAgent->StandardError();
  std::string kept;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path() + "/var/opt/TVKClient")) {
    if (!entry.is_regular_file()) continue;
    const std::string text = ReadFile(entry.path().string());
    const std::size_t at = text.find("PostponedActionRemindIntervalSeconds");
    if (at != std::string::npos) kept += entry.path().string() + ": " + text.substr(at, 80) + "\n";
  }
  EXPECT_NE(kept.find("3600"), std::string::npos) << kept;
}

TEST_F(ClientUIEndToEnd, CancelOfACancellableActionEndsTheRequestAndTheActionDoesNotRun) {
  const Screen screen(display, shots);
  const auto [requests, selected] = ChooseRequest(PromptedAction("post-action-ui-shutdown-allow-cancel: 1\r\n"), screen);
  ASSERT_FALSE(requests.empty());
  const std::optional<ReadWord> cancel = Screen::Find(selected, "Cancel Action");
  ASSERT_TRUE(cancel) << Screen::Text(selected);
  screen.Click(requests, *cancel);

  // An insensitive button would take no click: the agent hears the user's cancel, the window
  // lists the request no more and the action does not run.
  EXPECT_TRUE(EventLogged("Action cancelled by user", std::chrono::seconds(30))) << ReadFile(EventLog());
  std::vector<ReadWord> after;
  EXPECT_TRUE(PollUntil([&] {
    after = screen.Read(requests, "3-cancelled");
    return Screen::Find(after, "There are no pending actions").has_value();
  })) << Screen::Text(after);
  EXPECT_FALSE(Screen::Find(after, kActionTitle)) << Screen::Text(after);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(std::filesystem::exists(Mark())) << root.LogText();
  startedAgent->Signal(SIGTERM);
  EXPECT_EQ(startedAgent->Wait(), 0) << startedAgent->StandardError();
}

// The console user's client, here a stand-in that the agent starts as it starts the real one,
// sends CR LF in the texts the agent logs: each stays on its own line of the root agent's log,
// escaped and cut short, and forges none.
TEST_F(ClientUIEndToEnd, AClientsTextsCannotForgeLinesOfTheAgentsLog) {
  const StandInClient standIn(root.Path(), "ui-client-stand-in", R"py(#!/usr/bin/python3
import struct, sys
def send(body):
    data = ('<?xml version="1.0" encoding="UTF-8"?><ClientToUI>' + body + '</ClientToUI>').encode()
    sys.stdout.buffer.write(struct.pack(">I", len(data)) + data)
    sys.stdout.buffer.flush()
forged = "   Successful Synchronization with site 'INJECTED' (version 9)"
send("<ClientUIErrorMessage><DebugString>font\r\n" + forged + "\r\n</DebugString><ErrorCode>1</ErrorCode>"
     "</ClientUIErrorMessage>")
send("<ClientUIErrorMessage><DebugString>" + "x" * 100000 + "</DebugString><ErrorCode>2</ErrorCode>"
     "</ClientUIErrorMessage>")
send("<UILogMessage><Message>note&#xd;&#xa;" + forged + "</Message><IsDebug>false</IsDebug></UILogMessage>")
sys.stdin.buffer.read()
)py");
  relay.SetScript(StandardRelayScript(deployment, Base(), PromptedAction()));
  const ConsoleLogin console(root.Path(), user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());

  const std::string forged = "   Successful Synchronization with site 'INJECTED' (version 9)";
  ASSERT_TRUE(agent.WaitForLog("note\\r\\n" + forged, std::chrono::seconds(90))) << root.LogText();
  const std::string log = root.LogText();
  EXPECT_NE(log.find("UI FontError -- font\\r\\n" + forged + "\\r\\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TranscodeError -- " + std::string(1024, 'x') + " ... (100000 bytes)\n"), std::string::npos)
      << log.substr(0, 4000);
  EXPECT_EQ(CountOf(log, "\n" + forged), 0u) << log;
  EXPECT_EQ(CountOf(log, std::string(1025, 'x')), 0u);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A client that ends at once with status 255 closes its pipe before its first message: the log
// names the session's end by the channel's code for that (30, the stream ended in a length)
// and the system's error number, never by the attempt count.
TEST_F(ClientUIEndToEnd, AClientThatEndsAtOnceIsLoggedWithTheReasonItsChannelClosed) {
  const StandInClient standIn(root.Path(), "ui-client-stand-in", "#!/usr/bin/python3\nimport sys\nsys.exit(255)\n");
  relay.SetScript(StandardRelayScript(deployment, Base(), PromptedAction()));
  const ConsoleLogin console(root.Path(), user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());

  const std::string ended = "User interface process ended (30.0) for user '" + std::string(user.pw_name) + "'.  ";
  ASSERT_TRUE(agent.WaitForLog(ended, std::chrono::seconds(120))) << root.LogText();
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "User interface process ended (0."), 0u) << log;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A stand-in client that says it is ready for data and keeps every document the agent sends it,
// one a line, in FOLDER/received; FOLDER/ready appears once the agent has sent the first. It
// takes every action it is asked to take and accepts every offer, unless it is to answer none.
// Holding, it answers the n-th request about a restart (a request after the first of an action
// whose script restarts the computer) only once FOLDER/answer-restart-n exists.
const char kRecordingClient[] = R"py(#!/usr/bin/python3
import os, re, struct, sys, threading, time
folder = "FOLDER"
hold_restarts = HOLD
answering = ANSWER
lock = threading.Lock()
def send(body):
    data = ('<?xml version="1.0" encoding="UTF-8"?><ClientToUI>' + body + '</ClientToUI>').encode()
    with lock:
        sys.stdout.buffer.write(struct.pack(">I", len(data)) + data)
        sys.stdout.buffer.flush()
def take(id):
    send("<ActionTaken><ID>" + id + "</ID><IsCancel>false</IsCancel></ActionTaken>")
def take_when_told(id, n):
    while not os.path.exists(folder + "/answer-restart-%d" % n):
        time.sleep(0.1)
    take(id)
send("<ReadyForData><ProtocolVersionMin>1</ProtocolVersionMin><ProtocolVersionMax>7</ProtocolVersionMax>"
     "<NewProtocolVersionMin>1</NewProtocolVersionMin><NewProtocolVersionMax>7</NewProtocolVersionMax>"
     "<ClientUIPid>%d</ClientUIPid></ReadyForData>" % os.getpid())
received = open(folder + "/received", "ab")
restarts = 0
asked_before = set()
while True:
    head = sys.stdin.buffer.read(4)
    if len(head) < 4:
        break
    (size,) = struct.unpack(">I", head)
    body = sys.stdin.buffer.read(size)
    received.write(body.replace(b"\n", b" ") + b"\n")
    received.flush()
    open(folder + "/ready", "a").close()
    asked = re.search(rb"<ActionRequest>.*?<ID>(\d+)</ID>", body, re.S)
    first = asked and asked.group(1) not in asked_before
    if asked:
        asked_before.add(asked.group(1))
    if asked and hold_restarts and not first and b"<Restart>true</Restart>" in body:
        restarts += 1
        threading.Thread(target=take_when_told, args=(asked.group(1).decode(), restarts), daemon=True).start()
    elif asked and answering:
        take(asked.group(1).decode())
    offered = re.search(rb"<OfferAvailable>.*?<ID>(\d+)</ID>", body, re.S)
    if offered and answering:
        send("<ActionTaken><ID>" + offered.group(1).decode() + "</ID><IsCancel>false</IsCancel>"
             "<IsOffer>true</IsOffer></ActionTaken>")
)py";

// The folder the recording client keeps what it receives in, and the client launched.
std::string RecordingFolder(const std::string& root) {
  const std::string folder = root + "/ui";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  return folder;
}
std::string RecordingClient(const std::string& folder, bool holdRestarts = false, bool answering = true) {
  std::string script = kRecordingClient;
  script.replace(script.find("FOLDER"), 6, folder);
  script.replace(script.find("HOLD"), 4, holdRestarts ? "True" : "False");
  script.replace(script.find("ANSWER"), 6, answering ? "True" : "False");
  return script;
}

// The completion notice of action `id` the recording client received, "" when none came in
// the time an action takes to start.
std::string NoticeOf(const std::string& folder, int id) {
  std::string notice;
  PollUntil([&] {
    std::istringstream lines(ReadFile(folder + "/received"));
    for (std::string line; std::getline(lines, line);)
      if (line.find("<MessageRequest>") != std::string::npos && line.find("<ID>" + std::to_string(id) + "</ID>") != std::string::npos)
        notice = line;
    return !notice.empty();
  }, std::chrono::seconds(90));
  return notice;
}

// An action that tells the user what it did, run once the client is ready: its completion
// notice reaches the client with the completion-dialog time-out of the settings.
TEST_F(ClientUIEndToEnd, TheCompletionNoticeCarriesTheDialogTimeOut) {
  AddDefaultSettings(SettingLine("_TVKClient_ActionManager_CompletionDialogTimeoutSeconds", "45"));
  const std::string folder = RecordingFolder(root.Path());
  const StandInClient standIn(root.Path(), "ui-recording-client", RecordingClient(folder));
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ActionFile(deployment, 43, "#!/bin/sh\necho ran >> " + Mark() + "\n",
                 "action-ui-message-title: Patched\r\naction-ui-message-text: The%20patches%20are%20in.\r\n",
                 "exists file \"" + folder + "/ready\" and not exists file \"" + Mark() + "\"")));
  const ConsoleLogin console(root.Path(), user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());

  const std::string notice = NoticeOf(folder, 43);
  EXPECT_FALSE(notice.empty()) << ReadFile(folder + "/received") << root.LogText();
  EXPECT_NE(notice.find("<Timeout>PT45S</Timeout>"), std::string::npos) << notice;
  EXPECT_NE(notice.find("<Title>Patched</Title>"), std::string::npos) << notice;
  // The notice goes out as the action starts; its script runs on.
  EXPECT_TRUE(PollUntil([&] { return ReadFile(Mark()) == "ran\n"; }, std::chrono::seconds(30))) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// Settings an action deletes take their defaults at once, as the client hears of them: an
// action sets three of them away from their defaults and deletes them again, and the client is
// told the main dialog is on again and the idle threshold is ten minutes, and the completion
// notice of the action after it carries fifteen seconds.
TEST_F(ClientUIEndToEnd, DeletedSettingsReachTheClientAsTheirDefaults) {
  const std::string folder = RecordingFolder(root.Path());
  const StandInClient standIn(root.Path(), "ui-recording-client", RecordingClient(folder));
  const std::string changed = root.Path() + "/changed", noticed = root.Path() + "/noticed";
  std::string script;
  for (const auto& [name, value] : {std::pair{"_TVKClient_ActionManager_HasMainDialog", "0"},
                                    std::pair{"_TVKClient_PowerHistory_IdleThresholdSeconds", "120"},
                                    std::pair{"_TVKClient_ActionManager_CompletionDialogTimeoutSeconds", "45"}})
    script += std::string("setting \"") + name + "\"=\"" + value + "\" on \"Sun, 27 Dec 2026 10:00:00 +0000\" for client\r\n"
              "setting delete \"" + name + "\" on \"Mon, 28 Dec 2026 10:00:00 +0000\" for client\r\n";
  script += "folder create \"" + changed + "\"";
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment,
                        {ScriptAction(44, script, "",
                                      "exists file \"" + folder + "/ready\" and not exists folder \"" + changed + "\""),
                         ScriptAction(45, "folder create \"" + noticed + "\"",
                                      "action-ui-message-title: Patched\r\naction-ui-message-text: Done.\r\n",
                                      "exists folder \"" + changed + "\" and not exists folder \"" + noticed + "\"")})));
  const ConsoleLogin console(root.Path(), user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());

  // The received documents of `kind` in order, each by the value its `field` element holds.
  const auto values = [&](const std::string& kind, const std::string& field) {
    std::vector<std::string> found;
    std::istringstream lines(ReadFile(folder + "/received"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("<" + kind + ">") == std::string::npos) continue;
      const std::size_t at = line.find("<" + field + ">");
      if (at == std::string::npos) continue;
      const std::size_t from = at + field.size() + 2;
      found.push_back(line.substr(from, line.find('<', from) - from));
    }
    return found;
  };
  const std::string notice = NoticeOf(folder, 45);
  EXPECT_FALSE(notice.empty()) << ReadFile(folder + "/received") << root.LogText();
  EXPECT_NE(notice.find("<Timeout>PT15S</Timeout>"), std::string::npos) << notice;
  EXPECT_EQ(values("MainDialogEnable", "Enabled"), (std::vector<std::string>{"false", "true"}))
      << ReadFile(folder + "/received");
  EXPECT_EQ(values("UpdatePowerHistoryIdleThreshold", "Threshold"), (std::vector<std::string>{"PT2M", "PT10M"}))
      << ReadFile(folder + "/received");
  EXPECT_TRUE(PollUntil([&] { return std::filesystem::exists(noticed); }, std::chrono::seconds(30))) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// Each request says what its action leads to: the restart or shutdown its script holds
// ("Restart" or "Shutdown", with "IncludedCommand"), and whether the client runs it by itself
// at its deadline ("ForceRun", for an action that runs by itself after its seconds). The
// recording client keeps the frames the agent sends it and answers none, so that every request
// stays open.
TEST_F(ClientUIEndToEnd, AnActionRequestSaysWhatItsScriptRestartsAndWhetherItRunsByItself) {
  const std::string r = root.Path();
  const std::string folder = RecordingFolder(r);
  const StandInClient standIn(r, "ui-recording-client", RecordingClient(folder, false, false));
  const struct {
    int id;
    std::string script;
    const char* headers;
    bool restart, shutdown, included, forced, deadline;
  } cases[] = {
      {141, "restart", "action-ui-autorun-seconds: 600\r\n", true, false, true, true, true},
      {142, "shutdown 300", "action-ui-deadline-to-run: 7200\r\n", false, true, true, false, true},
      {143, "folder create \"" + r + "/made143\"", "action-ui-autorun-seconds: 900\r\naction-ui-deadline-to-run: 300\r\n", false,
       false, false, true, true},
      {144, "folder create \"" + r + "/made144\"", "", false, false, false, false, false},
  };
  std::vector<ScriptAction> actions;
  for (const auto& c : cases)
    actions.push_back({c.id, c.script,
                       std::string("action-ui-1: 1\r\naction-ui-message-title: Request%20") + std::to_string(c.id) +
                           "\r\n" + c.headers,
                       "exists file \"" + folder + "/ready\""});
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  const ConsoleLogin console(r, user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());

  // The first request of each action, as the client received it.
  const auto request = [&](int id) {
    std::istringstream lines(ReadFile(folder + "/received"));
    for (std::string line; std::getline(lines, line);)
      if (line.find("<ActionRequest>") != std::string::npos &&
          line.find("<ID>" + std::to_string(id) + "</ID>") != std::string::npos)
        return line;
    return std::string();
  };
  ASSERT_TRUE(PollUntil([&] {
    for (const auto& c : cases)
      if (request(c.id).empty()) return false;
    return true;
  }, std::chrono::seconds(120))) << ReadFile(folder + "/received") << root.LogText();
  const auto flag = [](bool on) { return on ? std::string("true") : std::string("false"); };
  for (const auto& c : cases) {
    const std::string frame = request(c.id);
    EXPECT_NE(frame.find("<Restart>" + flag(c.restart) + "</Restart>"), std::string::npos) << c.id << frame;
    EXPECT_NE(frame.find("<Shutdown>" + flag(c.shutdown) + "</Shutdown>"), std::string::npos) << c.id << frame;
    EXPECT_NE(frame.find("<IncludedCommand>" + flag(c.included) + "</IncludedCommand>"), std::string::npos)
        << c.id << frame;
    EXPECT_NE(frame.find("<ForceRun>" + flag(c.forced) + "</ForceRun>"), std::string::npos) << c.id << frame;
    EXPECT_EQ(frame.find("<Deadline>") != std::string::npos, c.deadline) << c.id << frame;
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A restart the user accepts in the client stops the reports until the action engine takes it
// up. The action asks the user and, taken, asks for the restart; its shutdown command leaves the
// computer up, and 90 seconds later the user is asked about the restart again. The client holds
// that answer until the test gives it: meanwhile the agent goes on with its other actions (49
// runs once the test lets it) and runs no command. The OK runs the command again, and while the
// restart-only state waits the report steps stop for it ("Report aborted with restart command
// pending") and post nothing; 90 seconds on the user is asked once more, the client leaves that
// unanswered, the state is left and the reports go on.
TEST_F(ClientUIEndToEnd, ARestartAcceptedInTheClientStopsTheReportsUntilItIsTakenUp) {
  const std::string r = root.Path();
  const std::string calls = r + "/shutdown-calls";
  StandInShutdownCommand(r, calls);
  const std::string folder = RecordingFolder(r);
  const StandInClient standIn(r, "ui-accepting-client", RecordingClient(folder, true));
  const ScriptAction restart{44, "restart",
                             "action-ui-1: 1\r\naction-ui-message-title: Restart%20needed\r\n"
                             "action-ui-message-text: The%20patches%20need%20a%20restart.\r\n",
                             "exists file \"" + folder + "/ready\""};
  const ScriptAction other{49, "wait /bin/sh -c \"echo ran >> " + r + "/runs49\"", "",
                           "exists file \"" + r + "/go49\" and not exists file \"" + r + "/runs49\""};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {restart, other})));
  const ConsoleLogin console(r, user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());

  const std::string aborted = "Report aborted with restart command pending";
  const auto received = [&] { return ReadFile(folder + "/received"); };
  const auto shutdowns = [&] { return CountOf(ReadFile(calls), "\n"); };
  // The action's own request says that it restarts the computer; those after it are the restart's.
  const auto restartRequests = [&] {
    const std::size_t requests = CountOf(received(), "<Restart>true</Restart>");
    return requests == 0 ? 0 : requests - 1;
  };
  ASSERT_TRUE(PollUntil([&] { return shutdowns() == 1; }, std::chrono::seconds(90))) << received() << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), aborted), 0u) << root.LogText();
  EXPECT_EQ(CountOf(received(), "<Restart>true</Restart>"), 1u) << received();

  // Asked again, and no answer yet: the agent takes another action and leaves the restart be.
  ASSERT_TRUE(PollUntil([&] { return restartRequests() == 1; }, std::chrono::seconds(150)))
      << received() << root.LogText();
  WriteFile(r + "/go49", "");
  ASSERT_TRUE(PollUntil([&] { return ReadFile(r + "/runs49") == "ran\n"; }, std::chrono::seconds(90)))
      << root.LogText();
  EXPECT_EQ(shutdowns(), 1u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), aborted), 0u) << root.LogText();

  // The OK: a report step stops for it before the command runs.
  WriteFile(folder + "/answer-restart-1", "");
  ASSERT_TRUE(PollUntil([&] { return shutdowns() == 2; }, std::chrono::seconds(90))) << received() << root.LogText();
  EXPECT_NE(root.LogText().find(aborted), std::string::npos) << root.LogText();
  const std::size_t postsBefore = Reports().size();

  // Asked once more, unanswered: the reports go on.
  ASSERT_TRUE(PollUntil([&] { return restartRequests() == 2; }, std::chrono::seconds(150)))
      << received() << root.LogText();
  std::string log;
  EXPECT_TRUE(PollUntil([&] {
    log = root.LogText();
    const std::size_t last = log.rfind(aborted);
    return last != std::string::npos && log.find("Report posted successfully", last) != std::string::npos;
  }, std::chrono::seconds(90))) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_GT(Reports().size(), postsBefore);
  const std::size_t first = log.find(aborted);
  const std::string waiting = first == std::string::npos ? "" : log.substr(first, log.rfind(aborted) - first);
  EXPECT_EQ(CountOf(waiting, "Report posted successfully"), 0u);
  EXPECT_EQ(CountOf(waiting, "Error posting report"), 0u);
  EXPECT_EQ(shutdowns(), 2u);
  EXPECT_EQ(ReadFile(calls), "-r +1 Vantor Restart from ActionID 44\n-r +1 Vantor Restart from ActionID 44\n");
  // The first request is the action's, the others the restart's.
  EXPECT_EQ(CountOf(received(), "<ActionRequest>"), 3u) << received() << root.LogText() << ReadFile(EventLog());
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// Offers the user accepts run as any other action while the agent has no self-service offer
// manager, and past their limits they are neither offered nor run again, also after the agent is
// killed and started again. Offer 45 stays relevant after its run and may run once in that
// relevance (retry limit 0); offer 46 ends its relevance with its run and may be tried once (try
// limit 1), and the test then makes it relevant again. Action 47, no offer, runs once the test has
// done so: the agent has seen the change.
TEST_F(ClientUIEndToEnd, AnAcceptedOfferPastItsLimitIsNotOfferedOrRunAgain) {
  const std::string r = root.Path();
  const std::string folder = RecordingFolder(r);
  const StandInClient standIn(r, "ui-offer-client", RecordingClient(folder));
  const std::string ready = "exists file \"" + folder + "/ready\"";
  const auto runs = [&](int id) { return ReadFile(r + "/runs" + std::to_string(id)); };
  const ScriptAction staying{45, "wait /bin/sh -c \"echo run >> " + r + "/runs45\"",
                             "x-offer: 1\r\naction-ui-message-title: Offer%2045\r\naction-retry-limit: 0\r\n", ready};
  const ScriptAction once{46, "wait /bin/sh -c \"echo run >> " + r + "/runs46; touch " + r + "/done46\"",
                          "x-offer: 1\r\naction-ui-message-title: Offer%2046\r\naction-try-limit: 1\r\n"
                          "action-retry-limit: 3\r\n",
                          ready + " and not exists file \"" + r + "/done46\""};
  const ScriptAction witness{47, "wait /bin/sh -c \"echo run >> " + r + "/runs47\"", "",
                             "exists file \"" + r + "/again46\""};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {staying, once, witness})));
  const ConsoleLogin console(r, user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";

  // What the clients received, and the offers among it.
  const auto received = [&] { return ReadFile(folder + "/received"); };
  const auto offers = [&](int id, std::size_t from = 0) {
    std::size_t count = 0;
    std::istringstream lines(received().substr(std::min(from, received().size())));
    for (std::string line; std::getline(lines, line);)
      if (line.find("<OfferAvailable>") != std::string::npos &&
          line.find("<ID>" + std::to_string(id) + "</ID>") != std::string::npos)
        ++count;
    return count;
  };
  // The relay hears one try and one run of each: 45 failed past its retry limit, 46 executed
  // and no longer relevant.
  const auto settled = [&](std::size_t seen, std::vector<std::string>& reports) {
    return PollUntil([&] {
      reports = Reports();
      if (reports.size() <= seen) return false;
      const std::string staying = LastResultLine(reports, 45), once = LastResultLine(reports, 46);
      return staying.find(":fac=1:ac=1:") != std::string::npos && staying.find(":s=Failed:") != std::string::npos &&
             once.find(":fac=1:ac=1:") != std::string::npos && once.find(":s=Executed:") != std::string::npos &&
             once.find(":relevant=False:") != std::string::npos;
    }, std::chrono::seconds(90));
  };
  const auto ranOnce = [&] {
    for (int id : {45, 46, 47}) {
      EXPECT_EQ(runs(id), "run\n") << id;
      EXPECT_EQ(CountOf(root.LogText(), "(action:" + std::to_string(id) + ") starting action"), 1u) << id;
    }
  };

  std::size_t offered45 = 0, offered46 = 0;
  {
    AgentProcess agent(root, Agent());
    // Each offer reaches the client, is accepted there and runs once.
    for (int id : {45, 46})
      ASSERT_TRUE(PollUntil([&] { return runs(id) == "run\n"; }, std::chrono::seconds(120)))
          << id << "\n" << received() << root.LogText() << agent.StandardError();
    offered45 = offers(45);
    offered46 = offers(46);
    EXPECT_GE(offered45, 1u) << received();
    EXPECT_GE(offered46, 1u) << received();
    std::vector<std::string> reports;
    EXPECT_TRUE(settled(0, reports)) << LastResultLine(reports, 45) << "\n" << LastResultLine(reports, 46);

    // Offer 46 relevant by its expression again, past its try limit: the witness runs and the
    // offer does not come back.
    std::filesystem::remove(r + "/done46");
    WriteFile(r + "/again46", "");
    ASSERT_TRUE(PollUntil([&] { return runs(47) == "run\n"; }, std::chrono::seconds(90))) << root.LogText();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_TRUE(settled(0, reports))
        << LastResultLine(reports, 45) << "\n" << LastResultLine(reports, 46);
    EXPECT_EQ(offers(45), offered45) << received();
    EXPECT_EQ(offers(46), offered46) << received();
    ranOnce();
    agent.Signal(SIGKILL);
    agent.Wait();
  }

  // Started again, the agent launches a new client and offers neither again.
  const std::size_t before = received().size();
  const std::size_t reportsBefore = Reports().size();
  AgentProcess agent(root, Agent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(90))) << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return received().size() > before; }, std::chrono::seconds(90)))
      << root.LogText() << agent.StandardError();
  std::vector<std::string> reports;
  EXPECT_TRUE(settled(reportsBefore, reports)) << LastResultLine(reports, 45) << "\n" << LastResultLine(reports, 46);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  EXPECT_EQ(offers(45, before), 0u) << received().substr(before);
  EXPECT_EQ(offers(46, before), 0u) << received().substr(before);
  ranOnce();
  if (HasFailure()) std::cout << root.LogText() << "\n" << received() << "\n";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// What an offer shows the user. Its description's relevance blocks are answered as it is
// offered, under the dashboards' time limit (here five seconds): the answers of a block in place
// of the block, a failing block's error and a block that outruns the limit each between "&lt;"
// and "&gt;", and the rest of the page as it came. Each offer says what its script
// restarts, a group's what its members' scripts and its own parts say. The recording client
// answers nothing, so that every offer and its page stay.
TEST_F(ClientUIEndToEnd, AnOfferShowsItsDescriptionsAnswersAndWhatItRestarts) {
  AddDefaultSettings(SettingLine("_TVKClient_Resource_DashboardEvalSeconds", "5"));
  const std::string r = root.Path();
  const std::string folder = RecordingFolder(r);
  const StandInClient standIn(r, "ui-recording-client", RecordingClient(folder, false, false));
  const std::string ready = "exists file \"" + folder + "/ready\"";
  const std::string failing = "nothing whose (it)";
  // The slow block never ends by itself; the limit ends the page's evaluation, so it comes last.
  const std::string description = "<p>Free: <?relevance (\"a<b\" & \"c\")?>, <?Relevance (\"x\"; \"y\")?>; broken: "
                                  "<?relevance " + failing + "?>; slow: <?relevance number of (integers in (1, "
                                  "3000000000)) whose (it mod 7 = 0)?>.</p>";
  const std::string offerHeaders = "x-offer: 1\r\noffer-ui-html: " +
                                   UrlEncodeToString(UText(description), URLCharacterClasses()) + "\r\n";
  const auto titled = [](int id) { return "action-ui-message-title: Offer%20" + std::to_string(id) + "\r\n"; };
  const auto noting = [&](int id) { return "folder create \"" + r + "/made" + std::to_string(id) + "\""; };
  const std::string member = "x-action-component-type: Group SubAction\r\n";
  const std::vector<ScriptAction> singles = {{151, noting(151), offerHeaders + titled(151), ready},
                                             {152, "restart", "x-offer: 1\r\n" + titled(152), ready}};
  const std::string groupHeaders = "x-action-component-type: Group Header\r\nx-offer: 1\r\n";
  const std::vector<NestedDigest> groups = {
      // A member restarts.
      {160, {{161, noting(161), member}, {162, "restart 60", member}}, groupHeaders + titled(160), ready},
      // The group's own end part shuts the computer down.
      {170, {{171, noting(171), member}, {173, "shutdown", "x-action-component-type: Group EndAction\r\n"}},
       groupHeaders + titled(170), ready}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, singles, groups)));
  const ConsoleLogin console(r, user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());

  // The first offer of `id` the client received.
  const auto offer = [&](int id) {
    std::istringstream lines(ReadFile(folder + "/received"));
    for (std::string line; std::getline(lines, line);)
      if (line.find("<OfferAvailable>") != std::string::npos &&
          line.find("<ID>" + std::to_string(id) + "</ID>") != std::string::npos)
        return line;
    return std::string();
  };
  const struct {
    int id;
    const char* behaviour;
    bool group;
  } offers[] = {{151, "None", false}, {152, "Restart", false}, {160, "Restart", true}, {170, "Shutdown", true}};
  ASSERT_TRUE(PollUntil([&] {
    for (const auto& o : offers)
      if (offer(o.id).empty()) return false;
    return true;
  }, std::chrono::seconds(120))) << ReadFile(folder + "/received") << root.LogText();
  for (const auto& o : offers) {
    const std::string frame = offer(o.id);
    EXPECT_NE(frame.find(std::string("<PostActionBehavior>") + o.behaviour + "</PostActionBehavior>"), std::string::npos)
        << o.id << frame;
    EXPECT_NE(frame.find(std::string("<IsGroup>") + (o.group ? "true" : "false") + "</IsGroup>"), std::string::npos)
        << o.id << frame;
  }

  // The page of offer 151 in the agent's cache of pages for the clients.
  std::string page;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.StorageFolder()))
    if (entry.path().filename() == "_offer151.html") page = ReadFile(entry.path().string());
  // evalq says what the failing block fails with.
  const std::string evalq = EvalqOutput(root, {"(" + failing + ") as html"});
  const std::size_t error = evalq.find("E: ");
  ASSERT_NE(error, std::string::npos) << evalq;
  const std::string failure = evalq.substr(error + 3, evalq.find('\n', error) - error - 3);
  EXPECT_EQ(page, "<p>Free: a&lt;bc, xy; broken: &lt;" + failure + "&gt;; slow: &lt;Inspector interrupted.&gt;.</p>");
  // Nothing was accepted: nothing ran.
  for (int id : {151, 161, 171}) EXPECT_FALSE(std::filesystem::exists(r + "/made" + std::to_string(id))) << id;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A waiting offer is posted once. Its description's slow block is answered as it is first
// offered, and the agent then passes the offer over until it is answered: each action made
// relevant meanwhile starts with the offer's page still the file written then, and a client
// that connects later is offered it once. Started again after a stop and after a kill, the
// agent offers it once more: neither lost nor twice.
TEST_F(ClientUIEndToEnd, AWaitingOfferIsPostedOnceAndPassedOverUntilAnswered) {
  AddDefaultSettings(SettingLine("_TVKClient_Resource_DashboardEvalSeconds", "5"));
  const std::string r = root.Path();
  const std::string folder = RecordingFolder(r);
  const StandInClient standIn(r, "ui-recording-client", RecordingClient(folder, false, false));
  const std::string description =
      "<p>slow: <?relevance number of (integers in (1, 3000000000)) whose (it mod 7 = 0)?>.</p>";
  const std::string offerHeaders = "x-offer: 1\r\naction-ui-message-title: Offer%20181\r\noffer-ui-html: " +
                                   UrlEncodeToString(UText(description), URLCharacterClasses()) + "\r\n";
  // Action `id` runs once the test makes <root>/go<id>, and leaves <root>/ran<id>.
  const auto ran = [&](int id) { return r + "/ran" + std::to_string(id); };
  const auto go = [&](int id) { return r + "/go" + std::to_string(id); };
  std::vector<ScriptAction> actions = {{181, "folder create \"" + r + "/made181\"", offerHeaders}};
  for (int id = 182; id <= 189; ++id)
    actions.emplace_back(id, "folder create \"" + ran(id) + "\"", "",
                         "exists file \"" + go(id) + "\" and not exists folder \"" + ran(id) + "\"");
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));

  // The offer's page: its file and when it was written, none while there is no page.
  struct Page {
    ino_t inode = 0;
    std::int64_t written = 0;
    bool operator==(const Page&) const = default;
  };
  const std::string pagePath = root.StorageFolder() + "/__TVKData/__UICache/_offer181.html";
  const auto page = [&] {
    struct stat status = {};
    if (::stat(pagePath.c_str(), &status) != 0) return Page{};
    return Page{status.st_ino, status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec};
  };
  const auto now = [] {
    struct timespec time = {};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
  };
  // The offers of 181 the client received from line `from` on.
  const auto offered = [&](std::size_t from) {
    std::istringstream lines(ReadFile(folder + "/received"));
    std::size_t count = 0, line = 0;
    for (std::string text; std::getline(lines, text); ++line)
      if (line >= from && text.find("<OfferAvailable>") != std::string::npos &&
          text.find("<ID>181</ID>") != std::string::npos)
        ++count;
    return count;
  };
  const auto receivedLines = [&] {
    const std::string text = ReadFile(folder + "/received");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  // The page written in this life, the offer passed over while two actions are made relevant
  // and run, one after the other: the page is still the one written when it was first offered.
  int next = 182;
  const auto postedOnceWhile = [&](const AgentProcess& agent, std::int64_t started) {
    Page first;
    if (!PollUntil([&] { return (first = page()).written >= started; }, std::chrono::seconds(120))) {
      ADD_FAILURE() << "no page for the offer\n" << root.LogText() << agent.StandardError();
      return;
    }
    for (const int id : {next, next + 1}) {
      WriteFile(go(id), "");
      EXPECT_TRUE(PollUntil([&] { return std::filesystem::exists(ran(id)); }, std::chrono::seconds(120)))
          << id << "\n" << root.LogText();
      EXPECT_EQ(page(), first) << "the page was written again before action " << id << " ran";
    }
    next += 2;
  };

  // The first life ends with a stop, the second with a kill.
  std::optional<ConsoleLogin> console;
  for (const int ending : {SIGTERM, SIGKILL, SIGTERM}) {
    const std::int64_t started = now();
    const std::size_t before = receivedLines();
    AgentProcess agent(root, Agent());
    if (!console) {
      // No client yet: the offer waits in the agent alone.
      postedOnceWhile(agent, started);
      console.emplace(r, user, display.Name(), authority);
      ASSERT_GT(console->Session(), 0) << "the X session's process did not start";
    }
    ASSERT_TRUE(PollUntil([&] { return offered(before) > 0; }, std::chrono::seconds(120)))
        << ReadFile(folder + "/received") << root.LogText();
    postedOnceWhile(agent, started);
    EXPECT_EQ(offered(before), 1u) << ReadFile(folder + "/received");
    EXPECT_FALSE(std::filesystem::exists(r + "/made181")) << "nobody accepted the offer";
    if (HasFailure()) std::cout << root.LogText() << "\n";
    agent.Signal(ending);
    const int status = agent.Wait();
    if (ending == SIGTERM) EXPECT_EQ(status, 0) << agent.StandardError();
    if (HasFailure()) return;
  }
}

// An action's progress stays with the user interface while its site holds the action, and goes
// with it: three actions run, the site's next version drops two of them and rewrites the file
// that holds the third, and a client that connects afterwards hears of the third's progress
// alone.
TEST_F(ClientUIEndToEnd, AClientConnectingLaterHearsNoProgressOfActionsTheSiteDropped) {
  const std::string r = root.Path();
  const std::string folder = RecordingFolder(r);
  const StandInClient standIn(r, "ui-recording-client", RecordingClient(folder, false, false));
  const auto made = [&](int id) { return r + "/made" + std::to_string(id); };
  const auto action = [&](int id) {
    return ScriptAction(id, "folder create \"" + made(id) + "\"", "", "not exists folder \"" + made(id) + "\"");
  };
  const auto serve = [&](int version, const std::vector<ScriptAction>& actions) {
    const std::string content = ScriptActionsFile(deployment, actions);
    relay.SetScript(StandardRelayScript(
        deployment, Base(), content,
        {PrefixRoute("/files/actions.qvf", "", content),
         PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "",
                     deployment.Sign(VersionedFileList(Base(), version, {{"actions.qvf", content}})))}));
  };
  serve(1, {action(191), action(192), action(193)});
  AgentProcess agent(root, Agent());
  // Each has run and its result is known: the agent has told the user interface its progress.
  std::vector<std::string> reports;
  ASSERT_TRUE(PollUntil([&] {
    reports = Reports();
    for (const int id : {191, 192, 193})
      if (!std::filesystem::exists(made(id)) || LastActionResultLine(reports, id).empty()) return false;
    return true;
  }, std::chrono::seconds(120))) << root.LogText();

  serve(2, {action(193)});
  SendDatagram(Tvk10(701, 2, 5));
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite' (version 2)", std::chrono::seconds(120)))
      << root.LogText();
  const ConsoleLogin console(r, user, display.Name(), authority);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  // The progress of `id` the client was sent.
  const auto progress = [&](int id) {
    std::istringstream lines(ReadFile(folder + "/received"));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.find("<ProgressNotification>") != std::string::npos &&
          line.find("<ID>" + std::to_string(id) + "</ID>") != std::string::npos)
        ++count;
    return count;
  };
  // A client is sent the kept progress as it starts, all at once.
  ASSERT_TRUE(PollUntil([&] { return progress(193) > 0; }, std::chrono::seconds(120)))
      << ReadFile(folder + "/received") << root.LogText();
  EXPECT_EQ(progress(191), 0u) << ReadFile(folder + "/received");
  EXPECT_EQ(progress(192), 0u) << ReadFile(folder + "/received");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A program an action starts gets the console user's X session: run as the agent or as the
// user, it opens the user's display whatever display the agent itself was started with. A root
// program's authority file is the agent's private copy of the user's. With no one at the
// console the three values are set empty.
struct XSessionCase {
  const char* name;
  bool consoleLogin;
};
void PrintTo(const XSessionCase& c, std::ostream* out) { *out << c.name; }

// The X session's entries of an `env` listing, "(unset)" for those it lacks.
std::string SessionEntries(const std::string& listing) {
  std::string entries;
  for (const char* name : {"DISPLAY=", "XAUTHORITY=", "XAUTHLOCALHOSTNAME="}) {
    std::string value = "(unset)";
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(name, 0) == 0) value = line;
    entries += value + "\n";
  }
  return entries;
}

class ActionXSession : public ClientUIEndToEnd, public ::testing::WithParamInterface<XSessionCase> {};

TEST_P(ActionXSession, ActionProgramsGetTheConsoleUsersXSession) {
  const std::string r = root.Path(), out = r + "/xenv";
  std::filesystem::create_directories(out);
  ::chmod(out.c_str(), 0777);
  const ScriptAction action{48,
                            "wait /bin/sh -c \"xdotool getdisplaygeometry > " + out + "/root-geometry 2>&1; env > " +
                                out + "/wait\"\r\n"
                            "run /bin/sh -c \"env > " + out + "/run.part; mv " + out + "/run.part " + out + "/run\"\r\n"
                            "override wait\r\nrunas=currentuser\r\n"
                            "wait /bin/sh -c \"xdotool getdisplaygeometry > " + out + "/geometry 2>&1; env > " + out +
                                "/currentuser\""};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {action})));
  std::optional<ConsoleLogin> console;
  if (GetParam().consoleLogin) {
    console.emplace(r, user, display.Name(), authority);
    ASSERT_GT(console->Session(), 0) << "the X session's process did not start";
  }
  AgentOptions options = Agent();
  options.environment.insert(options.environment.end(), {"DISPLAY=:77", "XAUTHORITY=/nowhere/agent.Xauthority",
                                                         "XAUTHLOCALHOSTNAME=agent-host"});
  AgentProcess agent(root, options);
  ASSERT_TRUE(agent.WaitForLog("(action:48) ending action", std::chrono::seconds(120)))
      << root.LogText() << agent.StandardError();
  ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(out + "/run"); }, std::chrono::seconds(30)))
      << root.LogText();

  // The display the session's own process names (not the login's, which has none), its
  // authority (for root, the agent's copy of it), and the host name's default.
  const auto entries = [&](const std::string& xauthority) {
    return GetParam().consoleLogin ? "DISPLAY=" + display.Name() + "\nXAUTHORITY=" + xauthority +
                                         "\nXAUTHLOCALHOSTNAME=localhost\n"
                                   : "DISPLAY=\nXAUTHORITY=\nXAUTHLOCALHOSTNAME=\n";
  };
  const std::string expected = entries(authority);
  EXPECT_EQ(SessionEntries(ReadFile(out + "/wait")), entries(RootAuthorityCopy()));
  EXPECT_EQ(SessionEntries(ReadFile(out + "/run")), entries(RootAuthorityCopy()));
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "not handed to a program run as root"), 0u) << log;
  if (GetParam().consoleLogin) {
    // Root's program opened the display with the copy, which holds the user's cookies.
    EXPECT_EQ(ReadFile(out + "/root-geometry"), display.Run("xdotool getdisplaygeometry"));
    EXPECT_EQ(ReadFile(RootAuthorityCopy()), ReadFile(authority));
    const std::string asUser = ReadFile(out + "/currentuser");
    EXPECT_EQ(SessionEntries(asUser), expected);
    EXPECT_NE(asUser.find("\nUSER=" + std::string(user.pw_name) + "\n"), std::string::npos) << asUser;
    // The user's program opened the display.
    const std::string geometry = ReadFile(out + "/geometry");
    EXPECT_EQ(geometry, display.Run("xdotool getdisplaygeometry"));
    EXPECT_NE(geometry.find_first_of("0123456789"), std::string::npos) << geometry;
  } else {
    EXPECT_NE(log.find("Command failed (RunAsCurrentUser: No current user session)"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(out + "/currentuser"));
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Console, ActionXSession,
                         ::testing::Values(XSessionCase{"UserLoggedIn", true}, XSessionCase{"NoOneLoggedIn", false}),
                         [](const ::testing::TestParamInfo<XSessionCase>& info) { return info.param.name; });

// A program run as root is handed the console user's X session only as far as it checks out:
// an authority file that is the user's own regular file (read as the user and handed on as the
// agent's private copy) and a display of this computer. Otherwise it gets none of the three
// values, and the log says why in one line; the file the session named stays as it was.
enum class Authority { UsersOwn, RootOwned, RootOnly, LinkToUsersOwn, RootOwnedWithALineBreak };
struct RootSessionCase {
  const char* name;
  Authority authority;
  bool tcpDisplay;
  // The log line's reason; "" when the session is handed. FILE stands for the file the session
  // names, DISPLAY for its display, each as the log shows it.
  const char* reason;
  // The session's display when not the test's, and its local host name when it has one.
  const char* display = nullptr;
  const char* hostName = "";
};
void PrintTo(const RootSessionCase& c, std::ostream* out) { *out << c.name; }

class RootProgramXSession : public ClientUIEndToEnd, public ::testing::WithParamInterface<RootSessionCase> {
 protected:
  // The authority file the session names, made as the case says from the user's own.
  std::string NamedAuthority(Authority kind) const {
    const std::string r = root.Path();
    switch (kind) {
      case Authority::UsersOwn: return authority;
      case Authority::RootOwned:
      case Authority::RootOnly:
      case Authority::RootOwnedWithALineBreak: {
        const std::string named = r + (kind == Authority::RootOwned  ? "/root.Xauthority"
                                       : kind == Authority::RootOnly ? "/root-only.Xauthority"
                                                                     : "/root.Xauthority\nAt 09:09:09 +0000 - FORGED");
        std::filesystem::copy_file(authority, named);
        ::chmod(named.c_str(), kind == Authority::RootOnly ? 0600 : 0644);
        return named;
      }
      case Authority::LinkToUsersOwn: {
        const std::string named = r + "/link.Xauthority";
        std::filesystem::create_symlink(authority, named);
        EXPECT_EQ(::lchown(named.c_str(), user.pw_uid, user.pw_gid), 0);
        return named;
      }
    }
    return authority;
  }
};

TEST_P(RootProgramXSession, IsHandedOnlyWhatChecksOut) {
  const RootSessionCase& c = GetParam();
  const std::string r = root.Path(), out = r + "/xenv";
  std::filesystem::create_directories(out);
  const std::string named = NamedAuthority(c.authority);
  const std::string before = ReadFile(named);
  ASSERT_FALSE(before.empty());
  // Display 0's socket is the fixture's; the session's own display is the test's server, or an
  // address on the network with its number.
  const std::string shown = c.display ? c.display : c.tcpDisplay ? "127.0.0.1" + display.Name() : display.Name();
  const ScriptAction action{48, "wait /bin/sh -c \"xdotool getdisplaygeometry > " + out + "/geometry 2>&1; env > " +
                                    out + "/env\""};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {action})));
  const ConsoleLogin console(r, user, shown, named, kConsoleLine, c.hostName);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());
  ASSERT_TRUE(agent.WaitForLog("(action:48) ending action", std::chrono::seconds(120)))
      << root.LogText() << agent.StandardError();

  const std::string log = root.LogText();
  const std::string refusal = "X session of console user '" + std::string(user.pw_name) +
                              "' not handed to a program run as root: ";
  if (*c.reason == '\0') {
    EXPECT_EQ(SessionEntries(ReadFile(out + "/env")),
              "DISPLAY=" + display.Name() + "\nXAUTHORITY=" + RootAuthorityCopy() + "\nXAUTHLOCALHOSTNAME=localhost\n");
    EXPECT_EQ(ReadFile(out + "/geometry"), display.Run("xdotool getdisplaygeometry"));
    EXPECT_EQ(CountOf(log, refusal), 0u) << log;
  } else {
    // The log shows a line break of the user's as "\n".
    const auto logged = [](std::string value) {
      for (std::size_t at = 0; (at = value.find('\n', at)) != std::string::npos; at += 2) value.replace(at, 1, "\\n");
      return value;
    };
    std::string reason = c.reason;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"FILE", named}, {"DISPLAY", shown}})
      if (const std::size_t at = reason.find(mark); at != std::string::npos)
        reason.replace(at, mark.size(), logged(value));
    EXPECT_EQ(SessionEntries(ReadFile(out + "/env")), "DISPLAY=\nXAUTHORITY=\nXAUTHLOCALHOSTNAME=\n");
    EXPECT_EQ(CountOf(log, refusal), 1u) << log;
    EXPECT_NE(log.find(refusal + reason + "\n"), std::string::npos) << log;
    // What the user wrote stays on the refusal's one line.
    EXPECT_EQ(CountOf(log, "FORGED"), CountOf(reason, "FORGED")) << log;
    EXPECT_EQ(log.find("\nAt 09:09:09 +0000"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(RootAuthorityCopy()));
  }
  EXPECT_EQ(ReadFile(named), before);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Authority, RootProgramXSession,
    ::testing::Values(RootSessionCase{"TheUsersOwnFileAndALocalDisplay", Authority::UsersOwn, false, ""},
                      RootSessionCase{"ARootOwnedFile", Authority::RootOwned, false,
                                      "its authority file 'FILE' is not the user's own file"},
                      RootSessionCase{"ARootOnlyFile", Authority::RootOnly, false,
                                      "its authority file 'FILE' is not the user's own file"},
                      RootSessionCase{"ALinkToTheUsersFile", Authority::LinkToUsersOwn, false,
                                      "its authority file 'FILE' is a symbolic link"},
                      RootSessionCase{"ATcpDisplay", Authority::UsersOwn, true,
                                      "its display 'DISPLAY' is not one of this computer"},
                      RootSessionCase{"ADisplayWithLineBreaks", Authority::UsersOwn, false,
                                      "its display 'DISPLAY' is not one of this computer",
                                      ":0\nAt 09:09:09 +0000 - FORGED\n   Command succeeded FORGED LINE"},
                      RootSessionCase{"AFileNameWithALineBreak", Authority::RootOwnedWithALineBreak, false,
                                      "its authority file 'FILE' is not the user's own file"},
                      RootSessionCase{"AHostNameWithALineBreak", Authority::UsersOwn, false,
                                      "its local host name 'desk\\nAt 09:09:09 +0000 - FORGED' is not a host name",
                                      nullptr, "desk\nAt 09:09:09 +0000 - FORGED"}),
    [](const ::testing::TestParamInfo<RootSessionCase>& info) { return std::string(info.param.name); });

// With no console setting the agent finds a Linux desktop's console user as its display manager
// records display 0's session: on the line ":0", or on a virtual terminal with the host ":0".
// Its "current user" is that user, and it launches the client as that user in that session.
// evalq keeps no console-user cache: it lists the login as a local one and has no current user.
struct DisplayManagerCase {
  const char* name;
  LoginLine record;
};
void PrintTo(const DisplayManagerCase& c, std::ostream* out) { *out << c.name; }

class DisplayManagerLogin : public ClientUIEndToEnd, public ::testing::WithParamInterface<DisplayManagerCase> {};

TEST_P(DisplayManagerLogin, IsTheConsoleUserOfTheAgentAndItsClient) {
  const LoginLine& record = GetParam().record;
  const std::vector<Property> questions = {
      {1, "name of current user"}, {2, "tty of current user"}, {3, "remote of current user"}};
  relay.SetScript(StandardRelayScript(deployment, Base(), DigestContent(QuestionAnalysis(77, questions))));
  const ConsoleLogin console(root.Path(), user, display.Name(), authority, record);
  ASSERT_GT(console.Session(), 0) << "the X session's process did not start";
  AgentProcess agent(root, Agent());

  const std::string report = ReportAnswering({1, 2, 3});
  ASSERT_FALSE(report.empty()) << root.LogText();
  EXPECT_EQ(AnswerOf(report, 1), user.pw_name) << report;
  EXPECT_EQ(AnswerOf(report, 2), record.line) << report;
  EXPECT_EQ(AnswerOf(report, 3), "False") << report;

  // The client runs as the user, in the session's display.
  const pid_t client = ClientOf(agent);
  ASSERT_GT(client, 0) << root.LogText() << agent.StandardError();
  const std::string uid = std::to_string(user.pw_uid);
  EXPECT_EQ(StatusIds(client, "Uid:"), "\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
  const std::vector<std::string> environment = ProcStrings(client, "environ");
  EXPECT_NE(std::find(environment.begin(), environment.end(), "DISPLAY=" + display.Name()), environment.end());
  EXPECT_NE(std::find(environment.begin(), environment.end(), "XAUTHORITY=" + authority), environment.end());

  const std::string answers = EvalqOutput(
      root, {"(name of it, tty of it, remote of it) of logged on users", "exists current user"});
  EXPECT_NE(answers.find("A: " + std::string(user.pw_name) + ", " + record.line + ", False\n"), std::string::npos)
      << answers;
  EXPECT_NE(answers.find("A: False\n"), std::string::npos) << answers;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Records, DisplayManagerLogin,
                         ::testing::Values(DisplayManagerCase{"LineOfTheDisplay", {":0", ":0", ":0"}},
                                           DisplayManagerCase{"VirtualTerminalWithTheDisplaysHost", {"tty7", ":0", "tty7"}}),
                         [](const ::testing::TestParamInfo<DisplayManagerCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
