// The parent's end of the child-worker protocol: starts one child program on two pipes
// (optionally as another user), configures it, sends it requests and fetches the responses in
// chunks, starts a new child when the last one ended on its idle time limit, and stops it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "query/child_worker_pipe_interface.h"

class ChildWorkerManager {
 public:
  enum class State { Stopped, Running, Broken };
  enum class Exchange { NoExchange, SendingRequest, AwaitingResponse, ReadingResponse, LastChunkHeld };

  ChildWorkerManager();
  // Stops the child without raising; a child that does not stop is killed.
  ~ChildWorkerManager();
  ChildWorkerManager(const ChildWorkerManager&) = delete;
  ChildWorkerManager& operator=(const ChildWorkerManager&) = delete;

  // Set by the owner before the first start.
  void SetReplyTimeout(std::uint32_t milliseconds) { replyTimeoutMs_ = milliseconds; }
  std::uint32_t ReplyTimeoutMs() const { return replyTimeoutMs_; }
  void SetUserName(std::string name) { userName_ = std::move(name); }
  void SetExecutablePath(std::string path) { executablePath_ = std::move(path); }
  void SetArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }

  // One piece of a request of at most 65536 bytes, `last` on the piece that ends it; starts
  // the child first when needed.
  void SendRequestChunk(const void* bytes, std::size_t length, bool last);
  // Fetches the next response chunk; false once the response has ended.
  bool NextResponseChunk();
  const std::vector<char>& GetResponseChunk();

  void SetIdleTimeout(std::uint32_t milliseconds);
  std::uint32_t IdleTimeoutMs() const { return idleTimeoutMs_; }
  void SetChildSetting(UText name, UText value);

  void Stop(bool throwOnError);
  // Forgets the child, killing it when it still runs. The owner calls it after every failure.
  void Reset();
  // From another thread: cuts the current wait short.
  void Interrupt() { pipe_.Interrupt(); }

  State CurrentState() const { return state_; }
  Exchange CurrentExchange() const { return exchange_; }
  pid_t ProcessId() const { return pid_; }

 private:
  void StartChild(bool wasIdle);
  void SendConfig(bool wasIdle);
  void EnsureRunning();
  bool IsProcessAlive() const;
  void MarkBroken();
  void RestartAfterIdle();

  void ReadChildMessage(ChildWorkerMessage& message, UText debugInfo);
  std::size_t ReadFromChild(void* buffer, std::size_t count);
  bool ReadBye();
  void SendToChild(const ChildWorkerMessage& message, bool passClosedPipe);
  void ExpectMessage(const ChildWorkerMessage& message, UText expected);
  bool SendWithIdleCheck(const ChildWorkerMessage& message, bool idleAllowed, bool restart);
  bool SendAndReceive(const ChildWorkerMessage& message, ChildWorkerMessage& reply, bool restart);

  bool ReceiveResponseChunk();
  void FetchResponseHeader(std::uint32_t& size, bool& last);
  void StopRunningChild();
  // Runs `step`; a failure marks the manager broken and goes on.
  template <typename Step>
  void BreakingOnFailure(Step step);

  State state_ = State::Stopped;
  Exchange exchange_ = Exchange::NoExchange;
  pid_t pid_ = -1;
  // Follows the very child started, whatever later takes its process id.
  int pidfd_ = -1;
  ChildWorkerPipeInterface pipe_;
  std::uint32_t replyTimeoutMs_ = 120000;
  std::uint32_t idleTimeoutMs_ = 60000;
  std::string userName_;
  std::string executablePath_;
  std::vector<std::string> arguments_;
  std::vector<char> response_;
};
