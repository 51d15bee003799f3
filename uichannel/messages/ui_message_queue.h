// The four process-wide queues of UIData between the UI session thread and the rest of the
// agent: agent-to-UI (PostUIMessage, drained by the session), UI-to-agent (the action engine
// takes it whole), the UI message queue (log lines and relay commands for the main thread,
// with its wake signal and two flags) and the query queue (the fast-query worker pops it).
// Repeated relay commands are coalesced on the way in.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "agent/core/control_manager.h"
#include "platform/threads/event.h"
#include "platform/threads/loop_wake.h"
#include "platform/threads/reentrant_mutex.h"
#include "uichannel/messages/ui_data.h"

using UIDataHolder = std::unique_ptr<UIData>;
using UIDataList = std::list<UIDataHolder>;

class UIMessageQueue {
 public:
  UIMessageQueue() = default;
  // At most `mostBehind` messages queued by Push wait at once (0 for no bound): the oldest of
  // them gives way to a newer one. What PushAhead queued is never dropped.
  explicit UIMessageQueue(std::size_t mostBehind) : mostBehind_(mostBehind) {}
  UIMessageQueue(const UIMessageQueue&) = delete;
  UIMessageQueue& operator=(const UIMessageQueue&) = delete;

  // Takes the message out of the holder; a command that duplicates a queued one stays there.
  void Push(UIDataHolder& message);
  // As Push, but the message goes before everything Push queued, after what was queued ahead
  // before it; a duplicate queued by Push moves up in its stead. The relay's own commands and
  // query notices do not wait behind those of other hosts.
  void PushAhead(UIDataHolder& message);
  // False (holder untouched) when empty; otherwise the first message replaces the holder's.
  bool Pop(UIDataHolder& message);
  // Swaps the caller's list with the queue's: the caller gets every message in order.
  void TakeAll(UIDataList& list);
  // Without the lock: a stale answer only delays a poll.
  bool HasPending() const { return pending_.load(std::memory_order_acquire) != 0; }
  bool IsEmpty();

  // Called (under the queue's lock) after each message that Push queues, so that a thread
  // sleeping until the queue has work can be woken; null removes it.
  using ArrivalNotice = void (*)(void* context);
  void SetArrivalNotice(ArrivalNotice notice, void* context);

  void SetSignal(bool on);
  bool IsSignalled() const { return signal_.IsSet(); }
  Event& SignalEvent() { return signal_; }

  void SetInterruptFlag(bool on) { interruptFlag_.store(on); }
  bool InterruptFlag() const { return interruptFlag_.load(); }
  void NoteChildUIActivity() {
    childUIActivity_.store(true);
    WakeServiceLoop();
  }
  bool TakeChildUIActivity() { return childUIActivity_.exchange(false); }

 private:
  void Queued();

  ReentrantMutex lock_;
  UIDataList list_;
  // The first this many messages of the list were queued ahead.
  std::size_t ahead_ = 0;
  std::size_t mostBehind_ = 0;
  std::atomic<std::size_t> pending_{0};
  ArrivalNotice arrivalNotice_ = nullptr;
  void* arrivalContext_ = nullptr;
  Event signal_;
  std::atomic<bool> interruptFlag_{false};
  std::atomic<bool> childUIActivity_{false};
};

// Whether a queued command absorbs a new one.
bool CommandsCoalesce(const UICommandData& queued, const UICommandData& incoming);

UIMessageQueue& TheUIMessageQueue();
UIMessageQueue& TheAgentToUIQueue();

namespace QueryMessageQueue {
// Query notices of other hosts than the relay that wait at once.
inline constexpr std::size_t kMostWaitingFromOthers = 16;
UIMessageQueue& Instance();
bool HasPending();
}  // namespace QueryMessageQueue

namespace UIActionQueue {
UIMessageQueue& Instance();
bool HasPending();
void TakeAll(UIDataList& list);
}  // namespace UIActionQueue

// The UI message queue's process-wide calls.
namespace MainUIQueue {
bool HasPending();
void ClearSignal();
bool IsSignalled();
Event& SignalEvent();
bool InterruptFlag();
void ClearInterruptFlag();
}  // namespace MainUIQueue

// Where TakeNextCommand writes the log lines it meets.
struct UILogSink {
  void (*log)(UText line);
  void (*debugLog)(UText line);
};
// The agent's log and debug log.
UILogSink AgentLogSink();

// Main thread: writes the log lines up to the first command, copies that into `command` and
// answers true; false once the queue is empty. Other kinds are dropped.
bool TakeNextCommand(ControlCommand& command);
bool TakeNextCommand(UIMessageQueue& queue, ControlCommand& command, const UILogSink& sink);

// "[ThreadTime:hh:mm:ss] text".
UIText FormatThreadLogLine(const UILogData& line);

// Main thread: whether a child-UI note came within the last minute.
inline constexpr std::int64_t kChildUIActivityWindow = 60'000'000;
bool ChildUIActivityWindow();
// The same over a queue, a time and the until time the caller keeps.
bool ChildUIActivityWindow(UIMessageQueue& queue, std::int64_t nowMicroseconds, std::int64_t& until);
// The current local date-time in microseconds.
std::int64_t LocalMicrosecondsNow();
// The clock the process-wide form reads (local wall-clock microseconds); tests put in theirs.
using LocalMicrosecondsClock = std::int64_t (*)();
void SetChildUIActivityClock(LocalMicrosecondsClock clock);

// Hands the message to the agent-to-UI queue; the holder is empty afterwards.
void PostUIMessage(UIDataHolder& message);
