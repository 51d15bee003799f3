// Throttled sending over a real TCP connection: `receive` accepts one connection and answers
// what arrives with the back channel of the settings' transfer connection; `send` paces its
// sends with the time-debt throttle and feeds the back channel to its arrival-time maker.
// bench/throttle_netns.sh runs the two in network namespaces joined through a delaying link.
//
//   throttle_bench receive <address> <port> <warm-up seconds> report|quiet
//   throttle_bench send <address> <port> <seconds> fixed|dynamic|none <bytes per second> <percentage>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "http/client/arrival_time_maker.h"
#include "settings/stopwatch.h"
#include "settings/transfer_connection.h"

namespace {

// Takes a numeric IPv4 address and does no name lookup: anything else ends the whole process with
// status 2.
sockaddr_in Address(const char* host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host, &address.sin_addr) != 1) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", host);
    std::exit(2);
  }
  return address;
}

// `report`: answer with arrival records, as a client does when it asked for dynamic throttling.
int Receive(const char* host, int port, double warmUp, bool report) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  // Lets a new run bind the port while a connection of the previous run still lingers in
  // TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = Address(host, port);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
    std::perror("listen");
    return 1;
  }
  const int connection = accept(listener, nullptr, nullptr);
  TransferConnection transfer;
  transfer.Reset();
  std::vector<char> buffer(65536);
  const std::int64_t start = Stopwatch::MonotonicMicroseconds();
  // The warm-up counts from the accepted connection, in microseconds: 5 s puts this mark at start
  // + 5,000,000.
  const std::int64_t settled = start + static_cast<std::int64_t>(warmUp * 1e6);
  std::uint64_t total = 0, afterWarmUp = 0;
  std::int64_t last = start;
  for (;;) {
    const ssize_t n = transfer.Receive(false, connection, buffer.data(), buffer.size(), report);
    if (n <= 0) break;
    // Taken after a read that brought data, so the rates end at the last bytes and leave out the
    // wait for the close.
    last = Stopwatch::MonotonicMicroseconds();
    total += static_cast<std::uint64_t>(n);
    if (last >= settled) afterWarmUp += static_cast<std::uint64_t>(n);
  }
  const double seconds = static_cast<double>(last - start) / 1e6;
  // Negative when the data ended inside the warm-up, and the settled rate then prints as 0. With a
  // 5 s warm-up, the last data at 25 s and 20,000,000 bytes since the mark, it prints 1,000,000
  // bytes/s.
  const double settledSeconds = static_cast<double>(last - settled) / 1e6;
  std::printf("received %llu bytes in %.1f s: %.0f bytes/s overall, %.0f bytes/s after %.0f s\n",
              static_cast<unsigned long long>(total), seconds, static_cast<double>(total) / seconds,
              settledSeconds > 0 ? static_cast<double>(afterWarmUp) / settledSeconds : 0.0, warmUp);
  close(connection);
  close(listener);
  return 0;
}

// One loop both sends and reads the back channel, because arrival reports have to reach the maker
// while data is still going out. `rate` counts in fixed mode and `percentage` in dynamic mode;
// "none" bypasses the throttle.
int Send(const char* host, int port, double seconds, const std::string& mode, double rate, double percentage) {
  const int connection = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Address(host, port);
  // Lets the sender start before the receiver listens: 50 pauses of 0.1 s, about 5 s, before the
  // 51st failure gives up.
  for (int attempt = 0; connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0; ++attempt) {
    if (attempt == 50) {
      std::perror("connect");
      return 1;
    }
    usleep(100000);
  }
  // A blocking send would stall the loop on a full socket buffer and hold up the reports; this way
  // it takes what fits.
  fcntl(connection, F_SETFL, fcntl(connection, F_GETFL) | O_NONBLOCK);

  ArrivalTimeMaker maker(Stopwatch::MonotonicMicroseconds);
  if (mode == "dynamic")
    maker.ConfigureDynamic(0, 0, percentage);
  else if (mode == "fixed")
    maker.ConfigureFixed(rate);
  TimeDebtDataThrottle& throttle = maker.Throttle();
  const bool paced = mode != "none";
  throttle.Begin();
  maker.Begin();

  std::vector<char> data(1 << 20, 'x');
  std::vector<char> back(4096);
  const std::int64_t end = Stopwatch::MonotonicMicroseconds() + static_cast<std::int64_t>(seconds * 1e6);
  std::uint64_t sent = 0;
  for (std::int64_t now; (now = Stopwatch::MonotonicMicroseconds()) < end;) {
    const std::int64_t wait = paced ? throttle.NextSendTime() - now : 0;
    // POLLOUT is asked for once a send is due. During a wait the socket is usually writable, so
    // asking earlier would make poll return at once and the loop spin.
    pollfd watch{connection, static_cast<short>(POLLIN | (wait <= 0 ? POLLOUT : 0)), 0};
    // Rounded up to whole milliseconds: a wait of 1500 us becomes 2 ms, and 300 us becomes 1 ms
    // rather than a zero timeout that would spin.
    const int timeout = wait > 0 ? static_cast<int>((wait + 999) / 1000) : 100;
    // Capped by the time left plus 1 ms, so a long wait cannot overrun the end of the run: with 30
    // ms left, 100 becomes 31.
    if (poll(&watch, 1, std::min<std::int64_t>(timeout, (end - now) / 1000 + 1)) < 0) break;
    // Reports are read before the allowance is asked for, so this send can already use them. A
    // return of 0 means the receiver closed; a negative one is passed over.
    if (watch.revents & POLLIN) {
      const ssize_t n = recv(connection, back.data(), back.size(), 0);
      if (n == 0) break;
      if (n > 0) maker.Receive(UText(back.data(), static_cast<std::size_t>(n)));
    }
    if (!(watch.revents & POLLOUT)) continue;
    const std::uint32_t offered = paced ? throttle.Allowance() : static_cast<std::uint32_t>(data.size());
    // MSG_NOSIGNAL turns a send on a broken connection into an error return instead of a SIGPIPE
    // that would kill the process.
    const ssize_t n = send(connection, data.data(), offered, MSG_NOSIGNAL);
    if (n <= 0) continue;
    sent += static_cast<std::uint64_t>(n);
    // The throttle gets both the bytes taken and the bytes offered, so it can tell a partial send
    // from a full one.
    if (paced) throttle.Sent(Stopwatch::MonotonicMicroseconds(), static_cast<std::uint32_t>(n), offered);
    // TVK_THROTTLE_TRACE set: the policy's state once a second on stderr.
    static const bool trace = std::getenv("TVK_THROTTLE_TRACE") != nullptr;
    static std::int64_t lastTrace = 0;
    if (trace && now - lastTrace > 1000000) {
      lastTrace = now;
      const DynamicThrottlePolicy& p = maker.Policy();
      // The estimate and rate are in bytes per microsecond, hence the 1e6: 1.5 prints as 1500000.
      // "out" is what was sent but not yet reported: 5,000,000 sent with 4,200,000 acknowledged
      // gives 800,000.
      std::fprintf(stderr, "estimate %.0f rate %.0f capacity %.0f latency %lld block %u debt %lld penalty %lld out %lld\n",
                   p.BandwidthEstimate() * 1e6, p.CurrentRate() * 1e6, p.Capacity(), (long long)p.Latency(),
                   throttle.Block(), (long long)throttle.Debt(), (long long)throttle.Penalty(),
                   (long long)(sent - p.AcknowledgedEnd()));
    }
  }
  throttle.End();
  maker.End();
  // Closes the sending half alone: the receiver reads what is queued and then sees the end, while
  // its last reports can still come in.
  shutdown(connection, SHUT_WR);
  // Blocking again, so the drain below waits for the receiver to close instead of stopping at the
  // first moment without data.
  fcntl(connection, F_SETFL, fcntl(connection, F_GETFL) & ~O_NONBLOCK);
  while (recv(connection, back.data(), back.size(), 0) > 0) {
  }
  close(connection);
  std::printf("sent %llu bytes in %.0f s (%s): bandwidth estimate %.0f bytes/s, block %u\n",
              static_cast<unsigned long long>(sent), seconds, mode.c_str(), maker.Policy().BandwidthEstimate() * 1e6,
              throttle.Block());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The counts include the program name and the mode. Any last word other than "report" means
  // quiet.
  if (mode == "receive" && argc == 6)
    return Receive(argv[2], std::atoi(argv[3]), std::atof(argv[4]), std::string(argv[5]) == "report");
  if (mode == "send" && argc == 8)
    return Send(argv[2], std::atoi(argv[3]), std::atof(argv[4]), argv[5], std::atof(argv[6]), std::atof(argv[7]));
  std::fprintf(stderr,
               "usage: throttle_bench receive <address> <port> <warm-up seconds> report|quiet\n"
               "       throttle_bench send <address> <port> <seconds> fixed|dynamic|none <bytes/s> <percentage>\n");
  return 2;
}
