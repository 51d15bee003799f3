// The client's identity as the "info" of the client shows it: the chassis serial number and
// the UUIDs of the logical domain and of the zone the agent runs in, as one JSON object.
#pragma once

#include <string>

#include "inspectors/general/uuid.h"

struct ClientIdentityInfo {
  uuid osUuid;        // all zero when it cannot be read
  uuid hardwareUuid;  // all zero when it cannot be read
  std::string hardwareSerial;
};

// Probes the machine; NoSuchObject when the serial number cannot be read.
ClientIdentityInfo ReadClientIdentity();
// {"hardwareSerial":..,"hardwareUuid":..,"osUuid":..}, each member only when known.
std::string ClientIdentityText(const ClientIdentityInfo& info);
