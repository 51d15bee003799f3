// The watchdog's tick loop and the trickle check it shares with the request paths' runner. One
// tick counter serves the inactivity and stall checks: after the socket is closed, counting
// goes on from where the inactivity count stood.
#include "http/client/transfer_watchdog.h"

#include "platform/threads/sleep.h"

std::atomic<bool>& DownloadTransferStalled() {
  static std::atomic<bool> stalled{false};
  return stalled;
}

TrickleCheck::TrickleCheck(std::uint64_t requestedBytesPerSecond) {
  std::uint64_t floor = kLowestBytesPerSecond;
  if (requestedBytesPerSecond != 0 && requestedBytesPerSecond / 2 < floor) floor = requestedBytesPerSecond / 2;
  floorPerSpan_ = floor * kSpanTicks / 10;
}

bool TrickleCheck::Tick(std::uint64_t bytes) {
  const std::uint64_t moved = bytes - history_[next_];
  history_[next_] = bytes;
  next_ = (next_ + 1) % kSpanTicks;
  if (floorPerSpan_ == 0 || moved == 0) return slowTicks_ >= kLimitTicks;
  slowTicks_ = moved < floorPerSpan_ ? slowTicks_ + 1 : 0;
  return slowTicks_ >= kLimitTicks;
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
    TrickleCheck trickle(requestedRate_);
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
      if (trickle.Tick(bytes_.load(std::memory_order_relaxed))) {
        fired_ = true;
        socket_->Close(true);
        continue;
      }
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
