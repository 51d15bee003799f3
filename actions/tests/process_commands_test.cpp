// The process commands with real children (/bin/sh, python3, sleep), checked from outside:
// exit codes as the shell sets them, the child's process group, session, environment and
// descriptors as ps, env and /proc show them, time-outs that kill or abandon a program, a
// program run as another user compared with id, and the agent restart through a fixture
// executable. A reaper thread collects ended children as the agent's SIGCHLD handler does.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "actions/tests/command_fixture.h"
#include "data/system/child_registry.h"
#include "inspectors/agent/console_user.h"
#include "inspectors/agent/tests/fixture_logins.h"
#include "platform/files/storage_locations.h"
#include "settings/debug_messages.h"
#include "settings/settings_notices.h"
#include "text/strings/local_conversions.h"

namespace {

using command_fixture::Shell;
using Clock = std::chrono::steady_clock;

bool ToLocal(UText source, std::string& target, UText) {
  try {
    target = ConvertUTF8ToLocal8Bit(source).AsUText().ToStdString();
    return true;
  } catch (...) {
    return false;
  }
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// What the agent's SIGCHLD handler does: collect every ended child, keeping the statuses of
// registered ones for their waiters.
class Reaper {
 public:
  Reaper()
      : thread_([this] {
          while (!stop_) {
            ChildRegistry::ReapEndedChildren();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~Reaper() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ProcessCommands : public command_fixture::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    SetSubstitutionTranscoders(ToLocal, nullptr, nullptr);
    // A folder every user may write to, for children that run as another user.
    shared = root + "/shared";
    std::filesystem::create_directories(shared);
    ::chmod(root.c_str(), 0755);
    ::chmod(shared.c_str(), 0777);
  }
  void TearDown() override {
    SetSubstitutionTranscoders(nullptr, nullptr, nullptr);
    CommandTest::TearDown();
  }

  // Runs the lines as the active action does, waiting for each pending command to finish and
  // then finishing it; one "ok" or "FAIL" per line.
  std::vector<std::string> RunWaiting(const std::string& script) {
    results.clear();
    UText text(script);
    while (command->ParseCommand(text)) {
      ActionStep step;
      step.lines = text;
      bool ok = command->Execute(step);
      text = step.lines;
      lastConsumed = step.linesConsumed;
      if (ok && step.pending) {
        WaitUntilFinished(*step.pending);
        ok = command->ContinuePendingCommand(step.pending);
      }
      lastPending = ok && step.pending != nullptr;
      results.push_back(ok ? "ok" : "FAIL");
      if (!ok) break;
    }
    return results;
  }
  static void WaitUntilFinished(const PendingCommand& pending) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!pending.IsFinished() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(pending.IsFinished());
  }
  // The log lines without the "Command started" ones.
  std::vector<std::string> Reports() const {
    std::vector<std::string> lines;
    for (const std::string& line : context.log)
      if (line.rfind("Command started -", 0) != 0) lines.push_back(line);
    return lines;
  }
  std::string SharedFile(const std::string& name) const { return shared + "/" + name; }

  std::string shared;
  std::uint16_t lastConsumed = 0;
  bool lastPending = false;
  Reaper reaper;
};

TEST_F(ProcessCommands, WaitReportsTheExitStatusAsASignedByte) {
  const struct {
    const char* script;
    const char* report;
    bool hasExitCode;
    std::int32_t exitCode;
  } cases[] = {
      {"exit 200", "Command succeeded (Exit Code=-56)", true, -56},
      {"exit 255", "Command succeeded (Exit Code=-1)", true, -1},
      {"exit 127", "Command succeeded (Exit Code=127)", true, 127},
      {"exit 0", "Command succeeded (Exit Code=0)", true, 0},
      // Ended by a signal: no exit code at all.
      {"kill -9 $$", "Command succeeded", false, 0},
  };
  for (const auto& c : cases) {
    NewCommand();
    context.log.clear();
    const std::string line = std::string("/bin/sh -c \"") + c.script + "\"";
    EXPECT_EQ(RunWaiting("wait " + line), std::vector<std::string>{"ok"}) << c.script;
    EXPECT_EQ(context.log,
              (std::vector<std::string>{"Command started - | " + line, std::string(c.report) + " | " + line}));
    EXPECT_EQ(command->Result().hasExitCode, c.hasExitCode) << c.script;
    if (c.hasExitCode) {
      EXPECT_EQ(command->Result().exitCode, c.exitCode) << c.script;
    }
  }
}

TEST_F(ProcessCommands, RunReportsTheExecResultAndDoesNotWait) {
  const std::string enoent = Trim(Shell("python3 -c 'import os; print(os.strerror(2))'"));
  const auto started = Clock::now();
  EXPECT_EQ(RunWaiting("run /bin/sh -c \"sleep 3; touch " + SharedFile("late") + " 2>/dev/null\""),
            std::vector<std::string>{"ok"});
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
  EXPECT_FALSE(lastPending);
  EXPECT_FALSE(std::filesystem::exists(SharedFile("late")));
  EXPECT_EQ(Last().substr(0, 20), "Command succeeded | ");

  const struct {
    const char* script;
    std::string report;
  } failures[] = {
      {"run /nonexistent/program a",
       "Command failed (child exec() failed (errno is 2: " + enoent + ") | /nonexistent/program a"},
      {"run no-such-program-anywhere",
       "Command failed (child exec() failed (errno is 2: " + enoent + ") | no-such-program-anywhere"},
      // Blanks only: no argument vector.
      {"run   ", "Command failed (unknown error) |   "},
      {"wait   ", "Command failed (Empty argv.) |   "},
  };
  for (const auto& c : failures) {
    NewCommand();
    EXPECT_EQ(RunWaiting(c.script), std::vector<std::string>{"FAIL"}) << c.script;
    EXPECT_EQ(Last(), c.report);
    EXPECT_EQ(context.failure.text, c.report.substr(16, c.report.find(" | ") - 17));
  }
  // An empty line fails without a report.
  context.log.clear();
  EXPECT_EQ(RunWaiting("run"), std::vector<std::string>{"FAIL"});
  EXPECT_TRUE(context.log.empty());
}

// Quotes group, \" inside quotes is a quote, and a quote that came from a relevance answer is
// an ordinary byte: the answer cannot open or close an argument.
TEST_F(ProcessCommands, ArgumentsAreSplitWithoutAShell) {
  const std::string out = SharedFile("argv.json");
  const std::string line =
      "wait python3 -c \"import json,sys; open(sys.argv[1],'w').write(json.dumps(sys.argv[2:]))\" " + out +
      " plain \"two words\" \"say \\\"hi\\\"\" $HOME;ls {\"p%22q r\"} a\"b c\"d";
  ASSERT_EQ(RunWaiting(line), std::vector<std::string>{"ok"});
  const std::string expected = Trim(
      Shell("python3 -c 'import json; print(json.dumps([\"plain\", \"two words\", \"say \\\"hi\\\"\", \"$HOME;ls\", "
            "\"p\\\"q\", \"r\", \"ab cd\"]))'"));
  EXPECT_EQ(Read(out), expected);
}

// The child has a process group of its own (a session of its own only for completion=job),
// the agent's environment with the X session values, and no descriptor above 2.
TEST_F(ProcessCommands, TheChildRunsApartFromTheAgent) {
  // Descriptors the child must not inherit: one opened without close-on-exec, far above the rest.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  ASSERT_EQ(::dup2(stray, 900), 900);
  context.xsession = {"/home/u/.Xauthority", "hostx", ":7"};
  ::setenv("DISPLAY", ":99", 1);
  const std::string ids = SharedFile("ids"), env = SharedFile("env"), fds = SharedFile("fds");
  const std::string script = "ps -o pid=,pgid=,sid= -p $$ > " + ids + "; env > " + env + "; ls -l /proc/$$/fd > " + fds;
  ASSERT_EQ(RunWaiting("wait /bin/sh -c \"" + script + "\""), std::vector<std::string>{"ok"});
  ::unsetenv("DISPLAY");
  ::close(900);
  ::close(stray);

  std::istringstream fields(Read(ids));
  long pid = 0, group = 0, session = 0;
  fields >> pid >> group >> session;
  EXPECT_EQ(group, pid);
  EXPECT_EQ(session, static_cast<long>(::getsid(0)));
  EXPECT_NE(group, static_cast<long>(::getpgrp()));
  const std::string environment = Read(env);
  for (const char* assignment : {"XAUTHORITY=/home/u/.Xauthority\n", "XAUTHLOCALHOSTNAME=hostx\n", "DISPLAY=:7\n"})
    EXPECT_NE(environment.find(assignment), std::string::npos) << assignment;
  EXPECT_EQ(environment.find("DISPLAY=:99"), std::string::npos);
  EXPECT_NE(environment.find("TVK_ROOT=" + root + "\n"), std::string::npos);
  EXPECT_EQ(context.sessionUsers, std::vector<std::string>{""});  // the agent's own user: any session
  // Above 2 the shell holds only copies of its own (its saved output, the listing's file):
  // neither the agent's stray descriptors nor the status pipe.
  std::vector<std::pair<int, std::string>> entries;
  std::istringstream listing(Read(fds));
  for (std::string entry; std::getline(listing, entry);) {
    const std::size_t arrow = entry.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t number = entry.rfind(' ', arrow - 1) + 1;
    entries.emplace_back(std::stoi(entry.substr(number, arrow - number)), entry.substr(arrow + 4));
  }
  std::set<std::string> own = {fds};
  for (const auto& [number, target] : entries)
    if (number < 3) own.insert(target);
  int above2 = 0;
  for (const auto& [number, target] : entries) {
    if (number < 3) continue;
    ++above2;
    EXPECT_TRUE(own.count(target)) << number << " -> " << target;
  }
  EXPECT_GT(above2, 0);  // the check saw the shell's own ones

  context.xsession = {};
  NewCommand();
  ASSERT_EQ(RunWaiting("override wait\ncompletion=job\nwait /bin/sh -c \"" + script + "\""),
            (std::vector<std::string>{"ok"}));
  std::istringstream jobFields(Read(ids));
  jobFields >> pid >> group >> session;
  EXPECT_EQ(group, pid);
  EXPECT_EQ(session, pid);
  for (const char* assignment : {"\nXAUTHORITY=\n", "\nXAUTHLOCALHOSTNAME=\n", "\nDISPLAY=\n"})
    EXPECT_NE(("\n" + Read(env)).find(assignment), std::string::npos) << assignment;
}

TEST_F(ProcessCommands, JobCompletionWaitsForTheWholeSession) {
  const struct {
    const char* completion;
    bool waitsForBackground;
  } cases[] = {{"completion=job", true}, {"COMPLETION = Process", false}};
  for (const auto& c : cases) {
    NewCommand();
    const std::string marker = SharedFile(std::string("bg-") + (c.waitsForBackground ? "job" : "process"));
    const auto started = Clock::now();
    ASSERT_EQ(RunWaiting(std::string("override wait\n") + c.completion +
                         "\nwait /bin/sh -c \"(sleep 2; touch 2>/dev/null " + marker + " 2>/dev/null) &\""),
              (std::vector<std::string>{"ok"}))
        << c.completion;
    const auto took = Clock::now() - started;
    EXPECT_EQ(std::filesystem::exists(marker), c.waitsForBackground) << c.completion;
    if (c.waitsForBackground) {
      EXPECT_GE(took, std::chrono::seconds(2));
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(1500));
    }
    EXPECT_EQ(Last().substr(0, 33), "Command succeeded (Exit Code=0) |");
  }
}

// Whether a process is alive and not a zombie, from /proc.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!std::getline(stat, all)) return false;
  const std::size_t close = all.rfind(')');
  return close != std::string::npos && all.size() > close + 2 && all[close + 2] != 'Z';
}

// A sleeper of this test process's own (the pid in its duration), so that pgrep never finds one
// that another copy of the suite started at the same time.
std::string Sleeper(int slot) { return "sleep 3" + std::to_string(slot) + "." + std::to_string(::getpid()); }

pid_t FindProcess(const std::string& pattern) {
  const std::string found = Trim(Shell("pgrep -f -x '" + pattern + "'"));
  return found.empty() ? 0 : static_cast<pid_t>(std::stol(found));
}

TEST_F(ProcessCommands, ATimeOutKillsAProgramThatIgnoresTerm) {
  const std::string stubborn = Sleeper(0);
  const auto started = Clock::now();
  EXPECT_EQ(
      RunWaiting("override wait\ntimeout_seconds=2\ndisposition=terminate\nwait /bin/sh -c \"trap '' TERM; exec " +
                 stubborn + "\""),
      (std::vector<std::string>{"FAIL"}));
  const auto took = Clock::now() - started;
  // Upper bounds leave room for a loaded machine; the program itself would sleep for 30 s.
  EXPECT_GE(took, std::chrono::milliseconds(6500));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(context.failure.text, "process killed after timeout");
  // An override block reports the failure without marking how the program ended.
  EXPECT_EQ(command->Result().exitKind, ActionResult::ExitKind::Exited);
  EXPECT_EQ(FindProcess(stubborn), 0);

  // The time-out and disposition stay for the later waits of the action: TERM ends this one
  // at the first look after the time-out.
  context.log.clear();
  const auto again = Clock::now();
  const std::string second = Sleeper(1);
  EXPECT_EQ(RunWaiting("wait " + second), std::vector<std::string>{"FAIL"});
  EXPECT_GE(Clock::now() - again, std::chrono::seconds(2));
  EXPECT_LT(Clock::now() - again, std::chrono::seconds(15));
  EXPECT_EQ(Reports(), std::vector<std::string>{"Command failed (process killed after timeout) | " + second});
  EXPECT_EQ(command->Result().exitKind, ActionResult::ExitKind::Killed);
  EXPECT_EQ(FindProcess(second), 0);
}

TEST_F(ProcessCommands, ATimeOutAbandonsTheProgramByDefault) {
  const struct {
    std::string script;
    std::string program;
    ActionResult::ExitKind kind;
  } cases[] = {
      {"override wait\ntimeout_seconds=1\nwait " + Sleeper(2), Sleeper(2), ActionResult::ExitKind::Exited},
      // The global time-out, with no disposition set.
      {"wait " + Sleeper(3), Sleeper(3), ActionResult::ExitKind::Abandoned},
  };
  context.processOptions.overrideTimeoutSeconds = 1;
  for (const auto& c : cases) {
    NewCommand();
    EXPECT_EQ(RunWaiting(c.script), (std::vector<std::string>{"FAIL"}));
    EXPECT_EQ(context.failure.text, "process abandoned after timeout");
    EXPECT_EQ(command->Result().exitKind, c.kind);
    const pid_t left = FindProcess(c.program);
    ASSERT_GT(left, 0);
    EXPECT_TRUE(Running(left));
    ::kill(left, SIGKILL);
  }
}

TEST_F(ProcessCommands, RunsAsALocalUser) {
  const std::string out = SharedFile("id");
  ASSERT_EQ(RunWaiting("override wait\nrunas=localuser\nuser=nobody\nwait /bin/sh -c \"id -u > " + out + "; id -G >> " +
                       out + "\""),
            (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Read(out), Shell("id -u nobody; id -G nobody"));
  EXPECT_EQ(context.sessionUsers, std::vector<std::string>{"nobody"});

  // Run without waiting, as nobody too: the file it makes is nobody's.
  NewCommand();
  const std::string made = SharedFile("made");
  ASSERT_EQ(RunWaiting("override run\nrunas = LocalUser\nuser=\"nobody\"\nrun /bin/sh -c \"touch " + made + "\""),
            (std::vector<std::string>{"ok"}));
  for (int i = 0; i < 200 && !std::filesystem::exists(made); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Trim(Shell("stat -c %U " + made)), "nobody");
}

// A child run as another user has that user's HOME, USER, LOGNAME and SHELL from the password
// database, and none of the loader's or the agent's own variables; one run as the agent's own
// user has the agent's environment as it is.
TEST_F(ProcessCommands, AnotherUsersChildHasThatUsersEnvironment) {
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string home = nobody->pw_dir, shell = nobody->pw_shell;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : {"HOME", "USER", "LOGNAME", "SHELL"}) {
    const char* value = ::getenv(name);
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ::setenv("LD_TVK_TEST_MARK", "loader", 1);
  ::setenv("TVK_TEST_MARK", "agent", 1);
  ::setenv("KEPT_TEST_MARK", "kept", 1);
  ::setenv("HOME", "/root-home", 1);
  ::setenv("USER", "root-user", 1);
  ::setenv("LOGNAME", "root-user", 1);
  ::setenv("SHELL", "/root/shell", 1);
  const struct Case {
    const char* runAs;  // the override lines naming the user, "" for the agent's own
    std::vector<std::string> present, absent;
  } cases[] = {
      {"",
       {"HOME=/root-home", "USER=root-user", "LOGNAME=root-user", "SHELL=/root/shell", "LD_TVK_TEST_MARK=loader",
        "TVK_TEST_MARK=agent", "TVK_ROOT=" + root, "KEPT_TEST_MARK=kept"},
       {}},
      {"runas=localuser\nuser=nobody\n",
       {"HOME=" + home, "USER=nobody", "LOGNAME=nobody", "SHELL=" + shell, "KEPT_TEST_MARK=kept"},
       {"HOME=/root-home", "USER=root-user", "LOGNAME=root-user", "SHELL=/root/shell", "LD_TVK_TEST_MARK=",
        "TVK_TEST_MARK=", "TVK_ROOT="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runAs);
    NewCommand();
    const std::string env = SharedFile("env");
    std::filesystem::remove(env);
    ASSERT_EQ(RunWaiting(std::string("override wait\n") + c.runAs + "wait /bin/sh -c \"env > " + env + "\""),
              (std::vector<std::string>{"ok"}));
    std::set<std::string> lines;
    std::istringstream in(Read(env));
    for (std::string line; std::getline(in, line);) lines.insert(line);
    for (const std::string& assignment : c.present) EXPECT_EQ(lines.count(assignment), 1u) << assignment;
    for (const std::string& prefix : c.absent)
      for (const std::string& line : lines) EXPECT_NE(line.rfind(prefix, 0), 0u) << line;
  }
  for (const char* name : {"LD_TVK_TEST_MARK", "TVK_TEST_MARK", "KEPT_TEST_MARK"}) ::unsetenv(name);
  for (const auto& [name, value] : saved)
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
}

// The console user the agent's cache holds, from login records of a fixture root.
void CacheConsoleUser(const std::string& user) {
  const FixtureLogins logins(user.empty() ? "" : Login(7, static_cast<int>(::getpid()), user, "console"));
  const std::string spec = ";" + user;
  RefreshConsoleUserCache(user.empty() ? nullptr : &spec);
}

TEST_F(ProcessCommands, RunsAsTheConsoleUser) {
  CacheConsoleUser("nobody");
  ASSERT_EQ(ReadConsoleUserCache().user, "nobody");
  const std::string out = SharedFile("id");
  EXPECT_EQ(RunWaiting("override wait\nrunas=currentuser\nwait /bin/sh -c \"id -u > " + out + "\""),
            (std::vector<std::string>{"ok"}));
  CacheConsoleUser("");
  EXPECT_EQ(Read(out), Shell("id -u nobody"));
  EXPECT_EQ(context.sessionUsers, std::vector<std::string>{"nobody"});
}

TEST_F(ProcessCommands, OverrideBlocksRefuseWhatTheyCannotDo) {
  const struct {
    std::string script;
    std::string report;
  } cases[] = {
      {"override\nwait x", "Command failed (Missing 'override' end delimiter in definition.) | "},
      {"override copy\ncopy a b", "Command failed (Overrides not available for this command.) | copy"},
      {"override wait\ntimeout_seconds=abc\nwait x",
       "Command failed (Override value is invalid for this keyword.) | timeout_seconds=abc"},
      {"override wait\ndisposition=kill\nwait x",
       "Command failed (Override value is unknown for this keyword.) | disposition=kill"},
      {"override wait\nhidden=true\nwait x",
       "Command failed (Override keyword is unknown for this command.) | hidden=true"},
      {"override wait\ncompletion=sometimes\nwait x",
       "Command failed (Override value is unknown for this keyword.) | completion=sometimes"},
      {"override run\nrunas=localuser\nrun x", "Command failed (RunAsLocalUser: No user name specified ) | x"},
      {"override run\nrunas=localuser\nuser=no_such_user_4177\nrun x",
       "Command failed (RunAsLocalUser: No local credentials found for user 'no_such_user_4177') | x"},
      {"override wait\nrunas=currentuser\nwait x", "Command failed (RunAsCurrentUser: No current user session) | x"},
      {"override wait\nwait {nonsense of nothing}",
       "Command failed (Relevance substitution failed) | {nonsense of nothing}"},
      // A refused password is masked too.
      {"override wait\npassword=sekrit\nwait x",
       "Command failed (Override value is unknown for this keyword.) | password=\"********\""},
  };
  for (const auto& c : cases) {
    NewCommand();
    EXPECT_EQ(RunWaiting(c.script), std::vector<std::string>{"FAIL"}) << c.script;
    EXPECT_EQ(Last(), c.report) << c.script;
  }
}

TEST_F(ProcessCommands, ABlockWithoutItsCommandLeavesTheScriptAsItWas) {
  UText text("override wait\ncompletion=job\ntimeout_seconds=5\n");
  ASSERT_TRUE(command->ParseCommand(text));
  ActionStep step;
  step.lines = text;
  EXPECT_FALSE(command->Execute(step));
  EXPECT_EQ(step.lines.ToStdString(), "completion=job\ntimeout_seconds=5\n");
  EXPECT_EQ(step.linesConsumed, 0);
  EXPECT_EQ(Last(), "Command failed (Missing 'override' end delimiter in action.) | wait");
}

TEST_F(ProcessCommands, APasswordNeverReachesTheLog) {
  const std::string script =
      "override wait\npassword=\"se\"\"cr et\"\nCompletion=None\nwait /bin/sh -c \"exit 4\"\n// next";
  EXPECT_EQ(RunWaiting(script), (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(context.log, (std::vector<std::string>{
                             "Command succeeded | wait", "Command succeeded | password=\"********\"",
                             "Command succeeded | Completion=None", "Command succeeded | /bin/sh -c \"exit 4\""}));
  for (const std::string& line : context.log) EXPECT_EQ(line.find("cr et"), std::string::npos) << line;
  EXPECT_EQ(lastConsumed, 0);  // the comment line
}

TEST_F(ProcessCommands, AnOverriddenRunCanWaitAndAnOverriddenWaitNeedNot) {
  EXPECT_EQ(RunWaiting("override run\ncompletion=process\nrun /bin/sh -c \"exit 3\""), std::vector<std::string>{"ok"});
  EXPECT_TRUE(lastPending);
  EXPECT_EQ(Last(), "Command succeeded (Exit Code=3) | /bin/sh -c \"exit 3\"");
  EXPECT_EQ(command->Result().exitCode, 3);

  NewCommand();
  const auto started = Clock::now();
  EXPECT_EQ(RunWaiting("override wait\ncompletion=none\nwait sleep 2"), std::vector<std::string>{"ok"});
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_FALSE(lastPending);
  EXPECT_EQ(Last(), "Command succeeded | sleep 2");
}

// Each process keeps its own status: a waiter that ends late does not change what a later
// command reports.
TEST_F(ProcessCommands, EachProcessHasItsOwnStatus) {
  auto Start = [&](ActionShellCommand& target, const std::string& line) {
    UText text(line);
    EXPECT_TRUE(target.ParseCommand(text));
    ActionStep step;
    EXPECT_TRUE(target.Execute(step));
    return std::move(step.pending);
  };
  ActionShellCommand first(context, 1), second(context, 2);
  std::unique_ptr<PendingCommand> late = Start(first, "wait /bin/sh -c \"sleep 1; exit 5\"");
  std::unique_ptr<PendingCommand> early = Start(second, "wait /bin/sh -c \"exit 7\"");
  ASSERT_TRUE(late && early);
  WaitUntilFinished(*early);
  WaitUntilFinished(*late);
  EXPECT_TRUE(second.ContinuePendingCommand(early));
  EXPECT_TRUE(first.ContinuePendingCommand(late));
  EXPECT_EQ(second.Result().exitCode, 7);
  EXPECT_EQ(first.Result().exitCode, 5);
}

TEST_F(ProcessCommands, ClientRestartReportsWhyTheRestartFailed) {
  const std::string executable = root + "/bin/TVKClient";
  const std::string arguments = SharedFile("restart-args");
  const struct {
    int status;
    const char* report;
  } cases[] = {
      {255, "Exit Code=-1 (No client process found)"},
      {254, "Exit Code=-2 (Cannot stop client)"},
      {253, "Exit Code=-3 (Cannot start client)"},
      {252, "Exit Code=-4 (Cannot restart client)"},
      {0, "Exit Code=0 (Unknown failure)"},
      {3, "Exit Code=3 (Unknown failure)"},
  };
  StorageLocations::SetExecutableLocation(FileLocation(executable));
  for (const auto& c : cases) {
    Write("../bin/TVKClient", "#!/bin/sh\necho \"$@\" > " + arguments + "\nexit " + std::to_string(c.status) + "\n");
    ::chmod(executable.c_str(), 0755);
    NewCommand();
    EXPECT_EQ(RunWaiting("client restart"), std::vector<std::string>{"FAIL"}) << c.status;
    EXPECT_EQ(Last(), std::string("Command failed (") + c.report + ") | \"" + executable + "\" -restart");
    EXPECT_EQ(Read(arguments), "-restart\n");
  }
  // A restart that replaced the agent would never be seen ending: a signal leaves no code.
  Write("../bin/TVKClient", "#!/bin/sh\nkill -9 $$\n");
  NewCommand();
  EXPECT_EQ(RunWaiting("client restart"), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(context.failure.text, "Unknown failure. Could not get exit code");
}

// A package installation holds the action's step until it has ended.
TEST_F(ProcessCommands, AnRpmWaitHoldsTheStep) {
  const std::string bin = root + "/fakebin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/rpm") << "#!/bin/sh\nsleep 1\nexit 2\n";
  ::chmod((bin + "/rpm").c_str(), 0755);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  for (const bool conflict : {true, false}) {
    context.processOptions.rpmConflictExists = conflict;
    NewCommand();
    UText text("wait rpm -i x.rpm");
    ASSERT_TRUE(command->ParseCommand(text));
    ActionStep step;
    ASSERT_TRUE(command->Execute(step));
    EXPECT_EQ(step.pending->IsFinished(), conflict);
    EXPECT_EQ(context.log.back() == "Waiting for rpm completion. | rpm -i x.rpm", conflict);
    WaitUntilFinished(*step.pending);
    EXPECT_TRUE(command->ContinuePendingCommand(step.pending));
    EXPECT_EQ(command->Result().exitCode, 2);
  }
  ::setenv("PATH", path.c_str(), 1);
}

std::vector<std::string> debugLines;
void KeepDebugLine(UText line) { debugLines.push_back(line.ToStdString()); }

std::vector<std::string> notices;

// Every command object starts with the global time-out and disposition; a disposition outside
// the allowed values is told once with the one it is taken for.
TEST_F(ProcessCommands, GlobalDefaultsApplyToEveryWait) {
  const DebugMessages::Writer replaced = DebugMessages::Install(KeepDebugLine);
  SettingsNotices::Install([](UText line) { notices.push_back(line.ToStdString()); });
  const std::string told = "The setting _TVKClient_ActionManager_OverrideDisposition holds ";
  const struct {
    bool set;
    const char* disposition;
    bool terminate;
    std::string notice;
  } cases[] = {
      {false, "", false, ""},
      {true, "Terminate", true, ""},
      {true, "abandon", false, ""},
      {true, "terminated", false,
       told + "\"terminated\", which is not one of abandon, terminate: the default \"abandon\" is used."},
      {true, "terminate now", true, told + "\"terminate now\", which is not one of abandon, terminate: \"terminate\" is used."},
  };
  for (const auto& c : cases) {
    notices.clear();
    for (int made = 0; made < 2; ++made) {
      debugLines.clear();
      context.processOptions = {7, c.set, c.disposition, true};
      NewCommand();
      EXPECT_EQ(debugLines,
                std::vector<std::string>{std::string("Set global override timeout to: 7 ; global disposition action: ") +
                                         c.disposition});
      EXPECT_EQ(command->ProcessSettings().timeoutSeconds, 7u);
      EXPECT_EQ(command->ProcessSettings().terminateOnTimeout, c.terminate) << c.disposition;
    }
    EXPECT_EQ(notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice})
        << c.disposition;
  }
  SettingsNotices::Install(nullptr);
  DebugMessages::Install(replaced);
  context.processOptions = {1, true, "terminate", true};
  NewCommand();
  EXPECT_EQ(RunWaiting("wait " + Sleeper(4)), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(context.failure.text, "process killed after timeout");
}

}  // namespace
