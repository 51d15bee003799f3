// The watchdog's tick counting on an injected sleep, one real stall against a silent python3
// peer on the loopback interface, and the stop adapters.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "http/client/stop_functors.h"
#include "http/client/transfer_watchdog.h"
#include "platform/threads/stop_query.h"

namespace {

std::unique_ptr<Socket> OpenSocket(std::int64_t timeout) {
  SocketOptions options;
  options.SetDualStack(false);
  options.SetTimeout(timeout);
  options.SetOpenOnCreate();
  return Socket::Create(options);
}

struct Outcome {
  std::uint64_t sleeps = 0;
  std::uint64_t closedAt = 0;  // the first sleep after which the socket was found closed
  bool fired = false;
  bool stalled = false;
};

// Runs a watchdog on the calling thread with a sleep that only counts, calling `each` after
// every sleep with the count so far.
Outcome Watch(Socket& socket, const std::function<void(std::uint64_t, WatchdogThread&)>& each = nullptr) {
  Outcome outcome;
  std::atomic<bool> stalled{false};
  WatchdogThread* self = nullptr;
  WatchdogThread watchdog(
      socket,
      [&](unsigned milliseconds) {
        EXPECT_EQ(milliseconds, 100u);
        ++outcome.sleeps;
        if (each) each(outcome.sleeps, *self);
        if (!outcome.closedAt && socket.Descriptor() == -1) outcome.closedAt = outcome.sleeps;
      },
      &stalled);
  self = &watchdog;
  watchdog.Run();
  outcome.fired = watchdog.Fired();
  outcome.stalled = stalled.load();
  return outcome;
}

}  // namespace

TEST(WatchdogThread, TicksFromTheSocketTimeOut) {
  const struct {
    std::int64_t timeout;
    std::uint64_t idle, dead;
  } cases[] = {
      {300000000, 3300, 9300},
      {0, 300, 6300},
      {1500000, 310, 6310},
      {4294967295000000, 42949673250, 42949679250},  // beyond 32 bits, no wrap
  };
  for (const auto& c : cases) {
    const WatchdogTicks ticks = WatchdogThread::TicksFor(c.timeout);
    EXPECT_EQ(ticks.idle, c.idle) << c.timeout;
    EXPECT_EQ(ticks.dead, c.dead) << c.timeout;
  }
}

TEST(WatchdogThread, IdleSocketIsClosedThenTheStallRaised) {
  const auto idle = OpenSocket(300000000);
  const Outcome outcome = Watch(*idle);
  EXPECT_TRUE(outcome.fired);
  EXPECT_EQ(outcome.closedAt, 3301u);  // closed in the 3300th tick, seen after the next sleep
  EXPECT_EQ(outcome.sleeps, 9299u);  // the closing tick counts as the first closed one
  EXPECT_TRUE(outcome.stalled);
  EXPECT_TRUE(idle->IsAborted());

  // Without a time-out the watchdog never closes the socket; a closed one stalls at 6300.
  const auto untimed = OpenSocket(0);
  const Outcome open = Watch(*untimed, [&](std::uint64_t sleeps, WatchdogThread& watchdog) {
    if (sleeps == 20000) watchdog.RequestStop();
  });
  EXPECT_FALSE(open.fired);
  EXPECT_FALSE(open.stalled);
  EXPECT_NE(untimed->Descriptor(), -1);
  untimed->Close(false);
  const Outcome closed = Watch(*untimed);
  EXPECT_EQ(closed.sleeps, 6300u);
  EXPECT_TRUE(closed.stalled);
  EXPECT_FALSE(closed.fired);
}

TEST(WatchdogThread, StopBeforeTheFirstTickEndsWithoutSleeping) {
  const auto socket = OpenSocket(300000000);
  std::uint64_t sleeps = 0;
  WatchdogThread watchdog(*socket, [&](unsigned) { ++sleeps; });
  watchdog.RequestStop();
  watchdog.Run();
  EXPECT_EQ(sleeps, 0u);
  EXPECT_NE(socket->Descriptor(), -1);
}

TEST(WatchdogThread, ProgressKeepsTheSocketOpen) {
  const auto busy = OpenSocket(300000000);
  const Outcome outcome = Watch(*busy, [&](std::uint64_t sleeps, WatchdogThread& watchdog) {
    if (sleeps % 3000 == 0) watchdog.RecordProgress();
    if (sleeps == 30000) watchdog.RequestStop();
  });
  EXPECT_FALSE(outcome.fired);
  EXPECT_FALSE(outcome.stalled);
  EXPECT_NE(busy->Descriptor(), -1);
}

TEST(WatchdogThread, RealStallAgainstASilentPeer) {
  // python3 accepts and says nothing; it reports when the agent's side goes away.
  FILE* peer = ::popen(
      "python3 -c \"import socket\n"
      "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(1)\n"
      "print(s.getsockname()[1], flush=True)\n"
      "c,a=s.accept(); c.settimeout(20)\n"
      "print('closed' if c.recv(1) == b'' else 'data', flush=True)\"",
      "r");
  ASSERT_NE(peer, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  const SocketAddress address =
      SocketAddress::ForAddress(IPAddress::V4(127, 0, 0, 1), static_cast<std::uint16_t>(std::stoi(line)));

  // A 1 s time-out: 310 ticks without progress, here of 1 ms each.
  const auto socket = OpenSocket(1000000);
  ASSERT_TRUE(socket->Connect(address));
  const int descriptor = socket->Descriptor();
  auto* watchdog = new WatchdogThread(*socket, [](unsigned) { ::usleep(1000); });
  const ThreadableRef held(watchdog);
  watchdog->Start();
  char byte;
  ssize_t got;
  do {
    got = ::recv(descriptor, &byte, 1, 0);  // the receive time-out repeats until the close
  } while (got == -1 && errno == EAGAIN);
  EXPECT_LE(got, 0);
  watchdog->Stop();
  EXPECT_TRUE(watchdog->Fired());
  EXPECT_EQ(socket->Descriptor(), -1);
  EXPECT_FALSE(DownloadTransferStalled().load());
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  EXPECT_EQ(std::string(line), "closed\n");
  ::pclose(peer);
}

TEST(StopFunctors, InterruptorsAnswerStop) {
  struct Throwing : Interruptor {
    void CheckInterrupt() override { throw 42; }
  } throwing;
  Interruptor quiet;
  InterruptorStopFunctor stopping(throwing), going(quiet);
  EXPECT_TRUE(stopping.Poll());
  EXPECT_TRUE(stopping.ShouldStop());
  EXPECT_FALSE(going.Poll());
  EXPECT_FALSE(going.ShouldStop());
  EXPECT_TRUE(going.IsActive());

  ClientInterruptor client;
  InterruptorStopFunctor agent(client);
  EXPECT_NO_THROW(client.CheckInterrupt());
  EXPECT_FALSE(agent.Poll());
  InstallStopQuery([] { return true; });
  EXPECT_THROW(client.CheckInterrupt(), StopRequest);
  EXPECT_TRUE(agent.Poll());
  InstallStopQuery(nullptr);
  EXPECT_FALSE(agent.Poll());
}

namespace {

// The trickle check on a tick of 100 ms: a transfer moving bytes below the floor (256 bytes/s,
// or half the rate it asked its peer for) for 30 s is timed out; a steady one, a silent one
// (the inactivity limit's business) and one that picks up again are not.
TEST(TrickleCheck, ATransferBelowTheLowestRateForThirtySecondsTimesOut) {
  const struct Case {
    const char* label;
    std::uint64_t requested;
    std::uint64_t bytesPerTick;  // 0: nothing moves
    std::uint64_t ticks;
    bool timedOut;
  } cases[] = {
      {"a byte a second", 0, 0, 0, true},
      {"10 bytes a tick (100 bytes/s) for 30 s", 0, 10, 310, true},
      {"10 bytes a tick for 20 s", 0, 10, 200, false},
      {"30 bytes a tick (300 bytes/s)", 0, 30, 1000, false},
      {"silent", 0, 0, 1000, false},
      {"asked for 40 bytes/s, sends 30", 40, 3, 1000, false},
      {"asked for 40 bytes/s, sends 10", 40, 1, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TrickleCheck check(c.requested);
    std::uint64_t bytes = 0;
    bool fired = false;
    if (std::string(c.label) == "a byte a second") {
      for (int tick = 0; tick < 400 && !fired; ++tick) fired = check.Tick(bytes += (tick % 10 == 0 ? 1 : 0));
    } else {
      for (std::uint64_t tick = 0; tick < c.ticks && !fired; ++tick) fired = check.Tick(bytes += c.bytesPerTick);
    }
    EXPECT_EQ(fired, c.timedOut);
  }
  // A burst at a good rate starts the count again.
  TrickleCheck check;
  std::uint64_t bytes = 0;
  for (int tick = 0; tick < 250; ++tick) EXPECT_FALSE(check.Tick(bytes += 10));
  for (int tick = 0; tick < 60; ++tick) EXPECT_FALSE(check.Tick(bytes += 1000));
  for (int tick = 0; tick < 250; ++tick) EXPECT_FALSE(check.Tick(bytes += 10));
}

}  // namespace
