// IOChannel: the agent's link to one UI client process, two pipes (into the client's standard
// input, out of its standard output) carrying frames of a 4-byte big-endian length and that
// many bytes of XML. A reader thread hands every frame to the session's shared incoming queue
// (but consumes the client's "ChildUIAppState" itself); a writer thread sends what the session
// posts to the channel's outgoing queue. Any I/O failure closes the channel with a numbered
// status. The channel is reference counted: the session and each I/O thread hold one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/threads/reentrant_mutex.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/transport/client_to_ui.h"
#include "uichannel/transport/tagged_text_queue.h"

// The launch outcomes and close reasons.
namespace IOChannelCode {
inline constexpr std::uint32_t kLaunched = 0;
inline constexpr std::uint32_t kEmptyUserName = 1;
inline constexpr std::uint32_t kUnknownUser = 3;
inline constexpr std::uint32_t kWriterThreadFailed = 13;
inline constexpr std::uint32_t kReaderThreadFailed = 14;
inline constexpr std::uint32_t kFirstPipeFailed = 15;
inline constexpr std::uint32_t kSecondPipeFailed = 16;
inline constexpr std::uint32_t kForkFailed = 17;
inline constexpr std::uint32_t kInputPipeCloseFailed = 18;
inline constexpr std::uint32_t kOutputPipeCloseFailed = 19;
inline constexpr std::uint32_t kLaunchDisabled = 21;
inline constexpr std::uint32_t kCloseRequested = 24;
inline constexpr std::uint32_t kWriteException = 25;
inline constexpr std::uint32_t kWriterPassException = 26;
inline constexpr std::uint32_t kReadException = 27;
inline constexpr std::uint32_t kLengthReadFailed = 30;
inline constexpr std::uint32_t kFrameTooLong = 31;
inline constexpr std::uint32_t kTextReadFailed = 32;
inline constexpr std::uint32_t kLengthWriteFailed = 34;
inline constexpr std::uint32_t kTextWriteFailed = 35;
inline constexpr std::uint32_t kClientVersionMismatch = 37;
inline constexpr std::uint32_t kNoUserInterface = 38;
}  // namespace IOChannelCode

struct IOChannelStatus {
  std::uint32_t code = 0;
  std::int32_t systemError = 0;
  std::uint32_t attempts = 0;
  bool preStartFailure = false;

  bool IsFinalAttempt() const { return attempts >= 2; }
};

class IOChannelError : public DebuggableException {
 public:
  explicit IOChannelError(const IOChannelStatus& status) : status_(status) {}
  const IOChannelStatus& Status() const { return status_; }

 private:
  IOChannelStatus status_;
};

// The largest frame either side accepts.
inline constexpr std::uint32_t kMaxUIFrameLength = 2'097'152;
// The most a channel holds for its client, queued or being written: a client that stops
// reading has its channel closed (code 35, ENOBUFS) rather than the agent keep all it is sent.
inline constexpr std::size_t kMostPendingUIBytes = 64u << 20;

class IOChannel {
 public:
  enum State : std::uint32_t { kLaunched = 0, kAnnounced = 1, kReady = 2 };

  IOChannel(std::uint32_t tag, TaggedTextQueue* incoming, UText userName, std::uint32_t appState);
  ~IOChannel();
  IOChannel(const IOChannel&) = delete;
  IOChannel& operator=(const IOChannel&) = delete;

  std::int32_t AddRef();
  // The new count, never below 0; the caller deletes the channel at 0.
  std::int32_t Release();
  std::int32_t RefCount();

  void ResetForLaunch();
  void Reopen();
  void MarkReady() { state_.store(kReady); }
  void MarkAnnounced() { state_.store(kAnnounced); }
  std::uint32_t GetState() const { return state_.load(); }
  void MarkClosedBeforeStart();
  bool ClosedBeforeStart();
  bool IsClosed();
  // Its I/O threads were started since the last close.
  bool Started();
  std::int64_t ClosedTime();
  IOChannelStatus LastStatus();
  std::uint32_t AppState();
  bool TakeAppStateChanged();

  // Attaches the agent's ends of the two pipes and starts both I/O threads, each with a
  // reference of its own; code 13 or 14 when a thread could not be started (13 with EBUSY
  // while the threads of the last launch are still leaving).
  IOChannelStatus StartIO(int readDescriptor, int writeDescriptor);
  // Starts the client program for `userName` in that user's X session, on two new pipes, and
  // then both I/O threads (io_channel_launch.cpp). Launch mode 2 refuses (code 21). Failures
  // are codes, never exceptions; a child that cannot execute the program says so on its pipe,
  // which the reader takes for an overlong frame (code 31).
  IOChannelStatus Launch(UText userName, const FileLocation& program, UText argument, std::uint32_t launchMode);

  // One message for this channel's client, whatever the channel's state.
  void SendActionRequest(const ClientToUI::ActionRequestRecord& record);
  void SendActionProgress(const ClientToUI::ActionStateRecord& record);
  void SendDownloadProgress(const ClientToUI::DownloadProgressRecord& record);
  void SendActionScript(const ClientToUI::ActionScriptRecord& record);
  void SendProgressNotification(const ClientToUI::ProgressRecord& record);
  void SendActionHistoryInfo(const ClientToUI::ActionHistoryRecord& record);
  void SendOfferAvailable(const ClientToUI::OfferRecord& record);
  void SendOfferDescription(std::uint64_t offerId, const SupportFile& page);
  void SendInitializationInfo(const InitializationInfo& info);
  void SendQuietModeStart(const ClientToUI::QuietModeWindow& window);

  // The first close wins until Reopen; ends blocked I/O and never throws.
  void Close(const IOChannelStatus& status);
  void Close(std::uint32_t code, std::int32_t systemError = 0);
  // Whether the session announces this channel's launch outcome: open, or a pre-start failure
  // not reported within the last hour (or since the clock went back).
  bool ShouldReportStatus();

  // One frame each; IOChannelError on failure.
  void WriteMessage(const TaggedText& message);
  TaggedText ReadMessage();
  // True when the message was the client's application state, now taken in.
  bool HandleAppState(const TaggedText& message);

  void ReaderLoop();
  void WriterLoop();

  // The session's side: a message for the client, or the empty one that asks for a close. A
  // message that would take the channel past kMostPendingUIBytes closes it instead.
  void Post(UText text);
  void RequestClose() { Post(UText()); }
  TaggedTextQueue& Outgoing() { return outgoing_; }

  std::uint32_t Tag() const { return tag_; }
  UText UserName() const { return userName_.AsUText(); }
  IOChannelStatus MakeStatus(std::uint32_t code, std::int32_t systemError);

  // Fields the session, the launch and the message handlers keep.
  std::atomic<bool> launchRefused{false};
  std::atomic<std::uint8_t> sessionKind{0};
  std::atomic<bool> preStartFailure{false};
  std::atomic<std::uint64_t> clientProcessId{0};
  std::atomic<std::uint32_t> clientId{0};
  std::atomic<std::uint32_t> attempts{0};
  std::atomic<std::uint8_t> clientVisible{0};
  std::atomic<std::uint64_t> handlerValue{0};

 private:
  // Waits until `descriptor` is ready for `events` or the channel is closed (false).
  bool WaitFor(int descriptor, short events, int timeoutMilliseconds);
  void ReadExactly(char* buffer, std::size_t length, std::uint32_t code);
  void WriteAll(const char* bytes, std::size_t length, std::uint32_t code);
  void WaitIdle();
  // An I/O thread leaves; the last one out closes the pipes of a closed channel.
  void LeaveIO();
  void CloseDescriptors();

  std::atomic<std::uint32_t> state_{kLaunched};
  bool closed_ = false;
  bool started_ = false;
  bool closedBeforeStart_ = false;
  std::uint32_t appState_;
  bool appStateChanged_ = false;
  const std::uint32_t tag_;
  std::int64_t closedAt_ = 0;
  std::int64_t lastStatusReport_ = 0;
  std::atomic<bool> readerRunning_{false}, writerRunning_{false};
  int ioThreads_ = 0;
  std::atomic<int> readDescriptor_{0}, writeDescriptor_{0};
  // Readable while the channel is closed: ends every wait of the I/O threads.
  int closedSignal_ = -1;
  // Readable when a message was posted: ends the writer's idle wait early.
  int postedSignal_ = -1;
  TaggedTextQueue* incoming_;
  TaggedTextQueue outgoing_;
  // Bytes of the messages in `outgoing_` and of the batch the writer has taken from it.
  std::atomic<std::size_t> pendingBytes_{0};
  UIText userName_;
  IOChannelStatus lastStatus_;
  ReentrantMutex stateLock_;
  std::int32_t refCount_ = 0;
  ReentrantMutex countLock_;
};

// The clock the channel's close times and report gate read (local wall-clock microseconds);
// null puts the real one back.
void SetIOChannelClock(LocalMicrosecondsClock clock);
