/*
 * Checks the UI session from outside: by what it leaves on the message queues, what its clients
 * receive, and which files it writes. Most fixtures run it without its thread; the test sets the
 * clock, makes a pass and then drains the queues, so timing rules of minutes or a day take no real
 * time. Clients are real processes, a shell or a Python script, on real pipes, and waits for them
 * poll in real time. The UISessionOpen tests run the process-wide session with its thread and must
 * request the stop before closing it. Queues, channel clock and storage location are shared, so
 * fixtures reset what they use.
 */
#include "uichannel/session/ui_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/control_manager.h"
#include "agent/net/tests/listener_fixtures.h"
#include <sys/stat.h>
#include "platform/files/storage_locations.h"
#include "platform/files/stored_inventory.h"
#include "testsupport/peer.h"
#include "text/strings/log_text.h"
#include "uichannel/messages/ui_session_calls.h"

// POSIX leaves this declaration to the program; it hands the test's own environment to the spawned
// client.
extern char** environ;

namespace {

// A folder of the test's own below the UI cache of a storage folder of the test binary's own: the
// session writes its pages there through the cache's row.
std::filesystem::path UICacheBelow(const std::string& name) {
  // Set once, at the first use. The process id in the name keeps test runs at the same time apart.
  static const std::filesystem::path cache = [] {
    const std::filesystem::path storage =
        std::filesystem::temp_directory_path() / ("uisession-storage." + std::to_string(::getpid()));
    StorageLocations::SetStorageLocation(FileLocation(storage.string()));
    return std::filesystem::path(StoredInventory::LocationOf(StoredRow::UICacheFolder).NativePath());
  }();
  return cache / name;
}

// Microseconds. Atomic because channel threads can read it while the test moves it on; it is not
// reset between tests, so each fixture takes its value as its start.
std::atomic<std::int64_t> testNow{1'800'000'000'000'000};
std::int64_t TestClock() { return testNow.load(); }

constexpr std::int64_t kSecond = 1'000'000;

// Tries the predicate every 5 ms, 2000 times for the default limit, and once more after the last
// sleep. It stops at the first true, so a predicate may drain a queue and collect what it finds,
// as long as it keeps its results between calls.
template <class Predicate>
bool Eventually(Predicate done, int milliseconds = 10000) {
  for (int i = 0; i < milliseconds / 5; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The list is handed back in queue order, and the expectations below rely on that order.
UIDataList Drain(UIMessageQueue& queue) {
  UIDataList list;
  queue.TakeAll(list);
  return list;
}

void DrainAll() {
  // The agent makes its control manager on the main thread before any channel thread asks it.
  ControlManager::Instance();
  Drain(TheUIMessageQueue());
  Drain(QueryMessageQueue::Instance());
  Drain(UIActionQueue::Instance());
  // The signal is set apart from the queue's content; left on, it would count as a wake-up in the
  // next relay case.
  TheUIMessageQueue().SetSignal(false);
}

// Reduces messages to their kind numbers, so one comparison checks kind, count and order.
std::vector<std::int32_t> Kinds(const UIDataList& list) {
  std::vector<std::int32_t> kinds;
  for (const UIDataHolder& message : list) kinds.push_back(message->kind);
  return kinds;
}

// A client stand-in on the channel's two pipes: a shell running `script`, started as the
// launch would start the real client.
IOChannelStatus StartShell(IOChannel& channel, const char* script, std::vector<pid_t>& children) {
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. A child holding the writing end
  // of its own input would never see that input end.
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return channel.MakeStatus(15, errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made at descriptors 0 and 1 do not carry the close-on-exec flag, so these two
  // survive into the shell.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  // argv takes pointers to writable characters, so the words live in strings of their own until
  // the spawn returns.
  std::string sh = "sh", dashC = "-c", body = script;
  char* argv[] = {sh.data(), dashC.data(), body.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "sh", &actions, nullptr, argv, environ);
  // The child's two ends are closed here in the parent. While the parent held the writing end, the
  // channel's reader would not notice that the client has gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // posix_spawnp returns the error number itself; errno is not the place to look.
  if (rc != 0) return channel.MakeStatus(17, rc);
  // Remembered so that the fixture can wait for the process and leave no zombie.
  children.push_back(pid);
  return channel.StartIO(fromChild[0], toChild[1]);
}

// One console user whose presence the test switches.
struct ConsoleUsers {
  // The session's thread may ask for the users while the test changes them, so both sides take the
  // lock.
  std::mutex lock;
  std::vector<UserSessionRecord> sessions{{"alice", 4242, true}};
  // Returns a copy made under the lock. The callback holds this object's address, so the object
  // must stay where it is while a session uses it.
  UserSessionList list{[this] {
    std::lock_guard<std::mutex> guard(lock);
    return sessions;
  }};
  // The session learns of it at its next scan of the users, not at once.
  void LogOff() {
    std::lock_guard<std::mutex> guard(lock);
    sessions.clear();
  }
};

// A session without its thread for one console user, with tag 4242. A test calls Make, then PassAt
// for each moment of interest, and reads the queues in between.
class UISessionLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    DrainAll();
    SetIOChannelClock(&TestClock);
  }
  // The order matters: closing the channels ends the clients' input, the clients then leave, and
  // only then can waitpid return. The folder goes last, when no client uses it.
  void TearDown() override {
    if (session_) {
      session_->CloseAllChannels();
      session_.reset();
    }
    for (const pid_t pid : children_) {
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    SetIOChannelClock(nullptr);
    DrainAll();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // `script` runs as the client; an empty one fails before starting any process.
  void Make(const char* script, const char* holdMode = "failed", bool ssaV3 = false) {
    // Builds the session from the fixture's members, so history_, configure_ and users_ must be
    // set before this call.
    UISessionEnvironment environment;
    environment.clock = &TestClock;
    environment.users = &users_.list;
    environment.startThread = false;
    // Keeps the script's pointer, not a copy, and uses it again at each relaunch. A script put
    // together at run time therefore lives in script_.
    environment.launch = [this, script](IOChannel& channel, UText, const FileLocation&, UText, std::uint32_t) {
      ++launches_;
      if (*script == '\0') {
        // Marks the failure as one before any process existed, which the session treats
        // differently from a crash.
        channel.preStartFailure.store(true);
        return channel.MakeStatus(IOChannelCode::kForkFailed, EAGAIN);
      }
      return StartShell(channel, script, children_);
    };
    UISessionConfig config;
    config.holdModeText = UText(holdMode);
    config.uiSettings.ssaV3Enable = ssaV3;
    config.uiCacheFolder = FileLocation(folder_.string());
    if (!history_.empty()) {
      config.historyEnabled = true;
      config.actionHistoryLocation = FileLocation(history_);
    }
    // Applied last, so a test can override whatever was filled in above.
    if (configure_) configure_(config);
    session_ = std::make_unique<UISession>(config, std::move(environment));
  }
  // Runs one channel pass at `at` seconds after the start.
  void PassAt(std::int64_t at) {
    // The time counts from the start of the test, not from the pass before: PassAt(30) after
    // PassAt(10) is 20 seconds later.
    testNow.store(start_ + at * kSecond);
    session_->ManageChannels(testNow.load());
  }
  // Null when the user has no channel, for instance after a logoff.
  IOChannel* Channel() { return session_->FindChannel(4242); }
  // Waits until the client has gone and both I/O threads have left the channel.
  bool Ended() {
    // One reference left means the session's own; while an I/O thread is still inside the channel,
    // the count is higher.
    return Eventually([this] { return Channel() != nullptr && Channel()->IsClosed() && Channel()->RefCount() == 1; });
  }

  const std::int64_t start_ = testNow.load();
  // Process id and test name make the folder unique. It is made when the fixture is constructed,
  // not in SetUp.
  const std::filesystem::path folder_ = [] {
    auto path = UICacheBelow("uisessionloop." + std::to_string(::getpid()) + "." +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(path);
    return path;
  }();
  std::string history_;
  std::string script_;
  std::function<void(UISessionConfig&)> configure_;
  ConsoleUsers users_;
  std::unique_ptr<UISession> session_;
  std::vector<pid_t> children_;
  int launches_ = 0;
};

// Both parsers get the same texts, so a word that is meant for one shows the other's default:
// "LOCAL" is no hold mode and gives Failed, and "failed" is no launch mode and gives All. The
// leading blank in " all" is not trimmed, which shows in the hold column, since All is the launch
// default anyway.
TEST(UISessionModes, EnableAndHoldModeTextsIgnoringCase) {
  const struct {
    const char* text;
    UILaunchMode launch;
    UIHoldMode hold;
  } cases[] = {
      {"LOCAL", UILaunchMode::Local, UIHoldMode::Failed}, {"None", UILaunchMode::None, UIHoldMode::None},
      {"All", UILaunchMode::All, UIHoldMode::All},        {"ALL", UILaunchMode::All, UIHoldMode::All},
      {"failed", UILaunchMode::All, UIHoldMode::Failed},  {"other", UILaunchMode::All, UIHoldMode::Failed},
      {"", UILaunchMode::All, UIHoldMode::Failed},        {" all", UILaunchMode::All, UIHoldMode::Failed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseUILaunchMode(UText(c.text)), c.launch) << c.text;
    EXPECT_EQ(ParseUIHoldMode(UText(c.text)), c.hold) << c.text;
  }
}

// What a relay command leaves on the queues and in the seams.
class UISessionRelay : public ::testing::Test {
 protected:
  // The three functions write into the fixture's members, which the test clears before each case.
  void SetUp() override {
    DrainAll();
    UISessionEnvironment environment;
    environment.startThread = false;
    environment.sendUdp = [this](UText address, const std::uint8_t* bytes, std::size_t length) {
      sent.push_back(address.ToStdString() + "|" + std::string(reinterpret_cast<const char*>(bytes), length));
    };
    environment.reopenPersistentConnection = [this] { ++reopened; };
    environment.peerCommand = [this](UText sender, std::uint32_t kind, UText payload) {
      peer.push_back(sender.ToStdString() + "|" + std::to_string(kind) + "|" + payload.ToStdString());
    };
    session = std::make_unique<UISession>(UISessionConfig{}, std::move(environment));
  }
  void TearDown() override { DrainAll(); }

  static ListenerCommand Command(std::uint32_t code, std::uint32_t p1, std::uint32_t p2, const std::string& text,
                                 const std::string& data = "") {
    ListenerCommand command;
    command.code = code;
    command.param1 = p1;
    command.param2 = p2;
    command.id = 9;
    command.text = text;
    command.dataLength = static_cast<std::uint32_t>(data.size());
    // The payload goes into the command's own array and its length is kept beside it; a test's
    // data must fit that array.
    std::copy(data.begin(), data.end(), command.data);
    return command;
  }

  std::unique_ptr<UISession> session;
  std::vector<std::string> sent, peer;
  int reopened = 0;
};

// Each case sends its commands under one power-save state, then compares both queues, the wake-up
// signal and the three recorded outlets, so a command that also went somewhere else is caught.
TEST_F(UISessionRelay, EachCodeReachesItsQueueOrSeam) {
  struct Case {
    const char* name;
    std::uint32_t powerSave;
    std::vector<ListenerCommand> commands;
    // Main queue: "C<code>:<text>" for a command, "L:<text>" / "D:<text>" for a log line.
    std::vector<std::string> main;
    std::vector<std::string> query;
    bool signalled;
    std::vector<std::string> sent, peer;
    int reopened;
  };
  // For code 24, the first parameter is how much of the text is shown: 4 of "Pingpong" gives
  // "Ping". Code 30 passes on its payload and leaves its text out. Of two commands with code 13,
  // the first stays. In power-save state 2, four commands go in and the one with code 22 comes
  // out; state 1 drops nothing.
  const std::vector<Case> cases = {
      {"ping is logged", 0, {Command(24, 4, 1, "Pingpong", "x")}, {"L:Ping received: x"}, {}, false, {}, {}, 0},
      {"a forged line is escaped", 0, {Command(24, 2, 8, "Hi", "a\nERROR b")}, {"L:Hi received: a\\nERROR b"}, {},
       false, {}, {}, 0},
      {"22 wakes the main thread", 0, {Command(22, 1, 2, "t")}, {"C22:t"}, {}, true, {}, {}, 0},
      {"23 goes to the query queue", 0, {Command(23, 5, 0, "q")}, {}, {"C23:q"}, false, {}, {}, 0},
      {"26 sends the payload", 0, {Command(26, 0, 3, "127.0.0.1:52311", "abc")}, {}, {}, false,
       {"127.0.0.1:52311|abc"}, {}, 0},
      {"28 reconnects", 0, {Command(28, 0, 0, "")}, {"D:Open Persistent Connection command received."}, {}, false,
       {}, {}, 1},
      {"29 goes to the peers", 0, {Command(29, 7, 2, "10.1.2.3", "pp")}, {}, {}, false, {}, {"10.1.2.3|7|pp"}, 0},
      {"30 carries its payload", 0, {Command(30, 1, 4, "ignored", "name")}, {"C30:name"}, {}, false, {}, {}, 0},
      {"other codes pass", 0, {Command(7, 1, 2, "x")}, {"C7:x"}, {}, false, {}, {}, 0},
      {"two 13s coalesce", 0, {Command(13, 1, 0, "a"), Command(13, 2, 0, "b")}, {"C13:a"}, {}, false, {}, {}, 0},
      {"deep save keeps only 22", 2,
       {Command(2, 0, 0, "a"), Command(24, 1, 1, "P", "x"), Command(26, 0, 1, "h", "y"), Command(22, 0, 0, "w")},
       {"C22:w"}, {}, true, {}, {}, 0},
      {"light save drops nothing", 1, {Command(2, 0, 0, "a")}, {"C2:a"}, {}, false, {}, {}, 0},
  };
  // Log lines and commands become short strings, so a failed comparison prints something readable.
  // "D:" marks a debug line and "L:" an ordinary one.
  const auto describe = [](UIDataList list) {
    std::vector<std::string> lines;
    for (UIDataHolder& message : list) {
      if (message->kind == static_cast<std::int32_t>(UIKind::Log)) {
        const auto& line = UIDataCast<UILogData>(*message);
        lines.push_back((line.debug ? "D:" : "L:") + line.text.AsUText().ToStdString());
      } else {
        const auto& command = UIDataCast<UICommandData>(*message);
        lines.push_back("C" + std::to_string(command.code) + ":" + command.text.AsUText().ToStdString());
      }
    }
    return lines;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty queues and a cleared signal, since the session is the same
    // throughout the test.
    DrainAll();
    sent.clear();
    peer.clear();
    reopened = 0;
    session->SetPowerSaveState(c.powerSave);
    for (const ListenerCommand& command : c.commands) session->HandleRelayCommand(command);
    EXPECT_EQ(describe(Drain(TheUIMessageQueue())), c.main);
    EXPECT_EQ(describe(Drain(QueryMessageQueue::Instance())), c.query);
    EXPECT_EQ(TheUIMessageQueue().IsSignalled(), c.signalled);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(peer, c.peer);
    EXPECT_EQ(reopened, c.reopened);
  }
}

// Relaunches fall at seconds 303 and 606. The third crash gets none until more than a day has
// passed, and then a new channel starts over with no attempts counted.
TEST_F(UISessionLoop, ACrashedClientComesBackTwiceFiveMinutesApartThenIsReplacedADayLater) {
  // The client crashes once it has read a byte, so its launch is always seen open first.
  Make("head -c 1 >/dev/null; exit 3");
  PassAt(0);
  ASSERT_NE(Channel(), nullptr);
  EXPECT_EQ(launches_, 1);
  // A first launch reports the login and then the log-on for activity tracking, the latter with
  // the channel's tag.
  UIDataList first = Drain(UIActionQueue::Instance());
  EXPECT_EQ(Kinds(first), (std::vector<std::int32_t>{16, 26}));
  EXPECT_EQ(UIDataCast<UIActivityTrackingLogOn>(*first.back()).channelTag, 4242u);

  std::int64_t at = 0;
  for (int crash = 1; crash <= 3; ++crash) {
    SCOPED_TRACE(crash);
    // Whatever text is posted, its first byte is what the shell waits for before it exits with 3.
    Channel()->Post(UText("<crash/>"));
    ASSERT_TRUE(Ended());
    // This pass notices the closed channel and reports it. The attempts in the report are those
    // made before this crash: 0, 1 and 2.
    PassAt(at + 3);
    UIDataList reported = Drain(UIActionQueue::Instance());
    ASSERT_EQ(Kinds(reported), std::vector<std::int32_t>{23});
    const auto& error = UIDataCast<UISessionErrorData>(*reported.front());
    // The client went away while the reader waited for the length that starts the next frame.
    EXPECT_EQ(error.status, IOChannelCode::kLengthReadFailed);
    EXPECT_EQ(error.attempts, static_cast<std::uint32_t>(crash - 1));
    EXPECT_EQ(error.userName.AsUText().ToStdString(), "alice");
    PassAt(at + 300);  // not yet five minutes after the close
    EXPECT_EQ(launches_, crash);
    // For the first crash: closed while the clock stood at 0, still waiting at 300, launched again
    // at 303.
    PassAt(at + 303);
    if (crash < 3) {
      EXPECT_EQ(launches_, crash + 1);
      EXPECT_EQ(Channel()->attempts.load(), static_cast<std::uint32_t>(crash));
    }
    at += 303;
    Drain(UIActionQueue::Instance());
  }
  EXPECT_EQ(launches_, 3);
  // An hour more changes nothing: the two relaunches are used up.
  PassAt(at + 3600);
  EXPECT_EQ(launches_, 3);
  // After the loop, at is 909, so this is 606, where the clock stood when the third client
  // crashed. One second more than a day later, the channel is replaced.
  const std::int64_t lastClose = at - 303;
  PassAt(lastClose + 86'401);
  EXPECT_EQ(launches_, 4);
  UIDataList replaced = Drain(UIActionQueue::Instance());
  // The old channel is ended as at a logoff, with a session error of status 0 and the log-off,
  // before the new login and log-on.
  EXPECT_EQ(Kinds(replaced), (std::vector<std::int32_t>{23, 25, 16, 26}));
  EXPECT_EQ(UIDataCast<UISessionErrorData>(*replaced.front()).status, 0u);
  ASSERT_NE(Channel(), nullptr);
  EXPECT_EQ(Channel()->attempts.load(), 0u);
}

TEST_F(UISessionLoop, PreStartFailuresAreRetriedEveryThirtySecondsWithoutCountingAttempts) {
  // An empty script makes each launch fail before a process exists.
  Make("");
  PassAt(0);
  EXPECT_EQ(launches_, 1);
  ASSERT_TRUE(Channel()->IsClosed());
  // None of these passes is 30 seconds after the failed launch, so none tries again.
  for (const std::int64_t at : {3, 15, 29}) PassAt(at);
  EXPECT_EQ(launches_, 1);
  // Passes at 32, 64, 96 and 128 each bring one launch, which makes five with the first.
  for (int retry = 1; retry <= 4; ++retry) PassAt(32 * retry);
  EXPECT_EQ(launches_, 5);
  // A launch that never started does not use up one of the relaunches a crashed client gets.
  EXPECT_EQ(Channel()->attempts.load(), 0u);
  // A failure before the start is not a session error; the first launch's outcome is reported.
  UIDataList posted = Drain(UIActionQueue::Instance());
  // The first message is the login, and it carries the launch's failure as its status.
  EXPECT_EQ(Kinds(posted).front(), 16);
  EXPECT_EQ(UIDataCast<UIUserLoginData>(*posted.front()).status, IOChannelCode::kForkFailed);
  for (const UIDataHolder& message : posted) EXPECT_NE(message->kind, 23);
}

TEST_F(UISessionLoop, ALogoffClosesTheChannelAndTellsTheActionEngine) {
  // This client reads until its input ends, so it stays up until the session closes the channel.
  Make("cat >/dev/null");
  PassAt(0);
  ASSERT_NE(Channel(), nullptr);
  // Kept as a plain pointer, because Channel() gives null once the user has gone.
  IOChannel* channel = Channel();
  channel->AddRef();  // kept to see the client go
  Drain(UIActionQueue::Instance());
  users_.LogOff();
  PassAt(10);
  EXPECT_NE(Channel(), nullptr) << "the users are scanned every 30 seconds";
  PassAt(30);
  EXPECT_EQ(Channel(), nullptr);
  UIDataList posted = Drain(UIActionQueue::Instance());
  // The logoff produces the session error with status 0 and the log-off message behind the one of
  // kind 15; the checks below walk the list in that order.
  EXPECT_EQ(Kinds(posted), (std::vector<std::int32_t>{15, 23, 25}));
  auto it = std::next(posted.begin());
  EXPECT_EQ(UIDataCast<UISessionErrorData>(**it).status, 0u);
  EXPECT_EQ(UIDataCast<UISessionErrorData>(**it).userName.AsUText().ToStdString(), "alice");
  EXPECT_EQ(UIDataCast<UIActivityTrackingLogOff>(**std::next(it)).channelTag, 4242u);
  // The writer sends the close: the client sees the end of its input and leaves.
  EXPECT_TRUE(Eventually([channel] { return channel->IsClosed() && channel->RefCount() == 1; }));
  // The session has dropped its reference, so the test's own is the last, and whoever releases the
  // last one deletes the channel.
  if (channel->Release() == 0) delete channel;
}

// What the session tells the action engine about one request.
std::string Outcome(UIDataList posted) {
  std::string text;
  for (UIDataHolder& message : posted) {
    if (!text.empty()) text += " ";
    switch (static_cast<UIKind>(message->kind)) {
      case UIKind::Action: {
        const auto& back = UIDataCast<UIActionData>(*message);
        text += std::string("back") + (back.accepted ? "+accepted" : "") + (back.declined ? "+declined" : "");
        break;
      }
      case UIKind::ChangeActionConstraint:
        text += "constraint" + std::to_string(UIDataCast<UIChangeActionConstraintData>(*message).constraint);
        break;
      case UIKind::SetRunAtTime:
        // Seconds from the present test clock. A pass between the request and this call would
        // shift the number.
        text += "runAt+" + std::to_string((UIDataCast<UISetRunAtTimeData>(*message).runAt - testNow.load()) / kSecond);
        break;
      default:
        text += std::to_string(message->kind);
    }
  }
  return text;
}

// One request per case against a new session, covering whether a client is ready, still starting
// or crashed, the hold mode, and what the request asks for.
TEST_F(UISessionLoop, ActionRequestsByClientStateHoldModeAndFlags) {
  enum Client { Ready, Running, Crashed };
  struct Case {
    const char* name;
    Client client;
    const char* holdMode;
    bool presentUser, needsClient;
    std::uint32_t actionKind;
    std::int64_t runAtSeconds;
    const char* targetUsers;
    const char* outcome;
    std::size_t kept;
  };
  // Constraint 217 goes with a delivered request and 4 with one that no client has. A request
  // without a run-at time gets one from its 60-second answer time; one that brings its own 90
  // keeps it, so no runAt is posted. With hold mode "failed", a request that needs a client waits
  // for a crashed one but is declined while a healthy one is merely not ready. With "none" it is
  // declined, except for kind 28, which is accepted.
  const Case cases[] = {
      {"present user, ready client", Ready, "failed", true, false, 0, 0, "", "back+accepted", 0},
      {"present user, no ready client", Running, "failed", true, false, 0, 0, "", "constraint4", 1},
      {"delivered, waits its answer time", Ready, "failed", false, false, 0, 0, "", "runAt+60 constraint217", 1},
      {"delivered with a run-at time", Ready, "failed", false, false, 0, 90, "", "constraint217", 1},
      {"not delivered, kept", Running, "failed", false, false, 0, 0, "", "constraint4", 1},
      {"named users reach nobody", Ready, "failed", false, false, 0, 0, "L:alice", "constraint4", 1},
      {"needs a client, none shows it", Running, "failed", false, true, 0, 0, "", "back+declined", 0},
      {"needs a client, crashed: waits", Crashed, "failed", false, true, 0, 0, "", "constraint4", 1},
      {"hold none, crashed: declined", Crashed, "none", false, true, 0, 0, "", "back+declined", 0},
      {"hold none, restart: accepted", Crashed, "NONE", false, true, 28, 0, "", "back+accepted", 0},
      {"hold all, crashed: kept", Crashed, "ALL", false, true, 0, 0, "", "constraint4", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is taken down and set up by hand, so each case has its own session, client and
    // queues.
    TearDown();
    SetUp();
    Make(c.client == Crashed ? "head -c 1 >/dev/null; exit 3" : "cat >/dev/null", c.holdMode);
    PassAt(0);
    // The byte makes the client exit. No pass follows, so the request meets a closed channel that
    // has not been relaunched.
    if (c.client == Crashed) {
      Channel()->Post(UText("<crash/>"));
      ASSERT_TRUE(Ended());
    }
    // Without this the client runs but does not count as ready, which is what the Running cases
    // need.
    if (c.client == Ready) Channel()->MarkReady();
    Drain(UIActionQueue::Instance());
    auto request = std::make_unique<UIActionData>();
    request->id = 77;
    request->presentUser = c.presentUser;
    request->needsClient = c.needsClient;
    request->actionKind = c.actionKind;
    request->answerTimeout = 60;
    // Zero stands for no run-at time of its own.
    request->runAt = c.runAtSeconds != 0 ? testNow.load() + c.runAtSeconds * kSecond : 0;
    request->targetUsers = UText(c.targetUsers);
    UIDataHolder message = std::move(request);
    session_->DispatchActionRequest(message, testNow.load());
    EXPECT_EQ(Outcome(Drain(UIActionQueue::Instance())), c.outcome);
    // A request that went back is no longer kept; a delivered or waiting one is.
    EXPECT_EQ(session_->ActionRequests().size(), c.kept);
  }
}

// Sends the same request twice, once with holdForClient, so that the two part ways when the client
// is lost.
TEST_F(UISessionLoop, ADeliveredRequestLosesItsClientAndAHeldOneGoesBackAtItsTime) {
  Make("cat >/dev/null");
  PassAt(0);
  Channel()->MarkReady();
  Drain(UIActionQueue::Instance());
  const auto make = [this](std::uint64_t id, bool hold) {
    auto request = std::make_unique<UIActionData>();
    request->id = id;
    request->trackClients = true;
    request->holdForClient = hold;
    request->answerTimeout = 120;
    UIDataHolder message = std::move(request);
    session_->DispatchActionRequest(message, testNow.load());
  };
  make(1, false);
  make(2, true);
  EXPECT_EQ(Outcome(Drain(UIActionQueue::Instance())), "runAt+120 constraint217 runAt+120 constraint217");
  // Both got the same time from their 120-second answer time, so that is the earliest.
  EXPECT_EQ(session_->EarliestRunAt(), testNow.load() + 120 * kSecond);

  // The client goes; when it is launched again, not ready yet, both have no client.
  Channel()->Close(IOChannelCode::kLengthReadFailed);
  ASSERT_TRUE(Ended());
  // Second 303 is past the five-minute wait, so the client is launched again, but nobody marks it
  // ready. By then the run-at time at second 120 has passed as well.
  PassAt(303);
  // The crash report and the new login come first, then one constraint for each request that has
  // lost its client.
  EXPECT_EQ(Outcome(Drain(UIActionQueue::Instance())), "23 16 constraint4 constraint4");
  // The held one goes back once its run-at time has passed; the other stays.
  session_->CheckHeldRequests(testNow.load());
  EXPECT_EQ(Outcome(Drain(UIActionQueue::Instance())), "back+declined");
  ASSERT_EQ(session_->ActionRequests().size(), 1u);
  EXPECT_EQ(session_->ActionRequests().front()->id, 1u);
}

TEST_F(UISessionLoop, ARelativeDeadlineBecomesATimeWhenTheRequestIsPresented) {
  Make("cat >/dev/null");
  PassAt(0);
  Channel()->MarkReady();
  Drain(UIActionQueue::Instance());
  const std::int64_t fixed = testNow.load() + 86400 * kSecond;
  const auto dispatch = [this](std::uint64_t id, std::int32_t seconds, std::int64_t deadline) {
    auto request = std::make_unique<UIActionData>();
    request->id = id;
    request->answerTimeout = 60;
    request->deadlineSeconds = seconds;
    if (deadline != 0) request->deadline = DateTime::FromMicroseconds(deadline, ZoneOffset{});
    UIDataHolder message = std::move(request);
    session_->DispatchActionRequest(message, testNow.load());
  };
  // The three requests have a relative deadline, both kinds, and neither.
  dispatch(1, 300, 0);
  dispatch(2, 300, fixed);
  dispatch(3, 0, 0);
  ASSERT_EQ(session_->ActionRequests().size(), 3u);
  // The expected deadline is in UTC while the session's clock counts local time, so the zone's
  // offset is taken off first.
  const std::int64_t utcNow = testNow.load() - LocalTimeZoneOffset().microseconds;
  std::vector<std::int64_t> deadlines;
  for (const auto& request : session_->ActionRequests()) deadlines.push_back(request->deadline.ToMicroseconds());
  // The 300 seconds are added to the time of presentation. A fixed deadline wins over the relative
  // one, and without either the deadline stays 0.
  EXPECT_EQ(deadlines, (std::vector<std::int64_t>{utcNow + 300 * kSecond, fixed, 0}));
}

TEST_F(UISessionLoop, AMessageOfAnotherKindIsRefused) {
  Make("");
  UIDataHolder message = std::make_unique<UIRemoveAllData>();
  EXPECT_THROW(session_->DispatchActionRequest(message, testNow.load()), DynamicCastFailed);
  // The cast fails before the message is taken over, so the caller still owns it.
  EXPECT_NE(message, nullptr);
}

// A client that sends the documents of a file (NUL-separated) as frames, then writes one
// line per frame it receives: the names of the root's children.
const char kPeer[] = R"PY(
import struct, sys, xml.etree.ElementTree as ET
docs = [d for d in open(sys.argv[1], 'rb').read().split(b'\0') if d]
for d in docs:
    sys.stdout.buffer.write(struct.pack('>I', len(d)) + d)
sys.stdout.buffer.flush()
out = open(sys.argv[2], 'a')
inp = sys.stdin.buffer
while True:
    head = inp.read(4)
    if len(head) < 4:
        break
    (n,) = struct.unpack('>I', head)
    root = ET.fromstring(inp.read(n).decode('utf-8'))
    out.write(','.join(child.tag for child in root) + '\n')
    out.flush()
)PY";

// Adds a Python client that sends prepared documents and notes what it receives, so a test covers
// the way through the pipes in both directions.
class UIClientRequests : public UISessionLoop {
 protected:
  // Starts a ready client that sends `documents`, and hands what it sent to the session.
  void Start(const std::vector<std::string>& documents, bool ssaV3 = false,
             const std::function<void()>& beforeHandling = {}) {
    const std::string docs = (folder_ / "docs").string(), peer = (folder_ / "peer.py").string();
    received_ = (folder_ / "received").string();
    std::string all;
    // Each document ends with a NUL byte, at which the client splits the file.
    for (const std::string& document : documents) all += document + '\0';
    std::ofstream(docs, std::ios::binary) << all;
    std::ofstream(peer) << kPeer;
    // exec replaces the shell with Python, so the process id the fixture waits for is the client's
    // own.
    script_ = "exec python3 " + peer + " " + docs + " " + received_;
    Make(script_.c_str(), "failed", ssaV3);
    PassAt(0);
    ASSERT_NE(Channel(), nullptr);
    // The test marks the client ready itself, so most documents need no announcement of their own.
    Channel()->MarkReady();
    // The login messages of the launch are taken away, leaving what the documents cause.
    Drain(UIActionQueue::Instance());
    Drain(TheUIMessageQueue());
    // The place for state that must exist when the documents are handled, such as an offer they
    // ask about; the client's channel is already there.
    if (beforeHandling) beforeHandling();
    std::size_t handled = 0;
    // Documents arrive in groups of any size, so the count runs on between polls. It must match
    // exactly: one document too many would never compare equal.
    ASSERT_TRUE(Eventually([&] {
      TaggedTextList list;
      session_->Incoming().TakeAll(list);
      for (const TaggedText& message : list) session_->HandleClientMessage(message, testNow.load());
      handled += list.size();
      return handled == documents.size();
    }));
  }
  // The lines the client wrote once `count` frames reached it.
  std::vector<std::string> Received(std::size_t count) {
    // Reads the whole file anew at each poll. If too few lines come in time, the ones present are
    // returned and the caller's comparison fails with them shown.
    std::vector<std::string> lines;
    Eventually([&] {
      lines.clear();
      std::ifstream in(received_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines.size() >= count;
    });
    return lines;
  }
  std::string received_;
};

std::string Doc(const std::string& body, const char* root = "UIToClient") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + root + ">" + body + "</" + root + ">";
}

TEST_F(UIClientRequests, AMalformedValueDropsTheRestAndNamesMatchByteForByte) {
  // In the first document "x1" is no number, so error 6 behind it is lost while error 5 has
  // already been posted. In the second the lower-case name is ignored, the root's name does not
  // matter, and the later of two codes, 9, counts. In the third 4294967296 is one more than 32
  // bits hold, so error 10 is lost too. The fourth has durations.
  Start({Doc("<ClientUIErrorMessage><ErrorCode>5</ErrorCode><DebugString>one</DebugString></ClientUIErrorMessage>"
             "<ActionTaken><ID>x1</ID></ActionTaken>"
             "<ClientUIErrorMessage><ErrorCode>6</ErrorCode></ClientUIErrorMessage>"),
         Doc("<clientuierrormessage><ErrorCode>7</ErrorCode></clientuierrormessage>"
             "<ClientUIErrorMessage><ErrorCode>8</ErrorCode><ErrorCode>9</ErrorCode></ClientUIErrorMessage>",
             "AnyRoot"),
         Doc("<ClientUIErrorMessage><ErrorCode>4294967296</ErrorCode></ClientUIErrorMessage>"
             "<ClientUIErrorMessage><ErrorCode>10</ErrorCode></ClientUIErrorMessage>"),
         Doc("<ActivityTracking><EventTime>PT1.5S</EventTime></ActivityTracking>"
             "<RemindInterval><TimeInterval>PT2H</TimeInterval></RemindInterval>")});
  // One string per message, so a single comparison covers order, content and the absence of
  // anything further.
  std::vector<std::string> posted;
  for (UIDataHolder& message : Drain(UIActionQueue::Instance())) {
    switch (static_cast<UIKind>(message->kind)) {
      case UIKind::ErrorMessage: {
        const auto& error = UIDataCast<UIErrorMessageData>(*message);
        posted.push_back("error " + std::to_string(error.errorCode) + " " + error.debugString.AsUText().ToStdString());
        break;
      }
      case UIKind::ActivityTracking: {
        const auto& activity = UIDataCast<UIActivityTracking>(*message);
        posted.push_back("activity " + std::to_string(activity.eventTime) + " " + std::to_string(activity.eventType) +
                         " " + std::to_string(activity.channelTag));
        break;
      }
      case UIKind::RemindInterval:
        posted.push_back("interval " + std::to_string(UIDataCast<UIRemindIntervalData>(*message).remindInterval));
        break;
      default:
        posted.push_back(std::to_string(message->kind));
    }
  }
  // PT1.5S is 1,500,000 microseconds and PT2H is 7,200,000,000. The event's type is 101 although
  // the document names none.
  EXPECT_EQ(posted, (std::vector<std::string>{"error 5 one", "error 9 ", "activity 1500000 101 4242",
                                              "interval 7200000000"}));
  // The interval is kept in the session's own settings as well as being posted.
  EXPECT_EQ(session_->Settings().remindInterval, 7'200'000'000);
}

TEST_F(UIClientRequests, ReadinessVisibilityAndLogLines) {
  Start({Doc("<ReadyForData><ClientUIPid>31337</ClientUIPid></ReadyForData>", "ClientToUI"),
         Doc("<ClientUIVisibility><visible>1</visible></ClientUIVisibility>"),
         Doc("<UILogMessage><Message>line\r\nForged: entry</Message><IsDebug>true</IsDebug></UILogMessage>")});
  // The process number comes from the document, so it need not be that of the Python process.
  EXPECT_EQ(Channel()->clientProcessId.load(), 31337u);
  EXPECT_EQ(Channel()->GetState(), static_cast<std::uint32_t>(IOChannel::kAnnounced));
  EXPECT_EQ(Channel()->clientVisible.load(), 1);
  UIDataList lines = Drain(TheUIMessageQueue());
  ASSERT_EQ(lines.size(), 1u);
  const auto& line = UIDataCast<UILogData>(*lines.front());
  // Carriage return and line feed arrive as visible escapes, so the client's text stays one line
  // in the log.
  EXPECT_EQ(line.text.AsUText().ToStdString(), "line\\r\\nForged: entry");
  EXPECT_TRUE(line.debug);

  const TaggedText hide{4242, UIText(UText(Doc("<ClientUIVisibility><visible>false</visible></ClientUIVisibility>"
                                               "<ReadyForData><ProtocolVersionMin>4294967296</ProtocolVersionMin>"
                                               "<ClientUIPid>1</ClientUIPid></ReadyForData>")))};
  // Elements take effect one after another: the visibility is already changed when the overlarge
  // version ends the message. "false" is understood here just as "1" was above.
  session_->HandleClientMessage(hide, testNow.load());
  EXPECT_EQ(Channel()->clientVisible.load(), 0);
  EXPECT_EQ(Channel()->clientProcessId.load(), 31337u) << "the overlarge version drops the request";
  // Tag 1 belongs to no channel. The "x" still ends the message, so the log line after it is not
  // posted.
  const TaggedText stranger{1, UIText(UText(Doc("<ReadyForData><ClientUIPid>x</ClientUIPid></ReadyForData>"
                                                "<UILogMessage><Message>after</Message></UILogMessage>")))};
  session_->HandleClientMessage(stranger, testNow.load());
  EXPECT_TRUE(Drain(TheUIMessageQueue()).empty()) << "values are read before the channel is looked for";
}

// Covers both ways a client's text could spoil the log: line breaks inside it and sheer length.
TEST_F(UIClientRequests, AnErrorMessagesDebugStringCannotForgeLogLines) {
  Start({Doc("<ClientUIErrorMessage><ErrorCode>1</ErrorCode><DebugString>font\r\n   Successful Synchronization with "
             "site 'INJECTED' (version 9)</DebugString></ClientUIErrorMessage>"),
         Doc("<ClientUIErrorMessage><ErrorCode>2</ErrorCode><DebugString>" + std::string(100000, 'x') +
             "</DebugString></ClientUIErrorMessage>")});
  std::vector<std::string> texts;
  for (UIDataHolder& message : Drain(UIActionQueue::Instance()))
    if (static_cast<UIKind>(message->kind) == UIKind::ErrorMessage)
      texts.push_back(UIDataCast<UIErrorMessageData>(*message).debugString.AsUText().ToStdString());
  // The line break is escaped. The long text is cut at kLogTextLimit and followed by its full
  // size, so a reader can tell that something is missing.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "font\\r\\n   Successful Synchronization with site 'INJECTED' (version 9)",
                       std::string(kLogTextLimit, 'x') + " ... (100000 bytes)"}));
}

TEST_F(UIClientRequests, HistoryRangesAreAnsweredInBatchesOfAHundred) {
  // Must be set before Start, since Make reads it to decide whether the session has a history.
  history_ = (folder_ / "ActionHistory.db").string();
  // Fills in 250 actions, each with one state entry, so that the answer needs two full batches and
  // a rest.
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "INSERT INTO ACTION_HISTORY SELECT i, 'issuer', 1000 + i, 'action ' || i, 's', 'text/plain', 1, 0, 0, 0, '', "
      "'' FROM n;"
      "INSERT INTO ACTION_STATE_HISTORY SELECT ActionID, 1, 1, IssuedTime, 0, 'Running: step' FROM ACTION_HISTORY;"
      "";
  {
    // The agent makes the file; the rows come from sqlite3.
    IOManActionHistoryLogger logger(TheUIMessageQueue());
    ActionHistoryDB::Open(FileLocation(history_), logger);
  }
  int status = -1;
  TestPeer::Run("sqlite3 '" + history_ + "' \"" + sql + "\"", &status);
  // If sqlite3 is missing or refuses the rows, the test stops here instead of failing on empty
  // batches later.
  ASSERT_EQ(status, 0);
  Start({Doc("<RequestHistoryRange><Originator>Tray</Originator></RequestHistoryRange>")});
  ASSERT_TRUE(session_->HasActionHistory());
  const std::vector<std::string> lines = Received(3);
  ASSERT_EQ(lines.size(), 3u);
  // The client writes the names of a document's children with commas between them, so the entries
  // are one more than the commas.
  const auto count = [](const std::string& line) { return std::count(line.begin(), line.end(), ',') + 1; };
  EXPECT_EQ(count(lines[0]), 100);
  EXPECT_EQ(count(lines[1]), 100);
  EXPECT_EQ(count(lines[2]), 50);
  // The 20 letters of the name and its comma: the last batch starts with a notification and has
  // more after it.
  EXPECT_EQ(lines[2].substr(0, 21), "ProgressNotification,");
}

TEST_F(UIClientRequests, ProgressDownloadHistoryAndDescriptionAnswers) {
  // The description sent to the client is read from the offer's page in the cache folder, so that
  // page must exist.
  std::ofstream(folder_ / "_offer57.html") << "<p>offer</p>";
  Start({Doc("<ActionProgressRequest><ID>5</ID></ActionProgressRequest>"),
         Doc("<DownloadProgressRequest><ID>5</ID></DownloadProgressRequest>"),
         Doc("<RequestActionHistory><ProgressID><ID>5</ID><TryCount>70000</TryCount></ProgressID></RequestActionHistory>"
             "<UILogMessage><Message>after</Message></UILogMessage>"),
         Doc("<DescriptionRequest><ID>58</ID></DescriptionRequest><DescriptionRequest><ID>57</ID></DescriptionRequest>")},
        false, [this] {
          // Added after the launch and before the documents are handled, so request 57 finds its
          // offer and 58 finds none.
          auto offer = std::make_unique<UIOfferData>();
          offer->id = 57;
          session_->AddOffer(std::move(offer));
        });
  // Four documents bring three frames: the history request fails on its try count, since 70000 is
  // more than 16 bits hold, and the unknown offer 58 gets no answer.
  EXPECT_EQ(Received(3), (std::vector<std::string>{"ActionProgress", "DownloadProgress", "OfferDescription"}));
  EXPECT_TRUE(Drain(TheUIMessageQueue()).empty()) << "the overlarge try count drops the rest of its message";
}

TEST_F(UIClientRequests, AnOfferAnsweredTwiceBySelfServiceVersion) {
  for (const bool ssaV3 : {true, false}) {
    SCOPED_TRACE(ssaV3);
    TearDown();
    SetUp();
    // The offer is added once the client's channel exists, before its messages are handled.
    const std::string accept = Doc("<ActionTaken><ID>55</ID><IsOffer>1</IsOffer></ActionTaken>");
    // The error message behind the second answer shows whether that answer ended its document.
    const std::string after = Doc("<ActionTaken><ID>55</ID><IsOffer>1</IsOffer></ActionTaken>"
                                  "<ClientUIErrorMessage><ErrorCode>1</ErrorCode></ClientUIErrorMessage>");
    // TearDown has removed the folder, and SetUp does not make it again.
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "_offer55.html") << "page";
    Make("cat >/dev/null", "failed", ssaV3);
    PassAt(0);
    Channel()->MarkReady();
    auto offer = std::make_unique<UIOfferData>();
    offer->id = 55;
    session_->AddOffer(std::move(offer));
    Drain(UIActionQueue::Instance());
    session_->HandleClientMessage({4242, UIText(UText(accept))}, testNow.load());
    // The same answer once more. With the self-service version it finds the offer already
    // answered; without it, the offer has gone.
    session_->HandleClientMessage({4242, UIText(UText(after))}, testNow.load());
    UIDataList posted = Drain(UIActionQueue::Instance());
    std::vector<std::int32_t> kinds = Kinds(posted);
    // With the self-service version the offer stays and a second answer ends its message;
    // without, the offer leaves and the second finds nothing.
    const std::vector<std::int32_t> expected = ssaV3 ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{0, 19};
    EXPECT_EQ(kinds, expected);
    EXPECT_TRUE(UIDataCast<UIOfferData>(*posted.front()).accepted);
    // The user's name comes from the channel the answer arrived on; the document does not contain
    // it.
    EXPECT_EQ(UIDataCast<UIOfferData>(*posted.front()).respondingUser.AsUText().ToStdString(), "alice");
    EXPECT_EQ(session_->FindOffer(55) != nullptr, ssaV3);
    // The offer's page lives and goes with the offer itself.
    EXPECT_EQ(std::filesystem::exists(folder_ / "_offer55.html"), ssaV3);
  }
}

TEST_F(UIClientRequests, AnAcceptedOfferGetsProgressAndEveryClientTheRemoval) {
  const std::string peerAccept = Doc("<ActionTaken><ID>56</ID><IsOffer>1</IsOffer></ActionTaken>");
  // The client's answer arrives before the offer is known: it is handled again by hand below.
  Start({Doc("<UILogMessage><Message>hello</Message></UILogMessage>")}, true);
  auto offer = std::make_unique<UIOfferData>();
  offer->id = 56;
  session_->AddOffer(std::move(offer));
  // Handed in directly, with the tag of the running client, so the frames it causes still go
  // through the pipe.
  session_->HandleClientMessage({4242, UIText(UText(peerAccept))}, testNow.load());
  const std::vector<std::string> lines = Received(2);
  // The accepting client is told of the progress first and of the removal after it.
  EXPECT_EQ(lines, (std::vector<std::string>{"ActionProgress", "RemoveRequest"}));
}

// The opened session: its process-wide calls, the databases, the listen port and the close.
class UISessionOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    DrainAll();
    folder_ = UICacheBelow("uisession." + std::to_string(::getpid()) + "." +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  // The stop flag comes first, because Close waits for a thread that looks at it. Folder and
  // queues follow once nothing uses them. A test may have closed the session already; closing
  // again is then harmless.
  void TearDown() override {
    stop_.store(true);
    UISession::Close();
    std::filesystem::remove_all(folder_);
    DrainAll();
  }
  // The thread is left on and the clock at its default, so these tests run in real time. The
  // environment points at the fixture's members, so the session must be closed before they go.
  UISessionEnvironment Environment() {
    UISessionEnvironment environment;
    environment.stopRequested = [this] { return stop_.load(); };
    environment.users = &users_.list;
    environment.connection = &connection_;
    environment.peers = &peers_;
    return environment;
  }

  std::filesystem::path folder_;
  std::atomic<bool> stop_{false};
  ConsoleUsers users_;
  NoPersistentConnection connection_;
  NoPeerGroupMembership peers_;
};

TEST_F(UISessionOpen, UnopenableDatabasesAreLoggedAndTheSessionRunsWithout) {
  // With no session open, the process-wide questions answer false.
  EXPECT_FALSE(UISession::IsConnected());
  EXPECT_FALSE(UISession::IsReady());
  EXPECT_FALSE(UISession::IsAnyClientVisible());
  UISessionConfig config;
  config.historyEnabled = true;
  // The folders in these paths do not exist, so neither database can be made.
  config.actionHistoryLocation = FileLocation((folder_ / "missing" / "dir" / "ActionHistory.db").string());
  config.userSettingsLocation = FileLocation((folder_ / "missing" / "dir" / "UserSettings.db").string());
  config.clientProgram = FileLocation("/nonexistent/client");
  UISessionEnvironment environment = Environment();
  // No process is started; the test needs just a user who is known and whose client is not there.
  environment.launch = [](IOChannel& channel, UText, const FileLocation&, UText, std::uint32_t) {
    return channel.MakeStatus(IOChannelCode::kLaunchDisabled, 0);
  };
  UISession::Open(config, std::move(environment));
  UISession* session = UISession::Current();
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->HasActionHistory());
  EXPECT_FALSE(session->HasUserSettings());
  // isNew is left as the caller set it, true here and false below, while hidden is cleared:
  // without a database no offer is known to be hidden.
  bool isNew = true, hidden = true;
  session->GetOfferUserState(5, UText("alice"), isNew, hidden);
  EXPECT_TRUE(isNew);
  EXPECT_FALSE(hidden);
  isNew = false;
  session->GetOfferUserState(5, UText("alice"), isNew, hidden);
  EXPECT_FALSE(isNew);
  // The thread's first pass counts the console user.
  EXPECT_TRUE(Eventually([] { return UISession::IsConnected(); }));
  // Connected means that a console user is counted; ready would need a client, and none was
  // launched.
  EXPECT_FALSE(UISession::IsReady());
  EXPECT_TRUE(UISessionCalls::IsConnected()) << "the lower parts see the session";

  std::vector<std::string> lines;
  for (UIDataHolder& message : Drain(TheUIMessageQueue())) {
    if (message->kind == static_cast<std::int32_t>(UIKind::Log))
      lines.push_back(UIDataCast<UILogData>(*message).text.AsUText().ToStdString());
  }
  // One line for each database, the history first. The session goes on in spite of both.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("ActionHistoryIO failed to initialize: ", 0), 0u) << lines[0];
  // Longer than the fixed words, so the reason follows them.
  EXPECT_GT(lines[0].size(), std::string("ActionHistoryIO failed to initialize: ").size());
  EXPECT_EQ(lines[1].rfind("UserSettings failed to initialize: ", 0), 0u) << lines[1];

  stop_.store(true);
  UISession::Close();
  // After the close the answers are those from before the opening, also for the parts that ask
  // through UISessionCalls.
  EXPECT_EQ(UISession::Current(), nullptr);
  EXPECT_FALSE(UISession::IsConnected());
  EXPECT_FALSE(UISessionCalls::IsConnected());
}

TEST_F(UISessionOpen, DatagramsToTheListenPortReachTheMainQueue) {
  // A missing tool fails the test, so it cannot pass without having sent anything.
  if (!TestPeer::Available("socat")) GTEST_FAIL() << "socat is needed";
  UISessionConfig config;
  config.actionHistoryLocation = FileLocation((folder_ / "ActionHistory.db").string());
  config.userSettingsLocation = FileLocation((folder_ / "UserSettings.db").string());
  UISessionEnvironment environment = Environment();
  environment.launch = [](IOChannel& channel, UText, const FileLocation&, UText, std::uint32_t) {
    return channel.MakeStatus(IOChannelCode::kLaunchDisabled, 0);
  };
  // Picked for this run, so the test does not meet another program's port.
  const std::uint16_t port = ListenerTest::FreeUdpPort();
  environment.listenPort = port;
  UISession::Open(config, std::move(environment));
  // The thread opens the port, so the test waits until it is known before sending.
  ASSERT_TRUE(Eventually([] { return UISession::Current()->ListeningPort() != 0; }));
  EXPECT_TRUE(UISession::Current()->HasUserSettings());
  Drain(TheUIMessageQueue());

  // A short command with code 13, and a send request that only the relay's stream may make.
  const auto send = [port](const std::string& packet) {
    // Python builds the packet's bytes and socat sends them as one datagram to the loopback
    // address.
    const std::string command = "python3 -c \"" + std::string(ListenerTest::PythonPackets) +
                                "\nsys.stdout.buffer.write(" + packet + ")\" | socat -u - UDP4-SENDTO:127.0.0.1:" +
                                std::to_string(port);
    int status = -1;
    TestPeer::Run(command, &status);
    return status;
  };
  ASSERT_EQ(send("c10(11, 13, 77)"), 0);
  // Code 26 asks for a send to an address. From a datagram it must do nothing, so it must not show
  // up in the list below.
  ASSERT_EQ(send("c13(12, 26, b'127.0.0.1:9', b'boom')"), 0);
  std::vector<std::uint32_t> codes;
  // Each drain empties the queue, so the codes gather in a list outside the predicate.
  ASSERT_TRUE(Eventually([&codes] {
    for (UIDataHolder& message : Drain(TheUIMessageQueue())) {
      if (message->kind == static_cast<std::int32_t>(UIKind::Command))
        codes.push_back(UIDataCast<UICommandData>(*message).code);
    }
    return !codes.empty();
  }));
  // Leaves time for the second datagram, which went out later; without the wait its absence would
  // prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (UIDataHolder& message : Drain(TheUIMessageQueue())) {
    if (message->kind == static_cast<std::int32_t>(UIKind::Command))
      codes.push_back(UIDataCast<UICommandData>(*message).code);
  }
  // Exactly one command, with code 13, came through.
  EXPECT_EQ(codes, std::vector<std::uint32_t>{13});
}

// One reference too many on the channel looks to the session like an I/O thread that never ends.
// Close has to give up waiting for it and return.
TEST_F(UISessionOpen, CloseReturnsWithinSixSecondsWhileAReaderIsStuck) {
  UISessionConfig config;
  config.actionHistoryLocation = FileLocation((folder_ / "ActionHistory.db").string());
  config.userSettingsLocation = FileLocation((folder_ / "UserSettings.db").string());
  // Filled on the session's thread and read here after Close, when that thread no longer launches
  // anything.
  std::vector<pid_t> children;
  // Atomic, because the session's thread sets it while the test polls it.
  std::atomic<IOChannel*> held{nullptr};
  UISessionEnvironment environment = Environment();
  // The channels belong to the session thread: the launch, which runs there, takes the
  // reference that an I/O thread that never leaves would hold.
  environment.launch = [&children, &held](IOChannel& channel, UText, const FileLocation&, UText, std::uint32_t) {
    channel.AddRef();
    held.store(&channel);
    return StartShell(channel, "cat >/dev/null", children);
  };
  UISession::Open(config, std::move(environment));
  ASSERT_TRUE(Eventually([&held] { return held.load() != nullptr; }));
  IOChannel* stuck = held.load();
  // Real time from the steady clock, since the wait being measured takes place in the session's
  // thread.
  const auto began = std::chrono::steady_clock::now();
  stop_.store(true);
  UISession::Close();
  const auto took = std::chrono::steady_clock::now() - began;
  // The lower bound below shows that the session did wait, and this one that it stopped waiting.
  EXPECT_LT(took, std::chrono::milliseconds(6500));
  EXPECT_GE(took, std::chrono::milliseconds(3900)) << "the thread waits 4 s for the channel's threads";
  EXPECT_EQ(UISession::Current(), nullptr);
  EXPECT_TRUE(stuck->IsClosed());
  // The real I/O threads still need a moment to leave. After that the test's reference is the
  // last, and the channel is the test's to delete.
  ASSERT_TRUE(Eventually([stuck] { return stuck->RefCount() == 1; }));
  if (stuck->Release() == 0) delete stuck;
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

}  // namespace

namespace {

TEST(UISessionProgress, BusyStateFromTheRunningActionRecord) {
  DrainAll();
  ServiceRunState state;
  UserSessionList nobody([] { return std::vector<UserSessionRecord>{}; });
  UISessionConfig config;
  // The session keeps a pointer and reads the record at each question, so the loop can change it
  // without a new session.
  config.activeAction = &state;
  UISessionEnvironment environment;
  environment.startThread = false;
  environment.users = &nobody;
  const UISession session(config, std::move(environment));
  // Each row asks about action 5. Either the quiet or the busy flag must be set before the id
  // counts at all. After that, a known id of 5 means this action is running, while another id or
  // an unknown one means busy with something else.
  const struct {
    std::uint8_t quiet, busy, idKnown;
    std::uint64_t running;
    UIActionBusyState asked5;
  } cases[] = {
      {0, 0, 0, 0, UIActionBusyState::Ready},
      {0, 0, 1, 5, UIActionBusyState::Ready},  // an id without a busy flag is a finished action
      {0, 1, 1, 5, UIActionBusyState::RunningThisAction},
      {0, 1, 1, 6, UIActionBusyState::Busy},
      {0, 1, 0, 5, UIActionBusyState::Busy},
      {1, 0, 0, 0, UIActionBusyState::Busy},
      {1, 0, 1, 5, UIActionBusyState::RunningThisAction},
  };
  for (const auto& c : cases) {
    state.quietMode = c.quiet;
    state.actionBusy = c.busy;
    state.actionIdKnown = c.idKnown;
    state.actionId = c.running;
    // The streamed values are the row itself, which tells the failing case apart.
    EXPECT_EQ(session.BusyState(5), c.asked5) << int(c.quiet) << int(c.busy) << int(c.idKnown) << c.running;
  }
  UISessionConfig none;
  UISessionEnvironment other;
  other.startThread = false;
  other.users = &nobody;
  // Without a record to look at, nothing is known to run, so the answer is Ready.
  EXPECT_EQ(UISession(none, std::move(other)).BusyState(5), UIActionBusyState::Ready);
  DrainAll();
}

}  // namespace

namespace {

// A client that announces itself, then keeps every frame it receives as a file of its own.
const char kRecordingClient[] = R"PY(
import os, struct, sys
hello = b'<?xml version="1.0"?><ClientToUI><ReadyForData><ClientUIPid>99</ClientUIPid></ReadyForData></ClientToUI>'
sys.stdout.buffer.write(struct.pack('>I', len(hello)) + hello)
sys.stdout.buffer.flush()
folder = sys.argv[1]
inp = sys.stdin.buffer
n = 0
while True:
    head = inp.read(4)
    if len(head) < 4:
        break
    (size,) = struct.unpack('>I', head)
    body = inp.read(size)
    name = os.path.join(folder, '%d-%04d' % (os.getpid(), n))
    with open(name + '.part', 'wb') as f:
        f.write(body)
    os.rename(name + '.part', name + '.xml')
    n += 1
)PY";

// Adds a cache with dashboard pages and a client that stores each frame as a file, so the
// documents can be examined with XPath. The user has tag 3, so these tests use FindChannel(3) in
// place of Channel().
class UIClientStartup : public UISessionLoop {
 protected:
  void SetUp() override {
    // The base part drains the queues and sets the clock; the folder already exists from the
    // fixture's construction.
    UISessionLoop::SetUp();
    frames_ = folder_ / "frames";
    cache_ = folder_ / "cache";
    std::filesystem::create_directories(frames_);
    // Two levels below the cache, to show that the list of support files does not go that deep.
    std::filesystem::create_directories(cache_ / "Site1" / "deeper");
    std::ofstream(cache_ / "_currentDashboard.html") << "<p>dashboard</p>";
    std::ofstream(cache_ / "_dashboard.html") << "<p>source</p>";
    std::ofstream(cache_ / "Site1" / "_currentDashboard.html") << "<p>site</p>";
    std::ofstream(cache_ / "Site1" / "deeper" / "two-deep.txt") << "deep";
    std::ofstream(folder_ / "client.py") << kRecordingClient;
    script_ = "exec python3 " + (folder_ / "client.py").string() + " " + frames_.string();
    // Runs at the end of Make and replaces the cache folder given there.
    configure_ = [this](UISessionConfig& config) {
      config.uiCacheFolder = FileLocation(cache_.string());
      config.sessionFolder = FileLocation((folder_ / "run").string());
    };
    users_.sessions = {{"ann", 3, true}};
  }
  void Post(UIDataHolder message) { PostUIMessage(message); }
  // Handles the posted messages: kept state changes, and the clients that are ready get their
  // documents.
  void Serialise() { session_->SendQueuedUIData(listening_.listener, testNow.load()); }
  // One pass as the thread runs it, without the listener and the sleep.
  void Pass() {
    // Clients are served first, so one that has announced itself becomes ready before the queued
    // messages go out.
    session_->ServeClients(testNow.load());
    Serialise();
    session_->HandleIncomingMessages(testNow.load());
  }
  // The frames received so far, waiting until there are at least `count`.
  std::vector<std::filesystem::path> Frames(std::size_t count) {
    std::vector<std::filesystem::path> files;
    // The client writes each frame under another ending and renames it when complete, so a file
    // counted here is never half written.
    Eventually([&] {
      files.clear();
      for (const auto& entry : std::filesystem::directory_iterator(frames_)) {
        if (entry.path().extension() == ".xml") files.push_back(entry.path());
      }
      return files.size() >= count;
    });
    // File names consist of the process number and a four-digit counter, so sorting puts one
    // client's frames in the order received.
    std::sort(files.begin(), files.end());
    return files;
  }
  // The names of the documents from frame `from` on, once `count` have come.
  std::vector<std::string> Names(std::size_t from, std::size_t count) {
    // The name of a frame is that of the element below the root, which tells the kind of document.
    std::vector<std::string> names;
    const std::vector<std::filesystem::path> files = Frames(from + count);
    for (std::size_t i = from; i < files.size(); ++i) names.push_back(XPath(files[i], "name(/ClientToUI/*)"));
    return names;
  }
  static std::string XPath(const std::filesystem::path& file, const std::string& expression) {
    // The expression stands between single quotes for the shell, so it must not contain one. An
    // expression that finds nothing gives empty text.
    std::string value = TestPeer::Run("xmllint --xpath '" + expression + "' '" + file.string() + "' 2>/dev/null");
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // Starts the client and waits until it announced itself.
  void StartClient() {
    Make(script_.c_str());
    PassAt(0);
    ASSERT_NE(session_->FindChannel(3), nullptr);
    // Announced is one step short of ready: the client gets its first documents in the next Pass.
    // The test handles incoming messages itself, as no thread does.
    ASSERT_TRUE(Eventually([this] {
      session_->HandleIncomingMessages(testNow.load());
      return session_->FindChannel(3)->GetState() == IOChannel::kAnnounced;
    }));
  }

  std::filesystem::path frames_, cache_;
  ListenerTest::ListeningAgent<> listening_;
};

// State posted before the client is ready must be kept, then sent in one go after the
// initialization, each kind in its place.
TEST_F(UIClientStartup, AStartingClientIsBroughtUpToDateFromTheKeptState) {
  StartClient();
  // Kept before the client is ready: nothing reaches it yet.
  auto offer = std::make_unique<UIOfferData>();
  offer->id = 41;
  offer->title = UText("Offer");
  // Asked for here, but the frame says false further down, since there is no history in which the
  // offer could count as new.
  offer->announce = true;
  offer->postActionCommand = PostActionCommand::kRestart;
  offer->descriptionHtml = UText("<p>page</p>");
  Post(std::move(offer));
  auto request = std::make_unique<UIActionData>();
  request->id = 51;
  request->title = UText("Request");
  // Becomes a run-at time 600 seconds ahead when the request is delivered.
  request->answerTimeout = 600;
  Post(std::move(request));
  auto present = std::make_unique<UIActionData>();
  present->id = 52;
  present->presentUser = true;
  Post(std::move(present));
  auto progress = std::make_unique<UIActionProgressData>();
  progress->id = 51;
  progress->tryCount = 2;
  // The client is shown what follows the colon, "step one".
  progress->stateText = "Running: step one";
  progress->bytesToDownload = 10;
  progress->bytesDownloaded = 4;
  Post(std::move(progress));
  auto script = std::make_unique<UIActionScriptData>();
  script->id = 61;
  script->type = UText("text/plain");
  script->body = UText("echo");
  Post(std::move(script));
  Post(std::make_unique<UIStartQuietModeData>(1'700'000'000'000'000, 1'700'000'360'000'000));
  auto box = std::make_unique<UIMessageData>();
  box->id = 71;
  box->title = UText("Box");
  box->message = UText("Text");
  Post(std::move(box));
  Serialise();
  // The offer's page is already in the cache although no client has been told of the offer:
  // keeping state and sending it are separate steps.
  EXPECT_TRUE(Frames(0).empty());
  EXPECT_TRUE(std::filesystem::exists(cache_ / "_offer41.html"));
  Drain(UIActionQueue::Instance());

  Pass();
  // Seven messages were posted. The present-user request brings no document, and the
  // initialization comes on top, which makes seven again.
  const std::vector<std::string> names = Names(0, 7);
  EXPECT_EQ(names, (std::vector<std::string>{"InitializationInfo", "OfferAvailable", "ActionRequest",
                                             "ProgressNotification", "ActionScript", "QuietModeStart",
                                             "MessageRequest"}));
  const std::vector<std::filesystem::path> files = Frames(7);
  const std::string base = (folder_ / "run" / "3_ann").string();
  EXPECT_EQ(XPath(files[0], "string(//BaseDirectory)"), base);
  struct stat status {};
  // lstat looks at the entry itself, so a link in the folder's place would fail the next check.
  ASSERT_EQ(::lstat(base.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // The folder is the user's alone: no rights for group or others, and no special bits.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  // The evaluated dashboard is listed; its source and the file two levels down are not.
  const std::string files0 = XPath(files[0], "//SupportFiles//FileName/text()");
  EXPECT_NE(files0.find("_currentDashboard.html"), std::string::npos);
  EXPECT_EQ(files0.find("_dashboard.html"), std::string::npos);
  EXPECT_EQ(files0.find("two-deep.txt"), std::string::npos);
  EXPECT_EQ(XPath(files[1], "string(//PostActionBehavior)"), "Restart");
  EXPECT_EQ(XPath(files[1], "string(//Announce)"), "false") << "without a history every offer counts as seen";
  EXPECT_EQ(XPath(files[3], "string(//ActionStateString)"), "step one");
  EXPECT_EQ(XPath(files[3], "string(//TryCount)"), "2");
  EXPECT_EQ(XPath(files[6], "string(//Title)"), "Box");

  // The request got its run-at time and its constraint; the present-user one went back accepted.
  std::vector<std::string> posted;
  for (UIDataHolder& message : Drain(UIActionQueue::Instance())) {
    if (message->kind == static_cast<std::int32_t>(UIKind::SetRunAtTime)) {
      const auto& runAt = UIDataCast<UISetRunAtTimeData>(*message);
      posted.push_back("runAt " + std::to_string(runAt.actionId) + " " + std::to_string((runAt.runAt - testNow.load()) / kSecond));
    } else if (message->kind == static_cast<std::int32_t>(UIKind::ChangeActionConstraint)) {
      const auto& change = UIDataCast<UIChangeActionConstraintData>(*message);
      posted.push_back("constraint " + std::to_string(change.actionId) + " " + std::to_string(change.constraint));
    } else if (message->kind == static_cast<std::int32_t>(UIKind::Action)) {
      const auto& back = UIDataCast<UIActionData>(*message);
      posted.push_back("back " + std::to_string(back.id) + (back.accepted ? " accepted" : ""));
    }
  }
  // The request with id 51 was delivered and waits for its answer. The one with id 52 wanted just
  // a present user, so it went back accepted and is no longer kept.
  EXPECT_EQ(posted, (std::vector<std::string>{"runAt 51 600", "constraint 51 217", "back 52 accepted"}));
  EXPECT_EQ(session_->FindChannel(3)->GetState(), static_cast<std::uint32_t>(IOChannel::kReady));
  EXPECT_EQ(session_->FindActionRequest(52), nullptr);
}

TEST_F(UIClientStartup, LaterClientsGetTheSupportFilesReadForTheFirst) {
  StartClient();
  Pass();
  const std::vector<std::filesystem::path> first = Frames(1);
  ASSERT_EQ(XPath(first[0], "name(/ClientToUI/*)"), "InitializationInfo");
  // The whole list as text, to compare with the one the second client gets.
  const std::string files = XPath(first[0], "//SupportFiles");
  ASSERT_NE(files.find("_currentDashboard.html"), std::string::npos);

  // The cache is the session's own: a change under it after the first start is not read.
  std::ofstream(cache_ / "_currentDashboard.html") << "<p>changed while the session ran</p>";
  {
    std::lock_guard<std::mutex> guard(users_.lock);
    users_.sessions.push_back({"bob", 5, true});
  }
  // Users are scanned every 30 seconds, so the new one is found in this pass.
  PassAt(30);
  ASSERT_NE(session_->FindChannel(5), nullptr);
  ASSERT_TRUE(Eventually([this] {
    session_->HandleIncomingMessages(testNow.load());
    return session_->FindChannel(5)->GetState() == IOChannel::kAnnounced;
  }));
  Pass();
  std::filesystem::path second;
  ASSERT_TRUE(Eventually([&] {
    // Frames of two clients sort by process number, which says nothing about who came first. The
    // base folder in the document tells whose it is.
    for (const std::filesystem::path& frame : Frames(1)) {
      if (XPath(frame, "string(//BaseDirectory)") == (folder_ / "run" / "5_bob").string()) second = frame;
    }
    return !second.empty();
  }));
  // The lists are the same although the file has changed in between: the second client got what
  // was read for the first.
  EXPECT_EQ(XPath(second, "//SupportFiles"), files);
}

// Posts one message of each kind to a ready client and checks two things: the document that
// arrives and the state the session keeps for clients that come later.
TEST_F(UIClientStartup, EachKindBecomesItsDocumentAndMovesTheKeptState) {
  StartClient();
  Pass();
  // The initialization is the one frame so far; from here on, seen marks where the new frames
  // begin.
  std::size_t seen = Frames(1).size();
  ASSERT_EQ(seen, 1u);
  const auto send = [&](UIDataHolder message, std::size_t expected) {
    Post(std::move(message));
    Serialise();
    std::vector<std::filesystem::path> files = Frames(seen + expected);
    // That nothing comes cannot be waited for, so the test gives a wrong frame 100 ms to turn up
    // and then looks again.
    if (expected == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      files = Frames(seen);
    }
    std::vector<std::filesystem::path> fresh(files.begin() + static_cast<std::ptrdiff_t>(seen), files.end());
    seen = files.size();
    return fresh;
  };
  // For the usual case of one message and one document. On any other count it returns an empty
  // path, and the checks on it fail as well.
  const auto one = [&](UIDataHolder message, const std::string& name) {
    const std::vector<std::filesystem::path> fresh = send(std::move(message), 1);
    EXPECT_EQ(fresh.size(), 1u) << name;
    if (fresh.size() != 1) return std::filesystem::path();
    EXPECT_EQ(XPath(fresh[0], "name(/ClientToUI/*)"), name);
    return fresh[0];
  };

  one(std::make_unique<UIStartDeepPowerSaveModeData>(), "PowerSaveModeStart");
  // The state follows the last message: 2 for deep, 1 for light, 0 for normal.
  EXPECT_EQ(session_->PowerSaveState(), 2u);
  one(std::make_unique<UIStartLightPowerSaveModeData>(), "PowerSaveModeStart");
  EXPECT_EQ(session_->PowerSaveState(), 1u);
  one(std::make_unique<UIStartNormalPowerSaveModeData>(), "PowerSaveModeEnd");
  EXPECT_EQ(session_->PowerSaveState(), 0u);

  one(std::make_unique<UITrayModeMessage>(2), "TrayModeMessage");
  one(std::make_unique<UIMainDialogEnable>(true), "MainDialogEnable");
  one(std::make_unique<UITrayModeMessage>(1), "TrayModeMessage");
  // The same message brought one document while the tray mode was 2. With mode 1 the kept mode is
  // sent again behind it.
  const std::vector<std::filesystem::path> both = send(std::make_unique<UIMainDialogEnable>(true), 2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(XPath(both[1], "name(/ClientToUI/*)"), "TrayModeMessage");
  EXPECT_EQ(XPath(both[1], "string(//Mode)"), "1");
  EXPECT_TRUE(session_->Settings().mainDialogEnabled);

  // Two reports for action 8, with try counts 3 and 4. The document for the second still says 3,
  // and its text without a colon gives an empty state.
  for (const std::uint16_t tries : {std::uint16_t{3}, std::uint16_t{4}}) {
    auto progress = std::make_unique<UIActionProgressData>();
    progress->id = 8;
    progress->tryCount = tries;
    progress->stateText = tries == 3 ? "Running: first" : "no colon";
    const std::filesystem::path frame = one(std::move(progress), "ProgressNotification");
    EXPECT_EQ(XPath(frame, "string(//TryCount)"), "3") << "the kept entry keeps its first try count";
    EXPECT_EQ(XPath(frame, "string(//ActionStateString)"), tries == 3 ? "first" : "");
  }

  // A page goes to the client with the number that asked, which is not the channel's tag. Here
  // channel 3 has number 12, so the page for 13 reaches nobody.
  session_->FindChannel(3)->clientId.store(12);
  auto page = std::make_unique<UIPageAvailableData>();
  page->tabId = UText("Technician");
  page->html = UText("<p>t</p>");
  page->clientId = 12;
  const std::filesystem::path technician = one(std::move(page), "PageAvailable");
  // A built-in tab names its evaluated file in the cache folder itself, hence the empty subfolder.
  EXPECT_EQ(XPath(technician, "string(//FileName)"), "_currentTechnician.html");
  EXPECT_EQ(XPath(technician, "string(//SubFolder)"), "");
  auto other = std::make_unique<UIPageAvailableData>();
  other->tabId = UText("Reports");
  other->clientId = 13;
  EXPECT_TRUE(send(std::move(other), 0).empty()) << "only the asking client gets a page";

  auto offer = std::make_unique<UIOfferData>();
  offer->id = 5;
  one(std::move(offer), "OfferAvailable");
  // Posted again, the offer takes the place of its kept record.
  auto again = std::make_unique<UIOfferData>();
  again->id = 5;
  again->title = UText("again");
  one(std::move(again), "OfferAvailable");
  // Still one offer, with the new title: posting the same id replaces the record instead of adding
  // a second.
  ASSERT_EQ(session_->Offers().size(), 1u);
  EXPECT_EQ(session_->FindOffer(5)->title.AsUText().ToStdString(), "again");
  // With false the clients are told to remove the offer but the session keeps it; with true,
  // further down, the record and its page go too.
  const std::filesystem::path kept = one(std::make_unique<UIRemoveOfferData>(5, false), "RemoveRequest");
  EXPECT_EQ(XPath(kept, "string(//RemoveType)"), "Offer");
  EXPECT_EQ(XPath(kept, "string(//Deleted)"), "false");
  EXPECT_NE(session_->FindOffer(5), nullptr);
  // Set by hand to see that a change of relevance updates the kept offer without losing its
  // answer.
  session_->FindOffer(5)->accepted = true;
  auto irrelevant = std::make_unique<UIOfferRelevanceChangeData>();
  irrelevant->id = 5;
  one(std::move(irrelevant), "OfferRelevanceChange");
  EXPECT_TRUE(session_->FindOffer(5)->accepted);
  one(std::make_unique<UIRemoveOfferData>(5, true), "RemoveRequest");
  EXPECT_EQ(session_->FindOffer(5), nullptr);
  EXPECT_FALSE(std::filesystem::exists(cache_ / "_offer5.html"));

  // A log line is not meant for clients and produces no document.
  EXPECT_TRUE(send(std::make_unique<UILogData>(UText("line"), false), 0).empty());
  UIDataHolder mismatched = std::make_unique<UIBalloonModeMessage>(0);
  // The kind promises a tray mode, but the object is of another type. Nothing is sent, and the
  // kept tray mode stays 1.
  mismatched->kind = static_cast<std::int32_t>(UIKind::TrayModeMessage);
  EXPECT_TRUE(send(std::move(mismatched), 0).empty());
  EXPECT_EQ(session_->Settings().trayMode, 1);

  one(std::make_unique<UIStartQuietModeData>(0, 1'000'000), "QuietModeStart");
  // The period is kept while quiet mode lasts, for clients that start during it, and is gone after
  // its end.
  EXPECT_NE(session_->QuietMode(), nullptr);
  one(std::make_unique<UIEndQuietModeData>(), "QuietModeEnd");
  EXPECT_EQ(session_->QuietMode(), nullptr);

  auto box = std::make_unique<UIMessageData>();
  box->id = 9;
  box->timeoutSeconds = 60;
  one(std::move(box), "MessageRequest");
  ASSERT_EQ(session_->PendingMessageRequests().count(9), 1u);
  // The 60 seconds are turned into a point in time when the message is handled, counted from the
  // clock passed to that call.
  EXPECT_EQ(*session_->PendingMessageRequests().at(9).expiry, testNow.load() + 60 * kSecond);
  // Removing the box takes it from the kept requests as well, so a client that starts later is not
  // shown it.
  one(std::make_unique<UIRemoveMessageData>(9), "RemoveRequest");
  EXPECT_TRUE(session_->PendingMessageRequests().empty());
}

}  // namespace
