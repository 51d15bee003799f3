#include "uichannel/transport/io_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "agent/core/control_manager.h"
#include "platform/threads/thread.h"
#include "uichannel/messages/ui_session_calls.h"
#include "xml/xml_document_parser.h"
#include "xml/xml_element.h"

namespace {

std::atomic<LocalMicrosecondsClock> channelClock{&LocalMicrosecondsNow};
std::int64_t Now() { return channelClock.load()(); }

constexpr std::int64_t kReportInterval = 3'600'000'000;
constexpr char kAppStateName[] = "ChildUIAppState";

int MakeSignal() {
  const int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (descriptor < 0) throw UnixPlatform::EventError(errno);
  return descriptor;
}

void Raise(int descriptor) {
  const std::uint64_t one = 1;
  while (::write(descriptor, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Lower(int descriptor) {
  std::uint64_t count = 0;
  while (::read(descriptor, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// Each I/O thread owns one reference, given back here; the last one frees the channel.
struct IOThreadHolder {
  IOChannel* channel;
  bool reader;
};

void RunIOThread(void* argument) {
  IOThreadHolder* holder = static_cast<IOThreadHolder*>(argument);
  IOChannel* channel = holder->channel;
  try {
    if (holder->reader)
      channel->ReaderLoop();
    else
      channel->WriterLoop();
  } catch (...) {
    // The loops close the channel on every failure; nothing is left to report.
  }
  delete holder;
  if (channel->Release() == 0) delete channel;
}

}  // namespace

void SetIOChannelClock(LocalMicrosecondsClock clock) { channelClock.store(clock ? clock : &LocalMicrosecondsNow); }

IOChannel::IOChannel(std::uint32_t tag, TaggedTextQueue* incoming, UText userName, std::uint32_t appState)
    : appState_(appState), tag_(tag), incoming_(incoming) {
  userName_ = userName;
  closedSignal_ = MakeSignal();
  try {
    postedSignal_ = MakeSignal();
  } catch (...) {
    ::close(closedSignal_);
    throw;
  }
}

IOChannel::~IOChannel() {
  CloseDescriptors();
  ::close(closedSignal_);
  ::close(postedSignal_);
}

std::int32_t IOChannel::AddRef() {
  ReentrantMutexGuard guard(countLock_);
  return ++refCount_;
}

std::int32_t IOChannel::Release() {
  ReentrantMutexGuard guard(countLock_);
  if (refCount_ > 0) --refCount_;
  return refCount_;
}

std::int32_t IOChannel::RefCount() {
  ReentrantMutexGuard guard(countLock_);
  return refCount_;
}

void IOChannel::ResetForLaunch() {
  ReentrantMutexGuard guard(stateLock_);
  state_.store(kLaunched);
  if (closed_) Lower(closedSignal_);
  closed_ = false;
  launchRefused.store(false);
  sessionKind.store(0);
  started_ = false;
  clientProcessId.store(0);
  clientVisible.store(0);
  handlerValue.store(0);
}

void IOChannel::Reopen() {
  ReentrantMutexGuard guard(stateLock_);
  if (closed_) Lower(closedSignal_);
  closed_ = false;
}

void IOChannel::MarkClosedBeforeStart() {
  ReentrantMutexGuard guard(stateLock_);
  closedBeforeStart_ = true;
}

bool IOChannel::ClosedBeforeStart() {
  ReentrantMutexGuard guard(stateLock_);
  return closedBeforeStart_;
}

bool IOChannel::IsClosed() {
  ReentrantMutexGuard guard(stateLock_);
  return closed_;
}

bool IOChannel::Started() {
  ReentrantMutexGuard guard(stateLock_);
  return started_;
}

std::int64_t IOChannel::ClosedTime() {
  ReentrantMutexGuard guard(stateLock_);
  return closedAt_;
}

IOChannelStatus IOChannel::LastStatus() {
  ReentrantMutexGuard guard(stateLock_);
  return lastStatus_;
}

std::uint32_t IOChannel::AppState() {
  ReentrantMutexGuard guard(stateLock_);
  return appState_;
}

bool IOChannel::TakeAppStateChanged() {
  ReentrantMutexGuard guard(stateLock_);
  const bool changed = appStateChanged_;
  appStateChanged_ = false;
  return changed;
}

IOChannelStatus IOChannel::MakeStatus(std::uint32_t code, std::int32_t systemError) {
  return {code, systemError, attempts.load(), preStartFailure.load()};
}

IOChannelStatus IOChannel::StartIO(int readDescriptor, int writeDescriptor) {
  {
    ReentrantMutexGuard guard(stateLock_);
    // The threads of the last launch must be gone first, or they would run on the new pipes.
    if (ioThreads_ != 0) return MakeStatus(IOChannelCode::kWriterThreadFailed, EBUSY);
    readDescriptor_.store(readDescriptor);
    writeDescriptor_.store(writeDescriptor);
    // A full pipe must not hold the writer past a close.
    const int flags = ::fcntl(writeDescriptor, F_GETFL);
    if (flags >= 0) ::fcntl(writeDescriptor, F_SETFL, flags | O_NONBLOCK);
    writerRunning_.store(true);
    readerRunning_.store(true);
    ioThreads_ = 2;
  }
  for (bool reader : {false, true}) {
    AddRef();
    if (!Thread::Spawn(&RunIOThread, new IOThreadHolder{this, reader})) {
      Release();
      const IOChannelStatus status = MakeStatus(reader ? IOChannelCode::kReaderThreadFailed
                                                       : IOChannelCode::kWriterThreadFailed, 0);
      (reader ? readerRunning_ : writerRunning_).store(false);
      LeaveIO();
      if (!reader) LeaveIO();  // the reader was never started either
      Close(status);
      return status;
    }
  }
  ReentrantMutexGuard guard(stateLock_);
  started_ = true;
  return MakeStatus(IOChannelCode::kLaunched, 0);
}

void IOChannel::Close(std::uint32_t code, std::int32_t systemError) { Close(MakeStatus(code, systemError)); }

void IOChannel::Close(const IOChannelStatus& status) {
  ReentrantMutexGuard guard(stateLock_);
  if (closed_) return;
  // The pipes stay open while an I/O thread may be inside a call on them (so that their
  // numbers cannot be reused under it); the signal ends those calls and the last thread out
  // closes them.
  Raise(closedSignal_);
  if (ioThreads_ == 0) CloseDescriptors();
  readerRunning_.store(false);
  writerRunning_.store(false);
  closed_ = true;
  closedBeforeStart_ = !started_;
  lastStatus_ = status;
  started_ = false;
  closedAt_ = Now();
  state_.store(kLaunched);
}

void IOChannel::LeaveIO() {
  ReentrantMutexGuard guard(stateLock_);
  if (ioThreads_ > 0) --ioThreads_;
  if (ioThreads_ == 0 && closed_) CloseDescriptors();
}

void IOChannel::CloseDescriptors() {
  for (std::atomic<int>* descriptor : {&writeDescriptor_, &readDescriptor_}) {
    const int open = descriptor->exchange(0);
    if (open != 0) ::close(open);
  }
}

bool IOChannel::ShouldReportStatus() {
  ReentrantMutexGuard guard(stateLock_);
  if (!closed_) return true;
  if (!preStartFailure.load()) return false;
  const std::int64_t now = Now();
  if (now - lastStatusReport_ > kReportInterval || now < lastStatusReport_) {
    lastStatusReport_ = now;
    return true;
  }
  return false;
}

bool IOChannel::WaitFor(int descriptor, short events, int timeoutMilliseconds) {
  pollfd watched[2] = {{descriptor, events, 0}, {closedSignal_, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(watched, descriptor > 0 ? 2 : 1, timeoutMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (watched[1].revents & POLLIN) return false;
    return true;
  }
}

void IOChannel::ReadExactly(char* buffer, std::size_t length, std::uint32_t code) {
  std::size_t done = 0;
  while (done < length) {
    const int descriptor = readDescriptor_.load();
    if (descriptor == 0 || !WaitFor(descriptor, POLLIN, -1)) throw IOChannelError(MakeStatus(code, 0));
    const ssize_t got = ::read(descriptor, buffer + done, length - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    throw IOChannelError(MakeStatus(code, got < 0 ? errno : 0));
  }
}

TaggedText IOChannel::ReadMessage() {
  unsigned char field[4];
  ReadExactly(reinterpret_cast<char*>(field), sizeof field, IOChannelCode::kLengthReadFailed);
  const std::uint32_t length = (std::uint32_t{field[0]} << 24) | (std::uint32_t{field[1]} << 16) |
                               (std::uint32_t{field[2]} << 8) | std::uint32_t{field[3]};
  if (length > kMaxUIFrameLength) throw IOChannelError(MakeStatus(IOChannelCode::kFrameTooLong, 0));
  std::string bytes(length, '\0');
  ReadExactly(bytes.data(), length, IOChannelCode::kTextReadFailed);
  TaggedText message;
  message.tag = tag_;
  message.text = UText(bytes);
  return message;
}

// Short writes and interrupted ones (a SIGCHLD for any child of the agent) go on until the
// bytes are out; only a real failure, or a close, ends the frame.
void IOChannel::WriteAll(const char* bytes, std::size_t length, std::uint32_t code) {
  std::size_t done = 0;
  while (done < length) {
    const int descriptor = writeDescriptor_.load();
    if (descriptor == 0 || !WaitFor(descriptor, POLLOUT, -1)) throw IOChannelError(MakeStatus(code, EPIPE));
    const ssize_t put = ::write(descriptor, bytes + done, length - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    throw IOChannelError(MakeStatus(code, put < 0 ? errno : 0));
  }
}

void IOChannel::WriteMessage(const TaggedText& message) {
  const std::size_t length = message.text.AsUText().Length();
  if (length == 0) return;
  // The client closes its end on a longer frame; one such message must not end every start.
  if (length > kMaxUIFrameLength) {
    const std::string line = "UI message of " + std::to_string(length) + " bytes not sent: longer than " +
                             std::to_string(kMaxUIFrameLength) + " bytes";
    // The writer is no main thread: the line goes to the agent's log through the main queue.
    UIDataHolder entry = std::make_unique<UILogData>(UText(line), false);
    TheUIMessageQueue().Push(entry);
    return;
  }
  const unsigned char field[4] = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                                  static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  WriteAll(reinterpret_cast<const char*>(field), sizeof field, IOChannelCode::kLengthWriteFailed);
  WriteAll(message.text.AsUText().begin, length, IOChannelCode::kTextWriteFailed);
}

bool IOChannel::HandleAppState(const TaggedText& message) {
  if (message.text.AsUText().View().find(kAppStateName) == std::string_view::npos) return false;
  const std::unique_ptr<XMLElement> root = ParseXMLDocument(message.text.AsUText());
  if (!root->HasChildren() || root->Children().front().Name().View() != kAppStateName) return false;
  bool failed = false;
  for (const XMLElement& child : root->Children().front().Children())
    if (child.Name().View() == "failed") failed = child.BoolValue();
  ReentrantMutexGuard guard(stateLock_);
  const std::uint32_t state = failed ? 2 : 3;
  appStateChanged_ = state != appState_;
  appState_ = state;
  return true;
}

void IOChannel::ReaderLoop() {
  while (!IsClosed() && readerRunning_.load() && !StopRequestedCallback()) {
    try {
      TaggedText message = ReadMessage();
      if (!HandleAppState(message)) incoming_->Append(message);
    } catch (const IOChannelError& error) {
      Close(error.Status());
    } catch (...) {
      Close(IOChannelCode::kReadException);
    }
  }
  LeaveIO();
}

void IOChannel::WaitIdle() {
  const bool saving = UISessionCalls::PowerSaveLevel() != UIPowerSaveLevel::Normal;
  if (WaitFor(postedSignal_, POLLIN, saving ? 1000 : 100)) Lower(postedSignal_);
}

void IOChannel::WriterLoop() {
  // A client gone away is a failed write here, not a signal for the whole agent.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  while (!IsClosed() && writerRunning_.load() && !StopRequestedCallback()) {
    try {
      TaggedTextList taken;
      outgoing_.TakeAll(taken);
      std::size_t batch = 0;
      for (const TaggedText& message : taken) batch += message.text.AsUText().Length();
      for (; !taken.empty(); taken.pop_front()) {
        const TaggedText& message = taken.front();
        if (message.text.AsUText().Length() == 0) {
          Close(IOChannelCode::kCloseRequested);
          break;
        }
        try {
          WriteMessage(message);
        } catch (const IOChannelError& error) {
          Close(error.Status());
          break;
        } catch (...) {
          Close(IOChannelCode::kWriteException);
          break;
        }
      }
      pendingBytes_.fetch_sub(batch);
      if (!IsClosed()) WaitIdle();
    } catch (...) {
      Close(IOChannelCode::kWriterPassException);
    }
  }
  LeaveIO();
}

void IOChannel::Post(UText text) {
  const std::size_t size = text.Length();
  if (size != 0 && pendingBytes_.fetch_add(size) + size > kMostPendingUIBytes) {
    pendingBytes_.fetch_sub(size);
    Close(IOChannelCode::kTextWriteFailed, ENOBUFS);
    return;
  }
  TaggedText message;
  message.tag = tag_;
  message.text = text;
  outgoing_.Append(message);
  Raise(postedSignal_);
}
