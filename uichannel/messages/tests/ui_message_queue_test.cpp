#include "uichannel/messages/ui_message_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "agent/core/control_manager.h"
#include "agent/core/power_save.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

UIDataHolder Command(std::uint32_t code, std::uint32_t v1, std::uint32_t v2, const char* text = "") {
  return std::make_unique<UICommandData>(code, v1, v2, 0, UText(text));
}

struct CommandSpec {
  std::uint32_t code, v1, v2;
  const char* text;
};

struct CoalesceCase {
  const char* name;
  std::vector<CommandSpec> queued;
  CommandSpec incoming;
  bool appended;
};

std::vector<std::string> Drain(UIMessageQueue& queue) {
  std::vector<std::string> kinds;
  UIDataList list;
  queue.TakeAll(list);
  for (const UIDataHolder& message : list) {
    std::string entry = std::to_string(message->kind);
    if (message->kind == 21) {
      const auto& command = UIDataCast<UICommandData>(*message);
      entry += ":" + std::to_string(command.code) + "," + std::to_string(command.value1) + "," +
               std::to_string(command.value2) + "," + std::string(command.text.AsUText().View());
    }
    kinds.push_back(entry);
  }
  return kinds;
}

std::vector<std::string> captured;
void CaptureLog(UText line) { captured.push_back("log " + std::string(line.View())); }
void CaptureDebug(UText line) { captured.push_back("debug " + std::string(line.View())); }
void Throwing(UText) { throw std::runtime_error("disk full"); }

std::int64_t fakeNow = 0;
std::int64_t FakeClock() { return fakeNow; }

}  // namespace

TEST(UIMessageQueue, RepeatedCommandsCoalesceByTheirCodesRule) {
  const CoalesceCase cases[] = {
      {"code 2 absorbs whatever its fields", {{2, 1, 1, ""}}, {2, 9, 9, "x"}, false},
      {"code 13 absorbs too", {{13, 0, 0, ""}}, {13, 5, 6, ""}, false},
      {"code 2 behind other codes", {{7, 1, 1, ""}, {2, 0, 0, ""}}, {2, 3, 3, ""}, false},
      {"code 9 with the same second value", {{9, 1, 5, ""}, {9, 2, 4, ""}}, {9, 3, 4, ""}, false},
      {"code 9 same first value only", {{9, 3, 5, ""}}, {9, 3, 4, ""}, true},
      {"code 9 with another second value", {{9, 1, 4, ""}}, {9, 1, 5, ""}, true},
      {"code 16 with the same second value", {{16, 8, 2, ""}}, {16, 0, 2, ""}, false},
      {"code 30 empty over empty", {{30, 0, 0, ""}}, {30, 1, 1, ""}, false},
      {"code 30 empty over only texts", {{30, 0, 0, "a"}, {30, 0, 0, "b"}}, {30, 0, 0, ""}, true},
      {"code 30 same text", {{30, 0, 0, "site"}}, {30, 4, 4, "site"}, false},
      {"code 30 same length other bytes", {{30, 0, 0, "site"}}, {30, 0, 0, "sitf"}, true},
      {"code 30 prefix", {{30, 0, 0, "site"}}, {30, 0, 0, "sit"}, true},
      {"code 7 both values equal", {{7, 1, 2, ""}}, {7, 1, 2, "other"}, false},
      {"code 7 first value differs", {{7, 1, 2, ""}}, {7, 3, 2, ""}, true},
      {"code 7 second value differs", {{7, 1, 2, ""}}, {7, 1, 3, ""}, true},
      {"another code with equal values", {{4, 1, 2, ""}}, {5, 1, 2, ""}, true},
      {"empty queue", {}, {2, 0, 0, ""}, true},
  };
  for (const CoalesceCase& c : cases) {
    UIMessageQueue queue;
    for (const CommandSpec& spec : c.queued) {
      UIDataHolder holder = Command(spec.code, spec.v1, spec.v2, spec.text);
      queue.Push(holder);
      ASSERT_EQ(holder, nullptr) << c.name;
    }
    const std::vector<std::string> before = Drain(queue);
    for (const CommandSpec& spec : c.queued) {
      UIDataHolder holder = Command(spec.code, spec.v1, spec.v2, spec.text);
      queue.Push(holder);
    }
    UIDataHolder incoming = Command(c.incoming.code, c.incoming.v1, c.incoming.v2, c.incoming.text);
    queue.Push(incoming);
    EXPECT_EQ(incoming == nullptr, c.appended) << c.name << ": a refused command stays with its caller";
    const std::vector<std::string> after = Drain(queue);
    EXPECT_EQ(after.size(), before.size() + (c.appended ? 1 : 0)) << c.name;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << c.name << ": queued order kept";
  }
}

TEST(UIMessageQueue, OtherKindsAreNeverCoalescedAndComeOutInOrder) {
  UIMessageQueue queue;
  EXPECT_FALSE(queue.HasPending());
  for (int i = 0; i < 2; ++i) {
    UIDataHolder tray = std::make_unique<UITrayModeMessage>(1);
    queue.Push(tray);
    EXPECT_EQ(tray, nullptr);
  }
  UIDataHolder command = Command(2, 0, 0);
  queue.Push(command);
  EXPECT_TRUE(queue.HasPending());
  EXPECT_FALSE(queue.IsEmpty());

  UIDataHolder held = std::make_unique<UIEndQuietModeData>();
  ASSERT_TRUE(queue.Pop(held));
  EXPECT_EQ(held->kind, 30) << "the held message was replaced";
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"30", "21:2,0,0,"}));
  EXPECT_FALSE(queue.HasPending());
  EXPECT_FALSE(queue.Pop(held));
  EXPECT_EQ(held->kind, 30) << "an empty queue leaves the holder alone";
}

// Query notices pushed ahead (the relay's) come out before those pushed behind (other hosts'),
// each group in its own order; a duplicate waiting behind moves up rather than being met twice.
TEST(UIMessageQueue, MessagesPushedAheadComeOutFirstInTheirOwnOrder) {
  UIMessageQueue queue;
  const auto push = [&queue](std::uint32_t id, bool ahead) {
    UIDataHolder notice = Command(23, id, 0);
    ahead ? queue.PushAhead(notice) : queue.Push(notice);
    return notice == nullptr;
  };
  EXPECT_TRUE(push(1, false));
  EXPECT_TRUE(push(2, false));
  EXPECT_TRUE(push(10, true));
  EXPECT_TRUE(push(3, false));
  EXPECT_TRUE(push(11, true));
  EXPECT_TRUE(push(3, true)) << "moved up from behind";
  EXPECT_FALSE(push(10, true)) << "already ahead";
  EXPECT_FALSE(push(11, false));
  UIDataHolder first;
  ASSERT_TRUE(queue.Pop(first));
  EXPECT_EQ(UIDataCast<UICommandData>(*first).value1, 10u);
  EXPECT_TRUE(push(12, true)) << "after those still ahead";
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"21:23,11,0,", "21:23,3,0,", "21:23,12,0,", "21:23,1,0,",
                                                    "21:23,2,0,"}));
  EXPECT_FALSE(queue.HasPending());
  EXPECT_TRUE(push(13, true));
  EXPECT_TRUE(push(4, false));
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"21:23,13,0,", "21:23,4,0,"}));
}

// A bounded queue keeps the newest of the messages pushed behind and every one pushed ahead.
TEST(UIMessageQueue, ABoundedQueueDropsTheOldestPushedBehind) {
  UIMessageQueue queue(3);
  for (std::uint32_t id = 1; id <= 5; ++id) {
    UIDataHolder notice = Command(23, id, 0);
    queue.Push(notice);
    if (id == 2) {
      for (std::uint32_t relay = 10; relay < 14; ++relay) {
        UIDataHolder ahead = Command(23, relay, 0);
        queue.PushAhead(ahead);
      }
    }
  }
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"21:23,10,0,", "21:23,11,0,", "21:23,12,0,", "21:23,13,0,",
                                                    "21:23,3,0,", "21:23,4,0,", "21:23,5,0,"}));
  EXPECT_FALSE(queue.HasPending());
}

TEST(UIMessageQueue, SignalAndFlagsFollowTheirSetters) {
  UIMessageQueue queue;
  EXPECT_FALSE(queue.IsSignalled());
  queue.SetSignal(true);
  EXPECT_TRUE(queue.IsSignalled());
  EXPECT_TRUE(queue.SignalEvent().IsSet());
  queue.SetSignal(false);
  EXPECT_FALSE(queue.SignalEvent().IsSet());

  EXPECT_FALSE(queue.TakeChildUIActivity());
  queue.NoteChildUIActivity();
  EXPECT_TRUE(queue.TakeChildUIActivity());
  EXPECT_FALSE(queue.TakeChildUIActivity()) << "taking clears it";

  TheUIMessageQueue().SetInterruptFlag(true);
  EXPECT_TRUE(MainUIQueue::InterruptFlag());
  MainUIQueue::ClearInterruptFlag();
  EXPECT_FALSE(MainUIQueue::InterruptFlag());
}

TEST(TakeNextCommand, WritesTheLogLinesBeforeTheCommandAndDropsOtherKinds) {
  UIMessageQueue queue;
  DateTime at;
  at.time = {8, 4, 7};
  UIDataHolder first = std::make_unique<UILogData>(at, UText("upload done"), false);
  at.time = {23, 59, 0};
  UIDataHolder second = std::make_unique<UILogData>(at, UText("query 5 answered"), true);
  UIDataHolder other = std::make_unique<UIMainDialogEnable>(true);
  UIDataHolder command = std::make_unique<UICommandData>(8, 5, 1, 9, UText("http://relay/x"));
  UIDataHolder later = Command(4, 0, 0);
  for (UIDataHolder* holder : {&first, &second, &other, &command, &later}) queue.Push(*holder);

  captured.clear();
  ControlCommand taken;
  ASSERT_TRUE(TakeNextCommand(queue, taken, {&CaptureLog, &CaptureDebug}));
  EXPECT_EQ(captured, (std::vector<std::string>{"log [ThreadTime:08:04:07] upload done",
                                                "debug [ThreadTime:23:59:00] query 5 answered"}));
  EXPECT_EQ(taken.code, 8u);
  EXPECT_EQ(taken.first, 5u);
  EXPECT_EQ(taken.second, 1u);
  EXPECT_EQ(taken.third, 9u);
  EXPECT_EQ(taken.text.AsUText().View(), "http://relay/x");

  ASSERT_TRUE(TakeNextCommand(queue, taken, {&CaptureLog, &CaptureDebug}));
  EXPECT_EQ(taken.code, 4u);
  EXPECT_FALSE(TakeNextCommand(queue, taken, {&CaptureLog, &CaptureDebug}));
  EXPECT_TRUE(queue.IsEmpty());

  // A line that cannot be written does not keep the command back.
  UIDataHolder failing = std::make_unique<UILogData>(UText("lost"), false);
  UIDataHolder next = Command(12, 0, 0);
  queue.Push(failing);
  queue.Push(next);
  ASSERT_TRUE(TakeNextCommand(queue, taken, {&Throwing, &Throwing}));
  EXPECT_EQ(taken.code, 12u);
}

TEST(ChildUIActivityWindow, OneNoteKeepsItOpenForAMinuteAndAClockSetBackClosesIt) {
  SetChildUIActivityClock(&FakeClock);
  UIMessageQueue& queue = TheUIMessageQueue();
  fakeNow = 1'000'000'000'000;
  EXPECT_FALSE(ChildUIActivityWindow()) << "no note yet";
  queue.NoteChildUIActivity();
  EXPECT_TRUE(ChildUIActivityWindow());
  struct Step {
    std::int64_t offset;
    bool open;
  };
  const std::int64_t noted = fakeNow;
  for (const Step step : {Step{1, true}, Step{59'999'999, true}, Step{60'000'000, false}, Step{90'000'000, false}}) {
    fakeNow = noted + step.offset;
    EXPECT_EQ(ChildUIActivityWindow(), step.open) << step.offset;
  }

  fakeNow = noted;
  queue.NoteChildUIActivity();
  EXPECT_TRUE(ChildUIActivityWindow());
  fakeNow = noted + 30'000'000;
  EXPECT_TRUE(ChildUIActivityWindow());
  fakeNow = noted - 60'000'001;
  EXPECT_FALSE(ChildUIActivityWindow()) << "a clock set back closes it at once";
  fakeNow = noted + 10'000'000;
  EXPECT_FALSE(ChildUIActivityWindow()) << "and it stays closed when the clock comes forward again";
  queue.NoteChildUIActivity();
  EXPECT_TRUE(ChildUIActivityWindow()) << "until the next note";
  SetChildUIActivityClock(nullptr);
}

TEST(UIChannelHooks, TheControlManagerAndPowerSaveReachTheQueues) {
  InstallUIChannelHooks();
  ControlHooks& control = TheControlHooks();
  UIDataList drop;
  auto empty = [&drop](UIMessageQueue& queue) {
    drop.clear();
    queue.TakeAll(drop);
  };
  empty(TheUIMessageQueue());
  EXPECT_FALSE(control.mailboxHasMessage());
  UIDataHolder command = Command(22, 0, 0);
  TheUIMessageQueue().Push(command);
  EXPECT_TRUE(control.mailboxHasMessage());
  ControlCommand taken;
  ASSERT_TRUE(control.mailboxTakeCommand(taken));
  EXPECT_EQ(taken.code, 22u);

  UIDataHolder query = std::make_unique<UICommandData>(23, 0, 0);
  EXPECT_FALSE(control.queryMessagePending());
  QueryMessageQueue::Instance().Push(query);
  EXPECT_TRUE(control.queryMessagePending());
  empty(QueryMessageQueue::Instance());

  UIDataHolder answer = std::make_unique<UIRemindTimeData>();
  EXPECT_FALSE(control.uiActionPending());
  UIActionQueue::Instance().Push(answer);
  EXPECT_TRUE(control.uiActionPending());
  drop.clear();
  UIActionQueue::TakeAll(drop);
  EXPECT_FALSE(UIActionQueue::HasPending());

  // A restart the user accepted is pending until the action engine clears the flag.
  EXPECT_EQ(UISessionCalls::PendingRestart(), 0u);
  TheUIMessageQueue().SetInterruptFlag(true);
  EXPECT_EQ(UISessionCalls::PendingRestart(), 1u);
  MainUIQueue::ClearInterruptFlag();
  EXPECT_EQ(UISessionCalls::PendingRestart(), 0u);

  // The deep sleep waits on the queue's signal, which the session thread sets.
  MainUIQueue::ClearSignal();
  EXPECT_EQ(&control.wakeEvent(), &MainUIQueue::SignalEvent());
  EXPECT_EQ(&DeepSleepWakeEvent(), &MainUIQueue::SignalEvent());
  TheUIMessageQueue().SetSignal(true);
  EXPECT_TRUE(MainUIQueue::IsSignalled());
  EXPECT_TRUE(DeepSleepWakeEvent().IsSet());
  // Reset through the event, the queue no longer reads as signalled either.
  DeepSleepWakeEvent().Reset();
  EXPECT_FALSE(MainUIQueue::IsSignalled());

  PowerSaveHooks& power = ThePowerSaveHooks();
  EXPECT_FALSE(power.uiSessionOpen()) << "no session: no client connected";
  empty(TheAgentToUIQueue());
  for (PowerSaveNotice notice : {PowerSaveNotice::Deep, PowerSaveNotice::Light, PowerSaveNotice::Normal})
    power.post(notice);
  EXPECT_EQ(Drain(TheAgentToUIQueue()), (std::vector<std::string>{"32", "33", "34"}));
}

TEST(UISessionCalls, WithoutASessionTheAnswersAreNeutral) {
  EXPECT_FALSE(UISessionCalls::IsConnected());
  EXPECT_FALSE(UISessionCalls::IsReady());
  EXPECT_FALSE(UISessionCalls::IsAnyClientVisible());
  EXPECT_FALSE(UISessionCalls::LocaleEnabled());
  EXPECT_EQ(UISessionCalls::PowerSaveLevel(), UIPowerSaveLevel::Normal);
  EXPECT_EQ(UISessionCalls::PendingRestart(), 0u);
  UISessionCalls::Log(UText("dropped"));
}

TEST(UIMessageQueue, ProducersOnSeveralThreadsAndOneConsumerLoseNothing) {
  UIMessageQueue queue;
  constexpr int kProducers = 4, kEach = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i) {
        // Distinct values: none coalesces.
        UIDataHolder message = Command(7, static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(i));
        queue.Push(message);
      }
    });
  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (received < kProducers * kEach) {
    UIDataHolder message;
    if (!queue.Pop(message)) {
      std::this_thread::yield();
      continue;
    }
    const auto& command = UIDataCast<UICommandData>(*message);
    EXPECT_EQ(static_cast<int>(command.value2), next[command.value1]) << "each producer's order is kept";
    next[command.value1] = static_cast<int>(command.value2) + 1;
    ++received;
  }
  for (std::thread& t : producers) t.join();
  EXPECT_FALSE(queue.HasPending());
}
