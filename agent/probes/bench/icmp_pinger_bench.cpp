// Times the pinger handing out the nearest of the candidates named on the command line, as
// relay selection asks for it: construct, open the sockets, select once. Run by
// scripts/bench_icmp_pinger.sh inside a routed network of its own, beside traceroute.
//
//   icmp_pinger_bench ROUNDS MAXTTL PINGDELAY_US REPLYWAIT_US ADDRESS...
//
// Prints one line per round: the microseconds taken, the address handed out, its distance.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "agent/probes/icmp_pinger.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s ROUNDS MAXTTL PINGDELAY_US REPLYWAIT_US ADDRESS...\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const auto maxTTL = static_cast<std::uint8_t>(std::atoi(argv[2]));
  const std::int64_t pingDelay = std::atoll(argv[3]);
  const std::int64_t replyWait = std::atoll(argv[4]);
  std::vector<HostCandidate> candidates;
  for (int i = 5; i < argc; ++i) {
    HostCandidate candidate;
    candidate.Address = IPAddress::ParseText(UText(argv[i]));
    candidate.Port = 52311;
    candidates.push_back(candidate);
  }
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    IcmpPinger pinger(candidates, maxTTL, pingDelay, HostCandidate(), false, replyWait);
    pinger.SetupListening(IPv4ThenIPv6);
    const HostCandidate nearest = pinger.SelectNextHost();
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%lld %s %u\n", static_cast<long long>(elapsed.count()), IPAddress::Format(nearest.Address).CString(),
                static_cast<unsigned>(nearest.Distance));
  }
  return 0;
}
