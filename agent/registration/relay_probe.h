// The host probe as relay selection uses it: candidates in, the nearest first out. The agent's
// probe is the ICMP hop-distance pinger; a test installs its own factory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "agent/probes/host_candidates.h"
#include "agent/probes/icmp_pinger.h"
#include "platform/net/host_entry.h"
#include "platform/net/ip_address.h"

struct RelayProbeParameters {
  std::uint8_t maxTTL = 255;
  std::int64_t pingDelayMicroseconds = 0;
  HostEntry hint;  // the previous selection; an empty record for none
  bool minimalRepetitions = true;
  std::int64_t replyWaitMicroseconds = 30000;
  AddressFamilyMode mode = IPv4ThenIPv6;
};

class RelayHostProbe {
 public:
  virtual ~RelayHostProbe() = default;
  // The next candidate; NoMoreHosts when none is left.
  virtual HostEntry SelectNext() = 0;
};

using RelayProbeFactory = std::unique_ptr<RelayHostProbe> (*)(std::vector<HostCandidate> candidates,
                                                              const RelayProbeParameters& parameters);
// Null restores the pinger.
void SetRelayProbeFactory(RelayProbeFactory factory);
// Sets up the probe's sockets too; raises what that raises.
std::unique_ptr<RelayHostProbe> MakeRelayHostProbe(std::vector<HostCandidate> candidates,
                                                   const RelayProbeParameters& parameters);

HostEntry ToHostEntry(const HostCandidate& candidate);
HostCandidate ToHostCandidate(const HostEntry& entry);
