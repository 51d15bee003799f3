/*
 * Checks how the agent's main thread waits, takes commands and is told to stop. Hooks lead the
 * control manager to a fake mailbox that the test fills; a handled command is either acted on
 * through another hook or kept pending until TakeCommand, and the boolean result tells which.
 * Waits return the milliseconds not slept, so tests compare that number with the measured time and
 * the count of mailbox looks. Stop signals stay with a process for good, so that test runs in a
 * child.
 */
#include "agent/core/control_manager.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <set>
#include <thread>

#include "agent/core/action_site_owner.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/tests/core_test_support.h"
#include "platform/threads/stop_query.h"
#include "sites/site.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, which a change of the machine's time does not disturb.
std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The UI channel's mailbox as the control manager sees it: commands queued by the test.
struct FakeMailbox {
  std::deque<ControlCommand> commands;
  // Counts how often the mailbox was asked, whether or not it held a command. The wait tests use
  // it to count slices.
  int polls = 0;
  std::vector<std::uint64_t> downloadIds;
  std::vector<std::uint32_t> checksums;
  // The UI channel's wake event.
  Event wake;
  std::string ombrelText;
  // The gather state's answer.
  bool needsGathering = false;
  GatherHashAnswer answer;
  std::vector<std::uint32_t> activityCodes;
};
// The hooks' lambdas capture nothing and find the running test's mailbox here. It is null between
// tests, so a hook may run only while the fixture is set up.
FakeMailbox* mailbox = nullptr;

// The complemented CRC-32 (most significant bit first, preset to ones) of a python bytes
// expression, computed bit by bit in python.
std::uint32_t PythonChecksum(const std::string& bytesExpression) {
  return static_cast<std::uint32_t>(std::stoul(TestPeer::Run(
      "python3 -c \"\nc=0xFFFFFFFF\nfor b in " + bytesExpression + ":\n c^=b<<24\n for _ in range(8):\n"
      "  c=((c<<1)^0x04C11DB7 if c&0x80000000 else c<<1)&0xFFFFFFFF\nprint(c^0xFFFFFFFF)\"")));
}

class ControlManagerTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    mailbox = &box;
    ControlHooks& hooks = TheControlHooks();
    hooks.mailboxHasMessage = [] {
      ++mailbox->polls;
      return !mailbox->commands.empty();
    };
    // Precondition: the mailbox is not empty. front() and pop_front() on an empty deque are
    // undefined, so the manager has to ask mailboxHasMessage first.
    hooks.mailboxTakeCommand = [](ControlCommand& command) {
      command = mailbox->commands.front();
      mailbox->commands.pop_front();
      return true;
    };
    hooks.retryDownloadsWithId = [](std::uint64_t id) { mailbox->downloadIds.push_back(id); };
    hooks.retryDownloadsWithChecksum = [](std::uint32_t crc) { mailbox->checksums.push_back(crc); };
    hooks.wakeEvent = []() -> Event& { return mailbox->wake; };
    hooks.ombrelDownloadCommand = [](UText text) { mailbox->ombrelText = text.ToStdString(); };
    // The arguments are ignored: the test decides the answer, and these cases check what the
    // manager does with it.
    hooks.siteNeedsGathering = [](std::uint32_t, std::uint32_t, bool, GatherHashAnswer& answer) {
      answer = mailbox->answer;
      return mailbox->needsGathering;
    };
    // Returns the code that was current before. With none recorded yet that is 8, the value the
    // wait test expects to see restored.
    hooks.swapActivityCode = [](std::uint32_t code) {
      const std::uint32_t previous = mailbox->activityCodes.empty() ? 8 : mailbox->activityCodes.back();
      mailbox->activityCodes.push_back(code);
      return previous;
    };
  }
  // The hooks go first because they reach through the mailbox pointer. The owner lets go of its
  // site before the sites are deleted, so it is not left pointing at a deleted one.
  void TearDown() override {
    TheControlHooks() = ControlHooks();
    mailbox = nullptr;
    ActionSiteOwner::Set(nullptr);
    Sites::DeleteAll();
  }

  static ControlCommand Command(std::uint32_t code, std::uint32_t first = 0, std::uint32_t second = 0,
                                std::uint32_t third = 0) {
    ControlCommand command;
    command.code = code;
    command.first = first;
    command.second = second;
    command.third = third;
    return command;
  }

  FakeMailbox box;
  // Handed to the managers under test, which clear requests in it; the test reads it afterwards to
  // see what is left.
  PolledCommands polled;
  NewLogEntries logLines;
};

TEST(ControlManagerStop, TheFirstReasonStaysAndServiceManagerReasonsReadAsZero) {
  // The first real reason wins: 5 then 7 stays 5. 15 and 16 read as 0 but keep their own text, and
  // 16 is not replaced by a later 2. A plain 0 stops the agent without giving a reason, so the 29
  // after it is taken. Codes outside the table, 37 and -3, are kept but have the general text.
  struct Case {
    std::vector<std::int32_t> requests;
    std::int32_t reason;
    const char* text;
  } cases[] = {
      {{5, 7}, 5, "Registration failure"},
      {{15}, 0, "Service manager stop request"},
      {{16, 2}, 0, "Service manager shutdown request"},
      {{0, 29}, 29, "Missing action site masthead"},
      {{1}, 1, "No initial action site"},
      {{36}, 36, "Failed to load the current client certificate because it has expired"},
      {{37}, 37, "No reason specified"},
      {{-3}, -3, "No reason specified"},
      {{}, 0, "No reason specified"},
  };
  for (const Case& c : cases) {
    ControlManager manager;
    EXPECT_TRUE(manager.KeepRunning());
    for (std::int32_t request : c.requests) manager.RequestStop(request);
    EXPECT_EQ(manager.GetStopReason(), c.reason) << c.text;
    EXPECT_STREQ(manager.GetStopReasonText(), c.text);
    // The flag, the byte and the event are three ways to see a stop, and all must agree, also for
    // a request with reason 0.
    EXPECT_EQ(manager.IsStopping(), !c.requests.empty());
    EXPECT_EQ(manager.IsStoppingByteSet(), !c.requests.empty());
    EXPECT_EQ(manager.StopEvent().IsSet(), !c.requests.empty());
  }
  // Every code of the table has its own text.
  std::set<std::string> texts;
  // The set drops repeated texts, so a size of 36 proves that no two codes share one.
  for (std::int32_t code = 1; code <= 36; ++code) texts.insert(StopReasonText(code));
  EXPECT_EQ(texts.size(), 36u);
  EXPECT_EQ(texts.count("No reason specified"), 0u);
}

TEST_F(ControlManagerTest, TheWaitSleepsInSlicesAndEndsOnlyOnAStop) {
  ControlManager manager(polled);
  // Both this setting and mask 1 are needed for a look at the mailbox; the polls count depends on
  // it.
  manager.SetAccelerateForPendingMessage(true);
  // A slice longer than the total is cut to it: 100 ms at 250 is one slice. 1000 at 250 makes four
  // slices and four looks. A slice of 0 means one piece of the whole length. With mask 0 the time
  // is slept without a look.
  struct Case {
    std::uint32_t total, slice, mask;
    int slices;
    std::int64_t minimumMs, maximumMs;
  } cases[] = {
      {100, 250, 1, 1, 95, 240},
      {1000, 250, 1, 4, 995, 1240},
      {300, 0, 1, 1, 295, 540},
      {300, 250, 0, 0, 295, 540},
  };
  for (const Case& c : cases) {
    box.polls = 0;
    const auto start = Clock::now();
    // Zero left: with no stop and no command the full time is slept.
    EXPECT_EQ(manager.WaitForWork(c.total, c.slice, c.mask), 0u);
    const std::int64_t elapsed = MillisecondsSince(start);
    EXPECT_EQ(box.polls, c.slices) << c.total << "/" << c.slice << "/" << c.mask;
    EXPECT_GE(elapsed, c.minimumMs);
    EXPECT_LE(elapsed, c.maximumMs);
  }
  // The sleep's activity code, then the one before it again.
  ASSERT_GE(box.activityCodes.size(), 2u);
  EXPECT_EQ(box.activityCodes[0], 1u);
  EXPECT_EQ(box.activityCodes[1], 8u);

  box.polls = 0;
  manager.SetNoWait(true);
  auto start = Clock::now();
  // With no-wait on, the whole 5000 comes back as not slept, and the mailbox is not even asked.
  EXPECT_EQ(manager.WaitForWork(5000, 250, 1), 5000u);
  EXPECT_LT(MillisecondsSince(start), 50);
  EXPECT_EQ(box.polls, 0);
  manager.SetNoWait(false);

  // A stop from another thread ends a long wait at once, not at the end of its slice.
  std::thread stopper([&manager] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    manager.RequestStop(8);
  });
  start = Clock::now();
  // One slice of 10000 covers the whole wait. The stop comes after about 100 ms, but the slice it
  // falls in is counted in full, so 10000 - 10000 = 0 is left.
  const std::uint32_t left = manager.WaitForWork(10000, 10000, 0);
  const std::int64_t elapsed = MillisecondsSince(start);
  stopper.join();
  EXPECT_EQ(left, 0u) << "the slice counts as slept";
  EXPECT_LT(elapsed, 200);
  // Stopped: the whole time is given back without sleeping.
  start = Clock::now();
  EXPECT_EQ(manager.WaitForWork(1000, 250, 1), 1000u);
  EXPECT_LT(MillisecondsSince(start), 50);
}

// A wait that looks at nothing between slices sleeps in one piece: the mailbox is never asked,
// and a stop still ends it at once with the slice it came in counted as slept.
TEST_F(ControlManagerTest, AWaitWithoutTheEarlyLookIsOnePieceThatAStopEnds) {
  ControlManager manager(polled);
  box.polls = 0;
  auto start = Clock::now();
  EXPECT_EQ(manager.WaitForWork(300, 100, 0), 0u);
  EXPECT_GE(MillisecondsSince(start), 295);
  EXPECT_EQ(box.polls, 0);
  std::thread stopper([&manager] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    manager.RequestStop(8);
  });
  start = Clock::now();
  // The stop at about 120 ms falls in the first 250 ms slice, which is counted in full: 10000 -
  // 250 = 9750.
  const std::uint32_t left = manager.WaitForWork(10000, 250, 1);
  const std::int64_t elapsed = MillisecondsSince(start);
  stopper.join();
  EXPECT_EQ(left, 9750u);
  // Below the 250 ms at which the slice would have ended by itself, so the stop cut it short.
  EXPECT_LT(elapsed, 240);
}

TEST_F(ControlManagerTest, APendingCommandEndsTheWaitOnlyWhenMaskAndSettingAllowIt) {
  // An early end needs both the setting and the mask; with either one off, the queued command does
  // not shorten the wait.
  struct Case {
    bool accelerate;
    std::uint32_t mask;
    bool endsEarly;
  } cases[] = {{true, 1, true}, {false, 1, false}, {true, 0, false}};
  for (const Case& c : cases) {
    ControlManager manager(polled);
    manager.SetAccelerateForPendingMessage(c.accelerate);
    box.commands.push_back(Command(31));
    const auto start = Clock::now();
    const std::uint32_t left = manager.WaitForWork(300, 100, c.mask);
    // The look comes before the first sleep, so a command already waiting gives back all 300 ms.
    EXPECT_EQ(left, c.endsEarly ? 300u : 0u);
    EXPECT_EQ(MillisecondsSince(start) < 50, c.endsEarly);
    // The wait left the command in the mailbox. Taking it here checks that and empties the mailbox
    // for the next case.
    EXPECT_EQ(manager.TakeCommand().code, 31u);
  }
  UseClientSettings({{"_TVKClient_Resource_AccelerateForPendingMessage", "1"}});
  ControlManager fromSetting(polled);
  fromSetting.LoadAccelerateForPendingMessage();
  box.commands.push_back(Command(31));
  EXPECT_EQ(fromSetting.WaitForWork(300, 100, 1), 300u);
  UseClientSettings({{"_TVKClient_Resource_AccelerateForPendingMessage", "2"}});
  fromSetting.LoadAccelerateForPendingMessage();
  // The command queued for the wait before is still in the mailbox, so a full sleep can only mean
  // that the setting is off.
  EXPECT_EQ(fromSetting.WaitForWork(200, 100, 1), 0u) << "2 is not on";
}

// The idle pass's wait: the wake event, set before or during it, ends it at once as the stop
// does; otherwise it lasts its time in one piece, the mailbox looked at between slices only
// when the accelerate setting asks for it.
TEST_F(ControlManagerTest, AWaitForWorkOrWakeEndsOnTheWakeTheStopOrItsTime) {
  // What is made to end the wait in each case; Time means that nothing does.
  enum class Ends { Time, WakeBefore, WakeDuring, Stop, Command };
  struct Case {
    const char* name;
    Ends ends;
    bool accelerate;
    std::int64_t minimumMs, maximumMs;
    bool mailboxAsked;
  } cases[] = {
      {"its time, in one piece", Ends::Time, false, 395, 600, false},
      {"its time, looking between slices", Ends::Time, true, 395, 600, true},
      {"a wake set during the pass", Ends::WakeBefore, false, 0, 50, false},
      {"a wake from another thread", Ends::WakeDuring, false, 90, 250, false},
      {"a stop from another thread", Ends::Stop, false, 90, 250, false},
      {"an accelerated command", Ends::Command, true, 0, 50, true},
  };
  for (const Case& c : cases) {
    ControlManager manager(polled);
    manager.SetAccelerateForPendingMessage(c.accelerate);
    Event wake;
    box.polls = 0;
    // Set before the wait begins: the event has to be remembered, not just noticed by a thread
    // already asleep.
    if (c.ends == Ends::WakeBefore) wake.Set();
    if (c.ends == Ends::Command) box.commands.push_back(Command(31));
    // Started in each case, also where it has nothing to do after its sleep. It uses the manager
    // and the event of this round, so it is joined before they go out of scope.
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (c.ends == Ends::WakeDuring) wake.Set();
      if (c.ends == Ends::Stop) manager.RequestStop(8);
    });
    const auto start = Clock::now();
    // The cases that should end early get 10 seconds, far beyond their upper limits, so a missed
    // wake or stop cannot pass as the normal end.
    const std::uint32_t left = manager.WaitForWorkOrWake(c.ends == Ends::Time ? 400 : 10000, wake);
    // Measured before the join, which may wait for the rest of the helper's 100 ms.
    const std::int64_t elapsed = MillisecondsSince(start);
    other.join();
    EXPECT_GE(elapsed, c.minimumMs) << c.name;
    EXPECT_LE(elapsed, c.maximumMs) << c.name;
    // Zero is kept for a wait that ran its full time; a wake, a stop or a command has to leave
    // something over.
    EXPECT_EQ(left == 0, c.ends == Ends::Time) << c.name << " left " << left;
    EXPECT_EQ(box.polls > 0, c.mailboxAsked) << c.name;
    if (c.ends == Ends::Command) {
      EXPECT_EQ(manager.TakeCommand().code, 31u);
    }
  }
}

TEST_F(ControlManagerTest, EachCommandCodeIsActedOnOrQueued) {
  Site* action = NewSite(SiteDescriptor(), UText("http://s/actionsite"), UText("actionsite"), UText());
  ASSERT_NE(action, nullptr);
  // The two versions the gather commands are compared with: code 2 against this number, code 13
  // against the checksum of the components below.
  action->currentVersion = 41;
  action->manyVersion.components[0] = 3;
  action->manyVersion.components[1] = 0x01020304;
  // The checksum of the components 3 and 0x01020304, least significant byte first.
  const std::uint32_t manyChecksum = PythonChecksum("bytes([3,0,0,0,4,3,2,1])");
  ActionSiteOwner::Set(action);

  // Code 2 with 41 matches the site's version and is dropped, 40 is queued. Code 13 with 41 is
  // queued, because 13 compares checksums. The DownloadPing id is built from two halves, first
  // being the low one: (1 << 32) + 5 = 4294967301. Commands marked false are finished inside
  // HandlePendingCommand.
  struct Case {
    ControlCommand command;
    bool queued;
    std::vector<std::string> lines;
  } cases[] = {
      {Command(0), false, {}},
      {Command(2, 41), false, {"GatherAction command received.  Version up to date, gathering skipped."}},
      {Command(2, 40), true, {}},
      {Command(13, manyChecksum), false, {"GatherActionMV command received.  Version up to date, gathering skipped."}},
      {Command(13, 41), true, {}},
      {Command(8, 5, 1), false, {"DownloadPing command received (ID=4294967301)"}},
      {Command(21, 0xCAFE), false, {"DownloadCRCPing command received"}},
      {Command(22), false, {"WakeFromDeepSleep command received"}},
      {Command(30), false, {}},
      {Command(31, 1, 2, 3), true, {}},
      {Command(7), true, {}},
  };
  ControlManager manager(polled);
  logLines.Take();
  // Set by the channel as the WakeFromDeepSleep came in.
  box.wake.Set();
  for (Case& c : cases) {
    // Command() fills in numbers only, so the text for this code is added here.
    if (c.command.code == 30) c.command.text = UText("peer download");
    box.commands.push_back(c.command);
    EXPECT_EQ(manager.HandlePendingCommand(), c.queued) << c.command.code << " " << c.command.first;
    EXPECT_EQ(logLines.Take(), c.lines) << c.command.code;
    if (!c.queued) {
      // A command that was acted on leaves nothing pending, and with an empty mailbox the answer
      // is code 0.
      EXPECT_EQ(manager.TakeCommand().code, 0u);
      continue;
    }
    // Pending until the service loop takes it: the evaluation is interrupted meanwhile, and
    // no further message is taken from the mailbox.
    box.commands.push_back(Command(31));
    EXPECT_THROW(manager.CheckForInterruption(), ControlAction);
    // Called twice, because the check must not use up the pending command: it goes on interrupting
    // until TakeCommand.
    EXPECT_THROW(manager.CheckForInterruption(), ControlAction);
    EXPECT_EQ(box.commands.size(), 1u);
    const ControlCommand taken = manager.TakeCommand();
    EXPECT_EQ(taken.code, c.command.code);
    EXPECT_EQ(taken.first, c.command.first);
    EXPECT_EQ(taken.third, c.command.third);
    // Removes the waiting 31, so the last check has neither a pending command nor a message to
    // interrupt for.
    box.commands.clear();
    EXPECT_NO_THROW(manager.CheckForInterruption());
  }
  EXPECT_EQ(box.downloadIds, std::vector<std::uint64_t>{4294967301u});
  EXPECT_EQ(box.checksums, std::vector<std::uint32_t>{0xCAFE});
  EXPECT_FALSE(box.wake.IsSet()) << "taken on the main thread, the command leaves no wake for the next sleep";
  EXPECT_EQ(box.ombrelText, "peer download");

  // Without an action site a gather command does nothing at all.
  ActionSiteOwner::Set(nullptr);
  // The same command was queued above while a site was set, so the difference comes from the
  // missing site.
  box.commands.push_back(Command(2, 40));
  EXPECT_FALSE(manager.HandlePendingCommand());
  EXPECT_TRUE(logLines.Take().empty());
}

TEST_F(ControlManagerTest, GatherHashCommandsAskTheGatherState) {
  // When the site is not needed the command ends in a log line, which names the site if one was
  // found. When it is needed, the command is queued without a line.
  struct Case {
    std::uint32_t code;
    bool needed, found;
    const char* line;
  } cases[] = {
      {9, false, true, "GatherHash command received. Already have site 'lab' (version 12)"},
      {16, false, false, "GatherHashMV command received. No matching site"},
      {9, true, true, nullptr},
  };
  ControlManager manager(polled);
  logLines.Take();
  for (const Case& c : cases) {
    box.needsGathering = c.needed;
    // The answer brings the name and version as texts, and the log line quotes them as they are.
    box.answer = GatherHashAnswer{c.found, "lab", "12"};
    box.commands.push_back(Command(c.code, 0x1234, 0x5678));
    EXPECT_EQ(manager.HandlePendingCommand(), c.needed);
    const std::vector<std::string> expected = c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{};
    EXPECT_EQ(logLines.Take(), expected);
    // Clears the command of the last case, which was queued; for the other two there is nothing to
    // take.
    manager.TakeCommand();
  }
  // Without the gather state's answer nothing is queued.
  TheControlHooks().siteNeedsGathering = nullptr;
  box.commands.push_back(Command(9));
  EXPECT_FALSE(manager.HandlePendingCommand());
  // An unset hook reads the same as a site that was not found.
  EXPECT_EQ(logLines.Take(), std::vector<std::string>{"GatherHash command received. No matching site"});
}

TEST_F(ControlManagerTest, TakingACommandWhileUnregisteredAsksForARegistration) {
  RelaySelectionTriggers& triggers = RelaySelectionTriggers::Instance();
  triggers.ResetRegistration();
  ASSERT_TRUE(triggers.IsUnregistered());
  // Checked first so that the reason found later is known to come from taking the command.
  ASSERT_EQ(triggers.RegistrationReason(), 0);
  ControlManager manager(polled);
  box.commands.push_back(Command(31));
  // Taken straight from the mailbox, without a HandlePendingCommand before it; this path must ask
  // for the registration as well.
  EXPECT_EQ(manager.TakeCommand().code, 31u);
  EXPECT_TRUE(triggers.RegistrationFlag());
  EXPECT_EQ(triggers.RegistrationReason(), TriggerReason::kServerIsNowUp);
  // The triggers are shared by the whole process and are left registered.
  triggers.RegistrationSucceeded();
  triggers.ClearJustRegistered();
}

TEST_F(ControlManagerTest, PolledCommandsComeInOrderAndAMailboxCommandClearsItsKind) {
  Site* lab = NewSite(SiteDescriptor(), UText("http://sites.example/Lab"), UText("lab"), UText());
  ASSERT_NE(lab, nullptr);
  // Computed over the URL as the site has it, with the capital L. The requests below spell it in
  // other cases and still have to give this checksum.
  const std::uint32_t urlChecksum = PythonChecksum("b'http://sites.example/Lab'");

  // The kinds are asked for in an order different from the one they come out in: register, refresh
  // and resend are served before the gathers, which keep their own order.
  polled.RequestGather(UText("HTTP://SITES.EXAMPLE/lab"), 17, true);
  polled.RequestGather(UText("http://nowhere.example/x"), 3, false);
  polled.RequestGather(UText("http://sites.example/lab"), 18, false);
  polled.RequestResendReport(1, 2, 3);
  polled.RequestForceRefresh(9, 4, true);
  polled.RequestRegister(5);
  // The fifth entry is the request for the unknown URL: it gives code 0 and is used up, and the
  // gather behind it still follows. So a 0 from Next does not prove that nothing is left. The flag
  // of the request chooses between 16 and 9.
  struct Expected {
    std::uint32_t code, first, second;
  } expected[] = {{7, 0, 0},   {14, 4, 0}, {12, 2, 3}, {16, 17, urlChecksum}, {0, 0, 0}, {9, 18, urlChecksum},
                  {0, 0, 0}};
  for (const Expected& e : expected) {
    const ControlCommand next = polled.Next();
    EXPECT_EQ(next.code, e.code);
    EXPECT_EQ(next.first, e.first);
    EXPECT_EQ(next.second, e.second);
  }
  EXPECT_EQ(polled.GatherRequestCount(), 0u);

  // A Register command through the mailbox clears the polled one; so do the other kinds.
  ControlManager manager(polled);
  polled.RequestRegister(5);
  polled.RequestForceRefresh(9, 4, false);
  polled.RequestResendReport(1, 2, 3);
  // A Register and a ForceRefresh arrive through the mailbox while all three kinds are also
  // polled.
  box.commands = {Command(7), Command(14)};
  EXPECT_TRUE(manager.HandlePendingCommand());
  EXPECT_EQ(manager.TakeCommand().code, 7u);
  // This one goes from the mailbox to the caller directly, and it clears its polled twin just as
  // the handled one did.
  EXPECT_EQ(manager.TakeCommand().code, 14u);
  // The resend had no counterpart in the mailbox, so it is the one polled request left.
  EXPECT_EQ(polled.Next().code, 12u);
  EXPECT_EQ(polled.Next().code, 0u);
}

// Run as a process of its own: the signal handlers and the stop stay for the whole process.
TEST(ControlManagerSignal, DISABLED_TermEndsTheWait) {
  // Atomic, because the hook is called from the watcher thread while this thread reads the count.
  static std::atomic<int> notes{0};
  TheControlHooks().noteStopRequested = [] { ++notes; };
  // The process's own manager, not a local one, since AgentStopRequested and the other free
  // functions below report the same stop.
  ControlManager& manager = ControlManager::Instance();
  EXPECT_FALSE(AgentStopRequested());
  // Installed before the signal is sent; without a handler, TERM would end the process.
  manager.InstallStopSignalHandlers();
  // The trailing "&" lets the shell return at once, so the signal arrives about 200 ms into the
  // wait and not before it.
  const std::string command = "(sleep 0.2; kill -TERM " + std::to_string(::getpid()) + ") &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto start = Clock::now();
  const std::uint32_t left = manager.WaitForWork(10000, 250, 0);
  const std::int64_t elapsed = MillisecondsSince(start);
  // One or two slices of 250 ms are used up when the signal comes, which leaves well over 9000.
  EXPECT_GT(left, 9000u);
  EXPECT_GE(elapsed, 150);
  // A signal may go unnoticed until the current slice ends, so one slice is allowed on top of the
  // 200 ms.
  EXPECT_LT(elapsed, 200 + 250);
  EXPECT_TRUE(manager.IsStopping());
  EXPECT_TRUE(manager.IsStoppingByteSet());
  // Zero together with the service manager's text: the signal was recorded as a stop request from
  // there.
  EXPECT_EQ(manager.GetStopReason(), 0);
  EXPECT_STREQ(manager.GetStopReasonText(), "Service manager stop request");
  EXPECT_TRUE(AgentStopRequested());
  EXPECT_TRUE(StopRequestedCallback());
  EXPECT_TRUE(PeerSharingStopTest());
  // The watcher thread has told the evaluation manager and set the stop event.
  EXPECT_TRUE(Event::Wait(manager.StopEvent(), 1000000));
  // The hook runs on another thread, perhaps a little later than the wait ends; up to 100 * 5 ms
  // are allowed for it.
  for (int i = 0; i < 100 && notes.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(notes.load(), 1);
  // A second signal keeps the first reason and is not told again.
  manager.RequestStopFromSignal(2);
  ::kill(::getpid(), SIGINT);
  // Gives a wrong second note time to arrive before the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(manager.GetStopReason(), 0);
  EXPECT_EQ(notes.load(), 1);
}

TEST(ControlManagerSignal, TermFromAnotherProcessEndsATenSecondWait) {
  const ChildResult child = RunChild("ControlManagerSignal.DISABLED_TermEndsTheWait");
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  // The exit status is not enough: a filter that matches no test ends with 0 as well, so the line
  // with one passed test is looked for.
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

TEST(ControlManagerFlags, ResetRequestsAndVersionSlots) {
  // The reset requests are global, so what earlier tests may have left is cleared first.
  ClearClientResetRequests();
  EXPECT_FALSE(IsClientResetPending());
  RequestStartupReset();
  // A startup reset counts as a client reset too, but not the other way round, as the second half
  // shows.
  EXPECT_TRUE(IsClientResetPending());
  EXPECT_TRUE(IsStartupResetPending());
  ClearClientResetRequests();
  RequestClientReset();
  EXPECT_TRUE(IsClientResetPending());
  EXPECT_FALSE(IsStartupResetPending());
  ClearClientResetRequests();
  EXPECT_FALSE(IsClientResetPending());

  ControlManager manager;
  manager.SetVersionFromText(UText("9.5.3.211"));
  // An empty text leaves the first version as it was. The second version differs: an empty text
  // sets it back to 0.0.0.0.
  manager.SetVersionFromText(UText(""));
  EXPECT_EQ(Version::FormatText(manager.FirstVersion()), "9.5.3.211");
  manager.SetSecondVersionFromText(UText("11.0.1"));
  EXPECT_EQ(Version::FormatText(manager.SecondVersion()), "11.0.1");
  manager.SetSecondVersionFromText(UText(""));
  EXPECT_EQ(Version::FormatText(manager.SecondVersion()), "0.0.0.0");
  EXPECT_THROW(manager.Interrupt(), ControlAction);
}

}  // namespace

namespace {

TEST_F(ControlManagerTest, UserActivityTurnsChildUIAccelerationOnAndOff) {
  UseEventLog(10);
  // Static, so that the lambdas below can use them without a capture.
  static int workModes = 0, endings = 0;
  static bool active = false;
  // Set again here because statics keep their values if the test is repeated in the same process.
  workModes = endings = 0;
  TheControlHooks().userActiveWithinMinute = [] { return active; };
  TheControlHooks().updateWorkMode = [] { ++workModes; };
  TheControlHooks().logAccelerationEnded = [] { ++endings; };
  ControlManager manager(polled);
  // Changes count, not states: going active updates the work mode once, and staying active adds
  // nothing. Going idle adds one ending without touching the work mode. The last step leaves the
  // manager accelerated for the check after the loop.
  const struct Step {
    bool active;
    bool accelerated;
    int workModes, endings;
  } steps[] = {{false, false, 0, 0}, {true, true, 1, 0}, {true, true, 1, 0}, {false, false, 1, 1}, {true, true, 2, 1}};
  for (const Step& step : steps) {
    active = step.active;
    // A wait of 1 ms is enough, since user activity is looked at as part of waiting; mask 0 keeps
    // the mailbox out of it.
    manager.WaitForWork(1, 1, 0);
    EXPECT_EQ(manager.IsChildUIAccelerated(), step.accelerated);
    EXPECT_EQ(workModes, step.workModes);
    EXPECT_EQ(endings, step.endings);
  }
  // An accelerated agent interrupts the evaluation at its next check.
  EXPECT_THROW(manager.CheckForInterruption(), ControlAction);
  const std::string log = ReadFile(EventLogPath());
  EXPECT_NE(log.find("Starting childUI acceleration."), std::string::npos);
  EXPECT_NE(log.find("Ending childUI acceleration."), std::string::npos);
}

}  // namespace
