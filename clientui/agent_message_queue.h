// AgentMessageQueue: framed message texts (with their tag) behind their own recursive lock,
// appended at the tail and taken all at once. The client's own copy: the agent-side queue
// brings the agent's core with it.
#pragma once

#include <cstdint>
#include <list>

#include "platform/threads/reentrant_mutex.h"
#include "text/strings/auto_ustring.h"

using AgentMessageText = AutoUString<UTF8>;

struct AgentMessage {
  std::int32_t tag = 0;
  AgentMessageText text;
};
using AgentMessageList = std::list<AgentMessage>;

class AgentMessageQueue {
 public:
  AgentMessageQueue() = default;
  AgentMessageQueue(const AgentMessageQueue&) = delete;
  AgentMessageQueue& operator=(const AgentMessageQueue&) = delete;

  void Enqueue(const AgentMessage& message) {
    ReentrantMutexGuard guard(lock_);
    list_.push_back(message);
  }
  bool IsEmpty() {
    ReentrantMutexGuard guard(lock_);
    return list_.empty();
  }
  // Swaps the caller's (empty) list with the queue's.
  void SwapPending(AgentMessageList& list) {
    ReentrantMutexGuard guard(lock_);
    list_.swap(list);
  }

 private:
  ReentrantMutex lock_;
  AgentMessageList list_;
};
