// WatchdogThread: the thread that runs beside each HTTP transfer. It watches the transfer's
// socket and a progress counter, closes the socket when nothing has moved for its inactivity
// time-out plus 30 s, and raises the process-wide stall flag when the socket then stays
// closed (its transfer not coming back) for 10 more minutes.
#pragma once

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
  // Called by the engine after every successful send and receive.
  void RecordProgress() { progress_.fetch_add(1, std::memory_order_relaxed); }
  bool Fired() const { return fired_.load(); }

 private:
  Socket* socket_;
  SleepFunction sleep_;
  std::atomic<bool>* stalled_;
  std::atomic<std::uint32_t> progress_{0};
  std::atomic<bool> fired_{false};
  std::atomic<bool> stopRequested_{false};
};
