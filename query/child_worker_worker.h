// The child's end of the child-worker protocol: run in the child process on its standard input
// and output, it answers the start-up and setting exchanges itself and passes each request,
// chunk by chunk, to the program's request handler, then sends the handler's response back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "query/child_worker_pipe_interface.h"

namespace ChildWorker {

// What the child program implements. Failures are reported by throwing; a standard
// exception's text reaches the parent.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // One chunk of a request, `last` on the final one; the bytes are valid only during the call.
  virtual void HandleRequest(const char* bytes, std::size_t length, bool last) = 0;
  // Moves the next part of the response (at most 65536 bytes) into the chunk buffer; true
  // when it is the last part.
  virtual bool PrepareResponseChunk() = 0;
  virtual const std::vector<char>& ResponseChunk() = 0;
  // The worker ends on "die" or on its idle time limit.
  virtual void Finish() = 0;
};

}  // namespace ChildWorker

class ChildWorkerWorker {
 public:
  enum class State { Idle, ReceivingRequest, RequestComplete, SendingResponse };

  ChildWorkerWorker();
  explicit ChildWorkerWorker(ChildWorker::RequestHandler& handler);

  void SetHandler(ChildWorker::RequestHandler& handler) { handler_ = &handler; }
  // Takes over the descriptors (the variables become -1) and runs the start-up exchange.
  void Start(int& readFd, int& writeFd);
  // Serves messages; returns after "die" or the idle time limit, raises any other ending.
  void Run();
  void SendError(UText file, std::int32_t line, UText typeName, UText debugInfo);

  std::uint32_t IdleTimeoutMs() const { return idleTimeoutMs_; }
  bool WasIdle() const { return wasIdle_; }

 private:
  State ReceiveRequestChunk(const ChildWorkerMessage& message);
  State SendResponseChunk(const ChildWorkerMessage& message);
  void ApplySetting(const ChildWorkerMessage& message);
  void ReadIdleStatus(const ChildWorkerMessage& message);
  void End();
  void Write(const char* name);
  template <typename Call>
  auto Guarded(Call call) -> decltype(call());
  // Sends the "error" message for `failure`, then raises it.
  template <typename Failure>
  [[noreturn]] void Report(const Failure& failure);

  ChildWorker::RequestHandler* handler_ = nullptr;
  State state_ = State::Idle;
  ChildWorkerPipeInterface pipe_;
  std::uint32_t idleTimeoutMs_ = 0;
  bool wasIdle_ = false;
  std::vector<char> chunk_;
};
