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

// What the registration GET brought back, as the answer's evaluation reads it.
struct RegistrationAnswer {
  std::int32_t transferStatus = 0;  // 0 = success
  std::string statusText;
  std::string statusDetail;
  std::string url;
  bool secure = true;  // false when the answer came through the clear-text retry
  std::string computerIdHeader;
  std::string statusHeader;
  std::string body;
};

// The first matching outcome; only Registered is a success.
enum class AnswerOutcome {
  TransferFailed,
  InvalidSequenceNumber,
  PreSixRelay,
  DifferentDeployment,
  RelayRejectsClient,
  ForwardRegistration,
  SignatureRequired,
  SignatureInvalid,
  BadResponse,
  Registered,
};

// `fields` is filled for Registered.
AnswerOutcome ClassifyRegistrationAnswer(const RegistrationAnswer& answer, ComputerIdFields& fields);

// The client-log line of a failure outcome ("" for ForwardRegistration and Registered).
std::string AnswerOutcomeMessage(AnswerOutcome outcome, const RegistrationAnswer& answer);

// Whether the outcome makes the caller drop the relay (rejectRelay).
bool OutcomeRejectsRelay(AnswerOutcome outcome);

// The server's date sets the machine's clock only when asked and when the answer came over
// TLS: a clear-text "date:" is anyone's to forge, so it corrects the apparent time only.
enum class ServerTimeUse { ApparentTimeOnly, SetSystemClock };
ServerTimeUse ChooseServerTimeUse(bool setSystemTimeRequested, bool secure);

// After "SSL protocol not supported.": a clear-text retry only where the deployment allows
// it (masthead minimum relay level 0.0.0.0) and nothing asks for TLS: not
// _TVKClient_Comm_ForceHttpsOnRelay, not a relay that demanded client authentication, not an
// agent holding client material (anyone on the path can fail TLS and forge the reply).
struct ClearTextRetryInputs {
  bool mastheadAllowsClearText = false;
  bool forceHttpsOnRelay = false;
  bool relayDemandsAuthentication = false;
  bool holdsClientMaterial = false;
};
bool ClearTextRetryAllowed(const ClearTextRetryInputs& inputs);
