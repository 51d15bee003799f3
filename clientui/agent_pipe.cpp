#include "clientui/agent_pipe.h"

#include <errno.h>
#include <unistd.h>

#include <vector>

#include "platform/threads/sleep.h"
#include "platform/threads/thread.h"

namespace {

// Reads exactly `length` bytes; end of input or a failure throws.
void ReadExactly(int descriptor, unsigned char* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = ::read(descriptor, buffer + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw UnixPipeReadMessageError();
    done += static_cast<std::size_t>(got);
  }
}

void WriteExactly(int descriptor, const unsigned char* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t put = ::write(descriptor, bytes + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw UnixPipeWriteMessageError();
    done += static_cast<std::size_t>(put);
  }
}

// How long the writer rests after each batch (or empty take) of the outgoing queue.
constexpr unsigned kWriterRestMilliseconds = 100;

}  // namespace

AgentPipe::AgentPipe(AgentMessageQueue& incoming, AgentMessageQueue& outgoing) : incoming_(incoming), outgoing_(outgoing) {}

AgentPipe::~AgentPipe() {
  // The records' threads are past their last use of the connection when the count is 0.
  if (Thread* record = reader_.exchange(nullptr)) Thread::Release(record);
  if (Thread* record = writer_.exchange(nullptr)) Thread::Release(record);
  if (writeDescriptor_ != 0) {
    ::close(writeDescriptor_);
    writeDescriptor_ = 0;
  }
  if (readDescriptor_ != 0) {
    ::close(readDescriptor_);
    readDescriptor_ = 0;
  }
}

std::uint32_t AgentPipe::AddRef() {
  ReentrantMutexGuard guard(countLock_);
  return ++count_;
}

std::uint32_t AgentPipe::Release() {
  ReentrantMutexGuard guard(countLock_);
  if (count_ != 0) --count_;
  return count_;
}

std::uint32_t AgentPipe::References() {
  ReentrantMutexGuard guard(countLock_);
  return count_;
}

void ReleaseAgentPipe(AgentPipe* pipe) {
  if (pipe == nullptr) return;
  std::uint32_t left = 1;
  try {
    left = pipe->Release();
  } catch (...) {
    return;  // the connection is left alone when its count cannot be trusted
  }
  if (left == 0) delete pipe;
}

bool AgentPipe::LaunchThread(void (*body)(void*), std::atomic<Thread*>& field) {
  AddRef();
  Thread* record = Thread::Create(body, this);
  if (record != nullptr) {
    // Stored before the launch, so the thread never finds its own field empty.
    field.store(record);
    if (Thread::Launch(record)) return true;
    delete record;
  }
  field.store(nullptr);
  ReleaseAgentPipe(this);
  return false;
}

bool AgentPipe::Start(int readDescriptor, int writeDescriptor) {
  readDescriptor_ = readDescriptor;
  writeDescriptor_ = writeDescriptor;
  if (!LaunchThread(&AgentPipe::RunReader, reader_)) return false;
  {
    ReentrantMutexGuard guard(stateLock_);
    writerRunning_ = true;
  }
  if (LaunchThread(&AgentPipe::RunWriter, writer_)) return true;
  ReentrantMutexGuard guard(stateLock_);
  writerRunning_ = false;
  if (closed_) CloseWriteDescriptor();
  return false;
}

void AgentPipe::CloseWriteDescriptor() {
  if (writeDescriptor_ != 0) {
    ::close(writeDescriptor_);
    writeDescriptor_ = 0;
  }
}

void AgentPipe::Close() {
  ReentrantMutexGuard guard(stateLock_);
  if (closed_) return;
  // While the writer runs, the descriptor is its own: it closes it as it leaves (within one
  // rest), so a close by the reader never pulls the descriptor from under a write in progress.
  if (!writerRunning_) CloseWriteDescriptor();
  // Asked to stop: a thread whose loop has returned frees its record and ends, instead of
  // waiting for the last holder of the connection. The fields are cleared with it, since the
  // records are the threads' own from here.
  if (Thread* record = reader_.exchange(nullptr)) Thread::Release(record);
  if (Thread* record = writer_.exchange(nullptr)) Thread::Release(record);
  closed_ = true;
}

void AgentPipe::WriterEnded() {
  ReentrantMutexGuard guard(stateLock_);
  writerRunning_ = false;
  CloseWriteDescriptor();
}

bool AgentPipe::IsClosed() {
  ReentrantMutexGuard guard(stateLock_);
  return closed_;
}

void AgentPipe::ReadMessage(AgentMessage& message) {
  unsigned char prefix[4];
  ReadExactly(readDescriptor_, prefix, sizeof prefix);
  std::uint32_t length = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                         (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
  if (length > kMaxAgentMessageLength) throw UnixPipeReadMessageError();
  std::vector<unsigned char> buffer(length);
  if (length != 0) ReadExactly(readDescriptor_, buffer.data(), length);
  message.tag = 0;
  message.text = AgentMessageText(UText(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

void AgentPipe::WriteMessage(UText bytes) {
  std::size_t length = bytes.Length();
  unsigned char prefix[4] = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                             static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  int descriptor;
  {
    ReentrantMutexGuard guard(stateLock_);
    descriptor = writeDescriptor_;
  }
  if (descriptor == 0) throw UnixPipeWriteMessageError();
  WriteExactly(descriptor, prefix, sizeof prefix);
  WriteExactly(descriptor, reinterpret_cast<const unsigned char*>(bytes.begin), length);
}

void AgentPipe::ReaderLoop() {
  for (;;) {
    if (IsClosed() || reader_.load() == nullptr) {
      Close();
      return;
    }
    try {
      AgentMessage message;
      ReadMessage(message);
      incoming_.Enqueue(message);
    } catch (...) {
      Close();
      return;
    }
  }
}

void AgentPipe::WriterLoop() {
  for (;;) {
    if (IsClosed() || writer_.load() == nullptr) {
      Close();
      return;
    }
    AgentMessageList taken;
    outgoing_.SwapPending(taken);
    while (!taken.empty()) {
      AgentMessage message = std::move(taken.front());
      taken.pop_front();
      // An empty message asks for the end of the connection; the rest stays unsent.
      if (message.text.IsEmpty()) {
        Close();
        return;
      }
      try {
        WriteMessage(message.text.AsUText());
      } catch (...) {
        Close();
        return;
      }
    }
    SleepMilliseconds(kWriterRestMilliseconds);
  }
}

void AgentPipe::RunReader(void* holder) {
  auto* pipe = static_cast<AgentPipe*>(holder);
  try {
    pipe->ReaderLoop();
  } catch (...) {
  }
  ReleaseAgentPipe(pipe);
}

void AgentPipe::RunWriter(void* holder) {
  auto* pipe = static_cast<AgentPipe*>(holder);
  try {
    pipe->WriterLoop();
  } catch (...) {
  }
  pipe->WriterEnded();
  ReleaseAgentPipe(pipe);
}
