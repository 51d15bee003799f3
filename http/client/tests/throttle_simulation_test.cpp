// A throttled sender over a simulated link: a socket buffer drained at the link's bandwidth,
// a one-way delay each way, and a receiver that answers every packet with an arrival record
// (written by the settings' ArrivalTimeWriter) that reaches the sender's maker one delay later.
// The rate delivered after the start settles near what the throttle was asked for, on short
// paths and on paths whose round trip is long against the time a block takes on the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <queue>
#include <string>
#include <vector>

#include "http/client/arrival_time_maker.h"
#include "settings/transfer_connection.h"

namespace {

struct Link {
  double bandwidth;       // bytes per microsecond
  std::int64_t delay;     // one way, microseconds
  // 0: the receiver reads each packet as it comes; otherwise it wakes this often (µs) and
  // reads what has come since in one go, as a busy receiver does.
  std::int64_t readEvery = 0;
};

// Collects what the receiver's writer sends back, to be delivered one delay later.
struct BackChannel : DataReceiver {
  std::string pending;
  void Receive(UText bytes) override { pending.append(bytes.begin, bytes.Length()); }
};

class SimulatedTransfer {
 public:
  static constexpr std::size_t PacketBytes = 1448;
  static constexpr std::size_t SocketBuffer = 262144;

  SimulatedTransfer(Link link) : link_(link), maker_([this] { return now_; }) {}

  ArrivalTimeMaker& Maker() { return maker_; }

  // Runs for `duration` µs and returns the delivered rate (bytes per second) after `settle` µs.
  double Run(std::int64_t duration, std::int64_t settle) {
    TimeDebtDataThrottle& throttle = maker_.Throttle();
    throttle.Begin();
    maker_.Begin();
    writer_.SetTarget(back_);
    writer_.Begin();
    Schedule(link_.delay, Event::Report, back_.pending);
    back_.pending.clear();
    Schedule(0, Event::Wake, "");

    std::uint64_t measured = 0;
    while (!events_.empty() && events_.top().time <= duration) {
      const Event event = events_.top();
      events_.pop();
      now_ = event.time;
      if (event.kind == Event::Report) {
        maker_.Receive(UText(event.bytes));
        continue;
      }
      if (event.kind == Event::Arrival) {
        if (now_ >= settle) measured += event.count;
        if (link_.readEvery != 0) {
          if (unread_ == 0) Schedule(now_ + link_.readEvery, Event::Read, "");
          unread_ += event.count;
          continue;
        }
        Read(event.count);
        continue;
      }
      if (event.kind == Event::Read) {
        Read(unread_);
        unread_ = 0;
        continue;
      }
      // The sender: when its time has come, offer the allowance to the socket buffer.
      if (now_ < throttle.NextSendTime()) {
        Schedule(throttle.NextSendTime(), Event::Wake, "");
        continue;
      }
      const std::uint32_t offered = throttle.Allowance();
      const std::uint64_t room = SocketBuffer - Queued();
      const auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(offered, room));
      if (taken == 0) {
        Schedule(departures_.front().first, Event::Wake, "");
        continue;
      }
      Transmit(taken);
      throttle.Sent(now_, taken, offered);
      Schedule(std::max(throttle.NextSendTime(), now_ + 1), Event::Wake, "");
    }
    return static_cast<double>(measured) * 1e6 / static_cast<double>(duration - settle);
  }

 private:
  struct Event {
    enum Kind { Wake, Arrival, Read, Report } kind;
    std::int64_t time;
    std::uint64_t count;
    std::string bytes;
    std::uint64_t order;
    bool operator<(const Event& other) const {
      return time != other.time ? time > other.time : order > other.order;
    }
  };

  void Schedule(std::int64_t time, Event::Kind kind, const std::string& bytes, std::uint64_t count = 0) {
    events_.push({kind, time, count, bytes, order_++});
  }

  // The receiver takes `count` bytes now and answers them.
  void Read(std::uint64_t count) {
    writer_.Arrival(received_, count, now_ + remoteClockOffset_);
    received_ += count;
    Schedule(now_ + link_.delay, Event::Report, back_.pending);
    back_.pending.clear();
  }

  // Bytes in the socket buffer: those that have not left for the link yet.
  std::uint64_t Queued() {
    while (!departures_.empty() && departures_.front().first <= now_) {
      queued_ -= departures_.front().second;
      departures_.pop_front();
    }
    return queued_;
  }

  void Transmit(std::uint32_t bytes) {
    queued_ += bytes;
    for (std::uint32_t left = bytes; left > 0;) {
      const std::uint32_t packet = std::min<std::uint32_t>(left, PacketBytes);
      left -= packet;
      linkFree_ = std::max(linkFree_, now_) + static_cast<std::int64_t>(packet / link_.bandwidth);
      departures_.push_back({linkFree_, packet});
      Schedule(linkFree_ + link_.delay, Event::Arrival, "", packet);
    }
  }

  Link link_;
  std::int64_t now_ = 0;
  ArrivalTimeMaker maker_;
  ArrivalTimeWriter writer_;
  BackChannel back_;
  std::priority_queue<Event> events_;
  std::uint64_t order_ = 0;
  std::deque<std::pair<std::int64_t, std::uint32_t>> departures_;
  std::uint64_t queued_ = 0;
  std::int64_t linkFree_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t unread_ = 0;
  // The receiver's clock runs from another origin, near its 32-bit wrap.
  const std::int64_t remoteClockOffset_ = 4294000000;
};

TEST(ThrottleSimulation, SettlesNearTheRequestedRate) {
  struct Case {
    const char* what;
    Link link;
    double maximumBytesPerSecond;  // 0: none
    double percentage;             // 0: fixed throttling at the maximum
    double expected;               // bytes per second
  } cases[] = {
      {"fixed 100 KB/s on 1 MB/s", {1.0, 20000}, 100000, 0, 100000},
      {"fixed 300 KB/s on 1 MB/s", {1.0, 5000}, 300000, 0, 300000},
      {"dynamic 100% capped at 200 KB/s", {1.0, 20000}, 200000, 100, 200000},
      {"dynamic 50% of 1 MB/s", {1.0, 1000}, 0, 50, 500000},
      {"dynamic 50% of 1 MB/s, 200 us away", {1.0, 200}, 0, 50, 500000},
      {"dynamic 80% of 1 MB/s", {1.0, 2000}, 0, 80, 800000},
      {"dynamic 100% of 1 MB/s", {1.0, 1000}, 0, 100, 1000000},
      {"dynamic 25% of 4 MB/s", {4.0, 500}, 0, 25, 1000000},
      {"dynamic 50% of 100 KB/s", {0.1, 1000}, 0, 50, 50000},
      {"dynamic 100% of 100 KB/s", {0.1, 1000}, 0, 100, 100000},
      // A round trip far longer than a small block takes on the link.
      {"dynamic 50% of 1 MB/s, 20 ms each way", {1.0, 20000}, 0, 50, 500000},
      {"dynamic 50% of 8 MB/s, 20 ms each way", {8.0, 20000}, 0, 50, 4000000},
      {"dynamic 80% of 4 MB/s, 50 ms each way", {4.0, 50000}, 0, 80, 3200000},
      {"dynamic 50% capped at 1 MB/s, 20 ms each way", {8.0, 20000}, 1000000, 50, 1000000},
      {"fixed 2 MB/s on 8 MB/s, 20 ms each way", {8.0, 20000}, 2000000, 0, 2000000},
      {"dynamic 50% of 8 MB/s, 20 ms each way, reads every 2 ms", {8.0, 20000, 2000}, 0, 50, 4000000},
      {"dynamic 50% of 1 MB/s, 20 ms each way, reads every 5 ms", {1.0, 20000, 5000}, 0, 50, 500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedTransfer transfer(c.link);
    if (c.percentage == 0)
      transfer.Maker().ConfigureFixed(c.maximumBytesPerSecond);
    else
      transfer.Maker().ConfigureDynamic(c.maximumBytesPerSecond, 0, c.percentage);
    // The penalties of the unmeasured start decay with a half-life of 15 s: the rate is taken
    // over the last 100 of 300 simulated seconds.
    const double rate = transfer.Run(300000000, 200000000);
    EXPECT_NEAR(rate, c.expected, c.expected * 0.10) << "delivered " << rate << " bytes per second";
  }
}

}  // namespace
