// The watchdog's tick loop. One tick counter serves both checks: after the socket is closed,
// counting goes on from where the inactivity count stood.
#include "http/client/transfer_watchdog.h"

#include "platform/threads/sleep.h"

std::atomic<bool>& DownloadTransferStalled() {
  static std::atomic<bool> stalled{false};
  return stalled;
}

WatchdogTicks WatchdogThread::TicksFor(std::int64_t timeoutMicroseconds) {
  const std::int64_t seconds = timeoutMicroseconds / 1000000;
  const auto idle = static_cast<std::uint64_t>(seconds * 1000 + 30000) / 100;
  return {idle, idle + 6000};
}

WatchdogThread::WatchdogThread(Socket& socket, SleepFunction sleep, std::atomic<bool>* stalled)
    : socket_(&socket),
      sleep_(sleep ? std::move(sleep) : SleepFunction([](unsigned milliseconds) { SleepMilliseconds(milliseconds); })),
      stalled_(stalled ? stalled : &DownloadTransferStalled()) {}

void WatchdogThread::Run() {
  try {
    const std::int64_t timeout = socket_->Timeout();
    const WatchdogTicks limits = TicksFor(timeout);
    std::uint32_t last = 0;
    std::uint64_t ticks = 0;
    while (!stopRequested_.load()) {
      sleep_(100);
      if (socket_->Descriptor() == -1) {
        if (++ticks >= limits.dead) {
          stalled_->store(true);
          return;
        }
        continue;
      }
      if (timeout <= 0) continue;
      const std::uint32_t progress = progress_.load(std::memory_order_relaxed);
      if (progress != last) {
        last = progress;
        ticks = 0;
        continue;
      }
      if (++ticks == limits.idle) {
        fired_ = true;
        socket_->Close(true);
        // The socket is closed now: this tick counts as a closed one too.
        if (++ticks >= limits.dead) {
          stalled_->store(true);
          return;
        }
      }
    }
  } catch (...) {
    // A watchdog never takes its transfer down with it.
  }
}

void WatchdogThread::Stop() {
  RequestStop();
  while (!IsFinished()) SleepMilliseconds(50);
}
