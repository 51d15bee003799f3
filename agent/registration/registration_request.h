// The registration request: its query string and the extra request headers that identify
// the computer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_range.h"

enum class RegistrationRequestType { RegisterMe, RegisterMe60, InvalidateAndReRegisterMe };

const char* RegistrationRequestTypeText(RegistrationRequestType type);

struct RegistrationQuery {
  std::string registrationUrl;  // without query
  RegistrationRequestType requestType = RegistrationRequestType::RegisterMe60;
  std::uint64_t computerId = 0;
  std::uint64_t sequenceNumber = 0;
  bool encryptedReports = false;  // _TVKClient_Report_Encryption "required" or "optional"
  std::uint16_t minHops = 0;      // 1..254 are sent
  std::uint16_t maxHops = 0;
  std::string root;  // "scheme://authority", empty for none
  std::vector<std::string> adapterInfo;
  std::vector<std::string> adapterIpv6;
};

// The request type and sequence number of an attempt: a pending invalidation (with a
// non-zero id) asks "InvalidateAndReRegisterMe" with sequence 1 and stores RegCount 2.
struct RequestTypeChoice {
  RegistrationRequestType type;
  std::uint64_t sequenceNumber;
  bool storeRegCountTwo;
};
RequestTypeChoice ChooseRequestType(bool invalidatePending, std::uint64_t computerId, bool useRegisterMe60,
                                    std::uint64_t regCount);

// url "?" fields joined by "&".
std::string BuildRegistrationQuery(const RegistrationQuery& query);

// name ": " value (unreserved set kept, the rest percent-encoded) CRLF.
void AppendRequestHeader(std::string& text, UText name, UText value);

// The adapter entries of an evaluated list: split at ",", trimmed, the piece after the last
// comma dropped, at most five (none with an override).
std::vector<std::string> AdapterEntries(UText evaluated, bool overrideSet);
