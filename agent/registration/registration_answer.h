// Reading the server's registration answer: the computer-id header, the server identity and
// the persistent-connection codes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"

// "id,n,port[,flag,acknowledged[,full]]".
struct ComputerIdFields {
  std::uint64_t computerId = 0;
  std::uint16_t listenPort = 0;
  bool hasReportSequence = false;  // field 5 present
  bool reportCheck = false;        // field 4 is "1"
  std::uint64_t acknowledged = 0;
  std::uint64_t fullReportSequence = 0;  // 0 when absent
};

// False for a bad format: id 0 or missing, a missing separator, a listen port of 0 or above 65534.
bool ParseComputerIdHeader(UText value, ComputerIdFields& fields);

// "7;Main" gives 7 and "Main"; a first field that is no decimal number gives 0 and "".
struct ServerIdentity {
  std::uint32_t serverId = 0;
  std::string serverName;
};
ServerIdentity ParseServerIdentity(UText value);

// The message of a "x-tvk-persistent-connection" code.
const char* PersistentConnectionMessage(std::int32_t code);

// The code of a header value (leading spaces trimmed, decimal); 1 when it does not parse.
std::int32_t PersistentConnectionCode(UText value);
