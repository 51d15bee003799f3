// AgentPipe: the client's end of the agent connection. Two detached threads move framed
// messages (4-byte big-endian length, then the bytes) between the two pipe descriptors and
// two message queues; the connection is shared by its holders through a reference count.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/threads/reentrant_mutex.h"
#include "clientui/agent_message_queue.h"

// End of input, a read failure or a length above the frame limit.
struct UnixPipeReadMessageError : DebuggableException {};
// A write to the agent failed.
struct UnixPipeWriteMessageError : DebuggableException {};

constexpr std::uint32_t kMaxAgentMessageLength = 2097152;

class Thread;

class AgentPipe {
 public:
  AgentPipe(AgentMessageQueue& incoming, AgentMessageQueue& outgoing);
  ~AgentPipe();
  AgentPipe(const AgentPipe&) = delete;
  AgentPipe& operator=(const AgentPipe&) = delete;

  std::uint32_t AddRef();
  std::uint32_t Release();
  // The holders left: the starter's own when both threads are gone.
  std::uint32_t References();

  // True only when both threads were launched.
  bool Start(int readDescriptor, int writeDescriptor);
  void Close();
  bool IsClosed();

  void ReadMessage(AgentMessage& message);
  void WriteMessage(UText bytes);

 private:
  static void RunReader(void* holder);
  static void RunWriter(void* holder);
  void ReaderLoop();
  void WriterLoop();
  bool LaunchThread(void (*body)(void*), std::atomic<Thread*>& field);
  void CloseWriteDescriptor();
  // The writer's last step: the end of the client's output for the agent.
  void WriterEnded();

  bool closed_ = false;
  bool writerRunning_ = false;
  std::atomic<Thread*> reader_{nullptr};
  std::atomic<Thread*> writer_{nullptr};
  int readDescriptor_ = 0;
  int writeDescriptor_ = 0;
  AgentMessageQueue& incoming_;
  AgentMessageQueue& outgoing_;
  ReentrantMutex stateLock_;
  std::uint32_t count_ = 0;
  ReentrantMutex countLock_;
};

// Releases the reference of one holder; the last one destroys the connection.
void ReleaseAgentPipe(AgentPipe* pipe);
