// The hop-distance pinger of relay selection: it hands the host candidates back one at a time,
// lowest priority value first and, inside a priority group, the nearest first. Nearness is the
// number of routers on the path, learnt from ICMP echo requests sent over raw sockets with a
// rising TTL (hop limit): echo replies give a distance, time-exceeded errors prove a candidate
// lies further away and name the router at that hop, unreachable errors rule one out.
#pragma once

#include <cstdint>
#include <vector>

#include "agent/probes/host_candidates.h"
#include "agent/probes/host_selector_log.h"
#include "agent/probes/icmp_packets.h"
#include "data/sharing/sharing_ptr.h"
#include "platform/net/ip_address.h"
#include "platform/net/socket_system.h"
#include "platform/streams/data_receiver.h"
#include "platform/text_range.h"

// Every group has been handed out.
struct NoMoreHosts {};

// The process-wide generator behind the order of the groups: the classic linear congruential
// generator with 15-bit draws, one seed for every pinger. A pinger stirs in clock readings as
// it goes; only the quality of the order depends on the seed.
namespace IcmpRandom {
// 0 to 32767.
int Draw();
// seed := a draw + `amount`.
void Stir(std::uint32_t amount);
void Seed(std::uint32_t seed);
}  // namespace IcmpRandom

// One raw ICMP (ICMPv6) socket of the pinger; the last handle closes it.
struct IcmpListeningSocket {
  std::int32_t family = 0;
  std::int32_t errorNumber = -1;
  std::int32_t descriptor = -1;

  IcmpListeningSocket(std::int32_t family, std::int32_t errorNumber, std::int32_t descriptor)
      : family(family), errorNumber(errorNumber), descriptor(descriptor) {}
  IcmpListeningSocket(const IcmpListeningSocket&) = delete;
  IcmpListeningSocket& operator=(const IcmpListeningSocket&) = delete;
  ~IcmpListeningSocket();
};

// What one receive did to the candidates.
struct ProbeReplyResult {
  // 1 when the datagram changed at least one candidate.
  std::int32_t matched = 0;
  // 1 when it was an echo reply that changed a candidate.
  std::int32_t echoReply = 0;
  // Nothing arrived within the receive time-out.
  bool timedOut = false;
};

class IcmpPinger {
 public:
  // `previous` is the candidate selected last time, or one with Distance 255 and GroupSize 0.
  // Times are microseconds. The log lines go to `logReceiver` (discarded without one).
  IcmpPinger(std::vector<HostCandidate> candidates, std::uint8_t maxTTL, std::int64_t pingDelay,
             const HostCandidate& previous, bool minimalRepetitions, std::int64_t replyWait,
             DataReceiver* logReceiver = nullptr);
  IcmpPinger(const IcmpPinger&) = delete;
  IcmpPinger& operator=(const IcmpPinger&) = delete;
  ~IcmpPinger();

  // Opens a socket for each family of the IP communications mode; raises SocketError (with
  // the last failure's number, 0 without a family) when none opens.
  void SetupListening(unsigned familyPreference);
  // The next candidate; raises NoMoreHosts when every group is used up. Failures of waiting
  // and receiving propagate; malformed replies never do.
  HostCandidate SelectNextHost();

  // Reads at most one datagram within the receive time-out and processes it.
  ProbeReplyResult ReceiveOne();
  // Classifies one datagram from `source` and applies it to the group being measured; every
  // failure is logged, not raised.
  ProbeReplyResult ProcessPacket(UText datagram, const IPAddress& source);
  ProbeReplyResult ProcessEchoReply(std::uint8_t replyTTL, const IcmpMessage& message);
  ProbeReplyResult ProcessTimeExceeded(const IcmpMessage& message, const IPAddress& gateway);
  ProbeReplyResult ProcessUnreachable(const IcmpMessage& message);

 private:
  friend struct IcmpPingerInspection;
  using Position = std::vector<HostCandidate>::iterator;

  int OpenListeningSockets();
  void Advance();
  void StartGroup();
  std::uint8_t NextTTL() const;
  void ProbeAtTTL();
  int SendPass();
  bool SendPing(const IPAddress& address);
  const IcmpListeningSocket* SocketFor(const IPAddress& address) const;
  // Whether an error quotes one of this pinger's echo requests at a TTL it has reached; the
  // probe's TTL goes into `failedTTL`. Logs why not.
  bool AcceptQuotedProbe(const IcmpMessage& probe, bool ipv6, int& failedTTL);

  std::int64_t pingDelay_;
  std::int64_t replyWait_;
  std::uint8_t maxTTL_;
  bool minimalRepetitions_;
  FamilyList families_;
  std::vector<SharingPtr<IcmpListeningSocket>> sockets_;
  std::int64_t selectTimeout_ = 0;
  // The error number of the last socket that failed to open.
  std::int32_t lastOpenError_ = 0;
  std::uint16_t identifier_;
  std::vector<HostCandidate> candidates_;
  Position next_;
  Position groupEnd_;
  Position selectionEnd_;
  std::uint8_t ttl_ = 0;
  HostCandidate previous_;
  HostSelectorLog<true> log_;
};
