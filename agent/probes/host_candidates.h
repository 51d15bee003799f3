// A relay list in DNS format read into host candidates: one per usable address of every SRV
// target of the service, from the reply's own address records or, for targets it gives none
// for, from the system resolver. The candidates are what the hop-distance prober measures.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/net/ip_address.h"
#include "platform/text_range.h"
#include "platform/threads/interruptor.h"
#include "text/charset/charset_strings.h"

// The reply is a query, truncated, or an error answer.
struct BadDNSReply : DebuggableException {};

struct HostCandidate {
  static constexpr int HopCount = 20;
  // The TTL ceiling of a target without TTL records.
  static constexpr std::uint8_t NoMaxTTL = 255;

  HostCandidate();

  // The SRV target's text form (ending with a dot), or empty for a name made from the address.
  UTF8String Name;
  // Microseconds since 1970-01-01 UTC after which the records behind the candidate are stale.
  std::int64_t Expiry = 0;
  IPAddress Address;
  std::uint16_t Port = 0;
  std::uint16_t Priority = 0;
  std::uint16_t Weight = 0;
  std::uint8_t MaxTTL = NoMaxTTL;
  // The prober's fields; set to their starting values here.
  std::uint8_t Floor = 0;
  std::uint8_t Distance = 255;
  std::int32_t GroupSize = 0;
  std::int32_t GroupWeight = 0;
  IPAddress Hops[HopCount];
};

// The candidates of the SRV records owned by `serviceName` (none when it is empty). Targets
// without address records in the reply are resolved with `preference`, each lookup after an
// interruption check; the first label of each that does not resolve goes into `unresolved`.
// A candidate found through the reply's own records whose name ends with `inventedNameSuffix`
// (when not empty) gets an empty name. `now` is microseconds since 1970-01-01 UTC.
std::vector<HostCandidate> ParseDNSReplyIntoHostCandidates(UText serviceName, UText inventedNameSuffix, UText reply,
                                                           std::int64_t now, AddressFamilyMode preference,
                                                           std::set<std::string>& unresolved,
                                                           Interruptor& interruptor);

// The same, without the names that did not resolve.
std::vector<HostCandidate> ResolveHostCandidates(UText serviceName, UText inventedNameSuffix, UText reply,
                                                 std::int64_t now, AddressFamilyMode preference,
                                                 Interruptor& interruptor);

// The addresses the system resolver gives for a host name (one final dot removed), in the
// order it gives them; empty when nothing resolves.
std::vector<IPAddress> ResolveTargetAddresses(UText host, AddressFamilyMode preference);
