// Commands for the client's X thread: the dialogs' callbacks never act themselves, they post
// a command and return; the executor takes the whole queue once a second and runs each.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "platform/threads/reentrant_mutex.h"

// A 64-bit action request ID travels as two arguments, the high half first.
struct UICommand {
  virtual ~UICommand() = default;
  std::int32_t type = 0;
  std::int32_t a = 0, b = 0, c = 0, d = 0;
};
using UICommandList = std::list<std::unique_ptr<UICommand>>;

class UICommandQueueType {
 public:
  void Append(std::unique_ptr<UICommand> command) {
    ReentrantMutexGuard guard(lock_);
    list_.push_back(std::move(command));
  }
  // Swaps the caller's (empty) list with the queue's.
  void TakeAll(UICommandList& list) {
    ReentrantMutexGuard guard(lock_);
    list_.swap(list);
  }

 private:
  ReentrantMutex lock_;
  UICommandList list_;
};

// The command types the windows post and the executor runs.
namespace UICommandTypes {
inline constexpr std::int32_t kTakeAll = 0;
inline constexpr std::int32_t kShowDetails = 1;
inline constexpr std::int32_t kDetailsClosed = 2;
inline constexpr std::int32_t kCancel = 3;
inline constexpr std::int32_t kTake = 4;
inline constexpr std::int32_t kSnooze = 5;
inline constexpr std::int32_t kConfirmed = 6;
inline constexpr std::int32_t kRefused = 7;
inline constexpr std::int32_t kQuietNoticeClosed = 8;
inline constexpr std::int32_t kOpenRequests = 9;
}  // namespace UICommandTypes

void PostUICommand(std::int32_t type, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
