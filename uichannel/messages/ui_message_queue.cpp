/*
 * Moves UIData messages between threads through four locked lists and gives the main thread its
 * reader for log lines and relay commands. Each list has a front part filled by PushAhead and a
 * back part filled by Push; ahead_ marks the border, so insertion, eviction and removal must all
 * keep it right. pending_ is adjusted under the lock along with the list, which lets HasPending
 * poll without locking. A producer queues, Queued counts and wakes, and the consumer pops single
 * messages or swaps out the whole list.
 */
#include "uichannel/messages/ui_message_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "agent/core/client_log.h"
#include "relevance/datetime/short_texts.h"
#include "settings/debug_messages.h"

namespace {

// Answers null for a null pointer or another kind instead of throwing as UIDataCast does, because
// the duplicate search meets messages of mixed kinds.
const UICommandData* AsCommand(const UIData* message) {
  if (!message || message->kind != static_cast<std::int32_t>(UIKind::Command)) return nullptr;
  return dynamic_cast<const UICommandData*>(message);
}

std::atomic<LocalMicrosecondsClock> childUIClock{&LocalMicrosecondsNow};

}  // namespace

// The system clock counts from 1970 in UTC; adding the zone offset makes it local wall-clock time,
// so the value can jump when the zone or the clock is changed.
std::int64_t LocalMicrosecondsNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(now).count() + LocalTimeZoneOffset().microseconds;
}

// Fields not compared here do not keep two commands apart. With code 9, queued values 1, 5 match
// incoming values 2, 5, and after Push the reader sees value1 = 1. value3 takes part in no case,
// and text counts for code 30 alone.
bool CommandsCoalesce(const UICommandData& queued, const UICommandData& incoming) {
  if (queued.code != incoming.code) return false;
  switch (incoming.code) {
    case 2:
    case 13:
      return true;
    case 9:
    case 16:
      return queued.value2 == incoming.value2;
    case 30:
      return queued.text.AsUText().View() == incoming.text.AsUText().View();
    default:
      return queued.value1 == incoming.value1 && queued.value2 == incoming.value2;
  }
}

void UIMessageQueue::Push(UIDataHolder& message) {
  if (!message) return;
  ReentrantMutexGuard guard(lock_);
  if (const UICommandData* incoming = AsCommand(message.get())) {
    for (const UIDataHolder& queued : list_) {
      const UICommandData* command = AsCommand(queued.get());
      if (command && CommandsCoalesce(*command, *incoming)) return;
    }
  }
  // Comes after the duplicate check, so an absorbed command evicts nothing. With a bound of 16, 3
  // messages ahead and 16 behind, 19 - 3 reaches the bound and the message at index 3, the oldest
  // behind, is erased.
  if (mostBehind_ != 0 && list_.size() - ahead_ >= mostBehind_) {
    list_.erase(std::next(list_.begin(), static_cast<std::ptrdiff_t>(ahead_)));
    pending_.fetch_sub(1, std::memory_order_release);
  }
  list_.push_back(std::move(message));
  Queued();
}

void UIMessageQueue::PushAhead(UIDataHolder& message) {
  if (!message) return;
  ReentrantMutexGuard guard(lock_);
  auto behind = std::next(list_.begin(), static_cast<std::ptrdiff_t>(ahead_));
  if (const UICommandData* incoming = AsCommand(message.get())) {
    const auto same = [incoming](const UIDataHolder& queued) {
      const UICommandData* command = AsCommand(queued.get());
      return command && CommandsCoalesce(*command, *incoming);
    };
    if (std::any_of(list_.begin(), behind, same)) return;
    // Unlike in Push, the queued duplicate is erased and the incoming object takes its place
    // ahead, so the newcomer's uncompared fields are the ones that survive.
    const auto duplicate = std::find_if(behind, list_.end(), same);
    if (duplicate != list_.end()) {
      // Erasing the element `behind` points to would leave that iterator dangling, so it moves to
      // the successor. The comparison has to precede the erase, while `duplicate` is still valid.
      const bool first = duplicate == behind;
      const auto next = list_.erase(duplicate);
      if (first) behind = next;
      pending_.fetch_sub(1, std::memory_order_release);
    }
  }
  list_.insert(behind, std::move(message));
  ++ahead_;
  Queued();
}

// Expects the caller to hold lock_. The count rises before the notice and the wake, so a thread
// roused by either does not poll a count that still lacks this message.
void UIMessageQueue::Queued() {
  pending_.fetch_add(1, std::memory_order_release);
  if (arrivalNotice_) arrivalNotice_(arrivalContext_);
  // What comes for the agent is looked at by the service loop's next pass; what the agent
  // posts for the UI is the session thread's.
  if (this != &TheAgentToUIQueue()) WakeServiceLoop();
}

void UIMessageQueue::SetArrivalNotice(ArrivalNotice notice, void* context) {
  ReentrantMutexGuard guard(lock_);
  arrivalNotice_ = notice;
  arrivalContext_ = context;
}

bool UIMessageQueue::Pop(UIDataHolder& message) {
  ReentrantMutexGuard guard(lock_);
  if (list_.empty()) return false;
  message = std::move(list_.front());
  list_.pop_front();
  // Messages queued ahead sit at the front, so while ahead_ is nonzero the one just popped was one
  // of them.
  if (ahead_ != 0) --ahead_;
  pending_.fetch_sub(1, std::memory_order_release);
  return true;
}

void UIMessageQueue::TakeAll(UIDataList& list) {
  ReentrantMutexGuard guard(lock_);
  // Whatever the caller's list held lands in the queue, hence a count taken from the swapped list
  // rather than a plain zero. Such messages count as queued behind and raise no notice.
  list_.swap(list);
  ahead_ = 0;
  pending_.store(list_.size(), std::memory_order_release);
}

bool UIMessageQueue::IsEmpty() {
  ReentrantMutexGuard guard(lock_);
  return list_.empty();
}

void UIMessageQueue::SetSignal(bool on) {
  if (on)
    signal_.Set();
  else
    signal_.Reset();
}

// Built at the first call, and once even if several threads make it together; the other queue
// accessors work the same way.
UIMessageQueue& TheUIMessageQueue() {
  static UIMessageQueue queue;
  return queue;
}

UIMessageQueue& TheAgentToUIQueue() {
  static UIMessageQueue queue;
  return queue;
}

UIMessageQueue& QueryMessageQueue::Instance() {
  // Other hosts' query notices wait here while a fetch is slow; only so many of them.
  static UIMessageQueue queue(QueryMessageQueue::kMostWaitingFromOthers);
  return queue;
}
bool QueryMessageQueue::HasPending() { return Instance().HasPending(); }

UIMessageQueue& UIActionQueue::Instance() {
  static UIMessageQueue queue;
  return queue;
}
bool UIActionQueue::HasPending() { return Instance().HasPending(); }
void UIActionQueue::TakeAll(UIDataList& list) { Instance().TakeAll(list); }

bool MainUIQueue::HasPending() { return TheUIMessageQueue().HasPending(); }
void MainUIQueue::ClearSignal() { TheUIMessageQueue().SetSignal(false); }
bool MainUIQueue::IsSignalled() { return TheUIMessageQueue().IsSignalled(); }
Event& MainUIQueue::SignalEvent() { return TheUIMessageQueue().SignalEvent(); }
bool MainUIQueue::InterruptFlag() { return TheUIMessageQueue().InterruptFlag(); }
void MainUIQueue::ClearInterruptFlag() { TheUIMessageQueue().SetInterruptFlag(false); }

UILogSink AgentLogSink() { return {&LogMessage, &EmitDebugMessage}; }

UIText FormatThreadLogLine(const UILogData& line) {
  UIText text;
  text << UText("[ThreadTime:") << FormatTimeOfDayIntoShortText(line.created.time).Text() << UText("] ")
       << line.text.AsUText();
  return text;
}

// `command` is left untouched when the answer is false. Each Pop replaces the holder's message,
// which destroys the log line or dropped message of the previous turn.
bool TakeNextCommand(UIMessageQueue& queue, ControlCommand& command, const UILogSink& sink) {
  for (UIDataHolder message; queue.Pop(message);) {
    switch (static_cast<UIKind>(message->kind)) {
      case UIKind::Log:
        try {
          const UILogData& line = UIDataCast<UILogData>(*message);
          (line.debug ? sink.debugLog : sink.log)(FormatThreadLogLine(line).AsUText());
        } catch (...) {
          // A log line that cannot be written is not worth the command behind it.
        }
        break;
      case UIKind::Command: {
        const UICommandData& taken = UIDataCast<UICommandData>(*message);
        command.code = taken.code;
        command.first = taken.value1;
        command.second = taken.value2;
        command.third = taken.value3;
        command.text = taken.text;
        return true;
      }
      default:
        break;
    }
  }
  return false;
}

bool TakeNextCommand(ControlCommand& command) { return TakeNextCommand(TheUIMessageQueue(), command, AgentLogSink()); }

// The call that sees a note consumes it and counts the window from its own `now`, not from the
// moment of the note.
bool ChildUIActivityWindow(UIMessageQueue& queue, std::int64_t now, std::int64_t& until) {
  if (queue.TakeChildUIActivity()) {
    until = now + kChildUIActivityWindow;
    return true;
  }
  // `until` can lie this far ahead only if the clock was set back. With `until` at 100 s and `now`
  // back at 30 s, 100 exceeds 90 and the window closes, instead of staying open for 70 s.
  if (until > now + kChildUIActivityWindow) {
    until = now;
    return false;
  }
  return now < until;
}

bool ChildUIActivityWindow() {
  static std::int64_t until = 0;  // main thread only
  return ChildUIActivityWindow(TheUIMessageQueue(), childUIClock.load()(), until);
}

// Null restores the default clock, so the pointer that ChildUIActivityWindow loads and calls is
// not null.
void SetChildUIActivityClock(LocalMicrosecondsClock clock) { childUIClock.store(clock ? clock : &LocalMicrosecondsNow); }

void PostUIMessage(UIDataHolder& message) {
  TheAgentToUIQueue().Push(message);
  // Push leaves an absorbed command in the holder; the reset destroys it, so callers find the
  // holder empty in either case.
  message.reset();
}
