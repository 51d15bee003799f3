// The places of the connections still waiting for their first request, shared out by address:
// any host of the network reaches the server, so one that opens connections faster than the
// others must not keep them out. When every place is held, the address holding most gives way
// to a newcomer from another at once; a newcomer from an address that already holds its share
// gets a place only once the one that would give way has had its second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/net/ip_address.h"

// A place held: the connection's peer and when it was accepted (microseconds).
struct WaitingPlace {
  IPAddress peer;
  std::int64_t since = 0;
};

// A connection waiting for its first request is safe from newcomers of the address holding as
// many places as its own for this long: a peer on the network has its handshake and request in
// by then.
constexpr std::int64_t kNewConnectionPatience = 1000000;

struct PlaceChoice {
  // The newcomer gets a place.
  bool admitted = false;
  // The index of the place that gives way for it, if one must.
  std::optional<std::size_t> givesWay;
};

// Where a newcomer from `newcomer` goes among the `held` places, `most` in all (0: no limit).
// `newcomer` empty asks for one from an address that holds none: whether the next connection
// of the listen queue, whoever it is, should be accepted now.
// Every place held: the oldest place of the address holding most (of those tied, the one whose
// oldest place is oldest) gives way, at once when that address holds at least two more than the
// newcomer's, else only when that place has had `patience`.
PlaceChoice ChooseWaitingPlace(std::span<const WaitingPlace> held, std::size_t most,
                               const std::optional<IPAddress>& newcomer, std::int64_t now,
                               std::int64_t patience = kNewConnectionPatience);
