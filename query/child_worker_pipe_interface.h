// The channel over which both ends of the child-worker protocol talk: a buffered reader of
// messages and payload bytes on one descriptor, a writer on the other, time limits on waiting,
// and an interrupt with which another thread cuts a wait short.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "query/child_worker_errors.h"
#include "query/child_worker_message.h"

class ChildWorkerPipeInterface {
 public:
  static constexpr std::size_t kReceiveBufferSize = 5120;

  explicit ChildWorkerPipeInterface(ChildWorker::Side side);
  // Takes over both descriptors; the caller's variables become -1.
  ChildWorkerPipeInterface(ChildWorker::Side side, int& readFd, int& writeFd);
  ~ChildWorkerPipeInterface();
  ChildWorkerPipeInterface(const ChildWorkerPipeInterface&) = delete;
  ChildWorkerPipeInterface& operator=(const ChildWorkerPipeInterface&) = delete;

  // Swaps the given descriptors in; the variables receive those held before (-1 when none).
  // Empties the receive buffer and clears a pending interrupt.
  void AdoptDescriptors(int& readFd, int& writeFd);
  void Close();

  // Safe to call from another thread while this channel waits.
  void Interrupt();
  void ClearInterrupt();

  // A time limit of 0 waits without limit; `poll` does not wait at all. Answers the bytes
  // copied, short only at the end of the pipe or, with `poll`, when no more are waiting.
  std::size_t ReadExactly(std::size_t count, void* destination, bool poll, std::uint32_t timeoutMs);
  void ReadMessageWithTimeout(ChildWorkerMessage& message, std::uint32_t timeoutMs);
  void WriteMessage(const ChildWorkerMessage& message);
  void WritePayload(std::size_t length, const void* bytes);

  ChildWorker::Side Side() const { return side_; }

 private:
  bool FillBuffer(bool poll, std::uint32_t timeoutMs);
  int WaitReadable(int fd, std::uint32_t timeoutMs, bool withInterrupt);
  void WriteBytes(std::size_t length, const char* bytes);
  void ReadMessageText(std::uint32_t timeoutMs);
  void ParseMessage(ChildWorkerMessage& message);
  UText Unread() const { return UText(buffer_ + position_, unread_); }
  void Consume(std::size_t count) {
    position_ += count;
    unread_ -= count;
  }

  ChildWorker::Side side_;
  std::atomic<bool> interrupted_{false};
  int interruptRead_ = -1;
  int interruptWrite_ = -1;
  int readFd_ = -1;
  int writeFd_ = -1;
  char buffer_[kReceiveBufferSize];
  std::size_t position_ = 0;
  std::size_t unread_ = 0;
  std::string text_;
};
