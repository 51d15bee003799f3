// WatchdogThread: the thread that runs beside each HTTP transfer. It watches the transfer's
// socket and a progress counter, closes the socket when nothing has moved for its inactivity
// time-out plus 30 s, or when the peer has only trickled bytes for 30 s (TrickleCheck), and
// raises the process-wide stall flag when the socket then stays closed (its transfer not
// coming back) for 10 more minutes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/net/socket.h"
#include "platform/threads/thread.h"

// Set by a watchdog whose transfer stayed dead; never cleared. The download manager asks the
// agent to stop when it finds it set.
std::atomic<bool>& DownloadTransferStalled();

// Counted in ticks of 100 ms, in 64 bits (a time-out near the 32-bit limit does not wrap).
struct WatchdogTicks {
  std::uint64_t idle;  // without progress, then the socket is closed
  std::uint64_t dead;  // closed, then the stall flag is raised
};

// A peer that sends a byte now and then keeps any inactivity limit at bay. Once a transfer has
// moved bytes at less than the lowest sustained rate for 30 s (ticks of 100 ms whose rate over
// the last 5 s is above 0 and below the floor), it counts as timed out. Ticks in which nothing
// moved are the inactivity limit's business and change nothing here; a tick at or above the
// floor starts the count again.
class TrickleCheck {
 public:
  static constexpr std::uint64_t kLowestBytesPerSecond = 256;
  static constexpr std::size_t kSpanTicks = 50;     // the rate is taken over 5 s
  static constexpr std::uint64_t kLimitTicks = 300;  // 30 s

  // A transfer that asks its peer to keep to `requestedBytesPerSecond` (the throttle headers; 0
  // when it asks nothing) is held to half of that at most; a floor of 0 checks nothing.
  explicit TrickleCheck(std::uint64_t requestedBytesPerSecond = 0);
  // One tick with the transfer's running count of bytes moved; true from the tick at which the
  // transfer has trickled for the whole limit.
  bool Tick(std::uint64_t bytes);

 private:
  std::uint64_t floorPerSpan_;
  std::array<std::uint64_t, kSpanTicks> history_{};  // the count at each of the last ticks
  std::size_t next_ = 0;
  std::uint64_t slowTicks_ = 0;
};

class WatchdogThread : public Threadable {
 public:
  using SleepFunction = std::function<void(unsigned milliseconds)>;

  static WatchdogTicks TicksFor(std::int64_t timeoutMicroseconds);

  // `socket` must outlive the thread; `sleep` and `stalled` are for tests.
  explicit WatchdogThread(Socket& socket, SleepFunction sleep = nullptr, std::atomic<bool>* stalled = nullptr);

  void Run() override;
  // Asks the thread to end and returns once it has (checked every 50 ms).
  void Stop();
  // Asks without waiting: Run returns before its next sleep.
  void RequestStop() { stopRequested_ = true; }
  // Called by the engine after every successful send and receive, with the bytes it moved.
  void RecordProgress(std::size_t bytes = 0) {
    progress_.fetch_add(1, std::memory_order_relaxed);
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
  }
  // The rate the transfer asked its peer to keep to (see TrickleCheck); set before Run.
  void SetRequestedRate(std::uint64_t bytesPerSecond) { requestedRate_ = bytesPerSecond; }
  bool Fired() const { return fired_.load(); }

 private:
  Socket* socket_;
  SleepFunction sleep_;
  std::atomic<bool>* stalled_;
  std::atomic<std::uint32_t> progress_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::uint64_t requestedRate_ = 0;
  std::atomic<bool> fired_{false};
  std::atomic<bool> stopRequested_{false};
};
