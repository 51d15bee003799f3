#include "agent/registration/registration_answer.h"

#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of at least one digit at `p`, bounded by `limit`; false when empty or too large.
bool ReadDecimal(const char*& p, const char* end, std::uint64_t limit, std::uint64_t& value) {
  if (p == end || !IsDigit(*p)) return false;
  value = 0;
  while (p != end && IsDigit(*p)) {
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
    ++p;
  }
  return true;
}

bool Expect(const char*& p, const char* end, char c) {
  if (p == end || *p != c) return false;
  ++p;
  return true;
}

}  // namespace

bool ParseComputerIdHeader(UText value, ComputerIdFields& fields) {
  fields = ComputerIdFields{};
  const char* p = value.begin;
  const char* end = value.end;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  if (!ReadDecimal(p, end, kMax, number) || number == 0 || !Expect(p, end, ',')) return false;
  fields.computerId = number;
  if (!ReadDecimal(p, end, kMax, number) || !Expect(p, end, ',')) return false;
  if (!ReadDecimal(p, end, kMax, number) || number == 0 || number > 65534) return false;
  fields.listenPort = static_cast<std::uint16_t>(number);
  if (p == end || *p != ',' || p + 1 == end || (p[1] != '0' && p[1] != '1')) return true;
  ++p;
  fields.reportCheck = *p == '1';
  ++p;
  if (!Expect(p, end, ',')) return false;
  if (!ReadDecimal(p, end, kMax, fields.acknowledged)) return false;
  fields.hasReportSequence = true;
  if (p != end && *p == ',') {
    ++p;
    if (!ReadDecimal(p, end, kMax, fields.fullReportSequence)) fields.fullReportSequence = 0;
  }
  return true;
}

ServerIdentity ParseServerIdentity(UText value) {
  std::string text(value.begin, value.Length());
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  const auto semicolon = text.find(';');
  std::string idText = text.substr(0, semicolon);
  while (!idText.empty() && idText.back() == ' ') idText.pop_back();
  ServerIdentity identity;
  std::uint64_t id = 0;
  const char* p = idText.data();
  if (!ReadDecimal(p, idText.data() + idText.size(), std::numeric_limits<std::uint32_t>::max(), id) ||
      p != idText.data() + idText.size())
    return identity;
  identity.serverId = static_cast<std::uint32_t>(id);
  if (semicolon != std::string::npos) {
    const auto next = text.find(';', semicolon + 1);
    identity.serverName = text.substr(semicolon + 1, next == std::string::npos ? std::string::npos : next - semicolon - 1);
  }
  return identity;
}

const char* PersistentConnectionMessage(std::int32_t code) {
  switch (code) {
    case 0:
      return "RegisterOnce: Client is entitled to open a persistent connection.";
    case 1:
      return "RegisterOnce: Client is not eligible for a persistent connection. It is connected to the root server or "
             "to the local relay, or the connected relay does not have persistent connection enabled.";
    case 2:
      return "RegisterOnce: Client is not eligible for a persistent connection. The subnet information for this "
             "client cannot be retrieved.";
    case 3:
      return "RegisterOnce: Client is not eligible for a persistent connection. It will be served by other clients "
             "in this subnet.";
    case 4:
      return "RegisterOnce: Client is not eligible for a persistent connection. The relay reached the maximum number "
             "of persistent connections available.";
    default:
      return "RegisterOnce: Client is not eligible for a persistent connection.";
  }
}

std::int32_t PersistentConnectionCode(UText value) {
  const char* p = value.begin;
  while (p != value.end && *p == ' ') ++p;
  std::uint64_t code = 0;
  if (!ReadDecimal(p, value.end, std::numeric_limits<std::int32_t>::max(), code)) return 1;
  return static_cast<std::int32_t>(code);
}

namespace {

bool EqualsIgnoringCase(const std::string& a, const char* b) { return UTextEqualsIgnoringCase(UText(a), UText(b)); }

bool BodyContains(const RegistrationAnswer& answer, const char* text) {
  return answer.body.find(text) != std::string::npos;
}

}  // namespace

AnswerOutcome ClassifyRegistrationAnswer(const RegistrationAnswer& answer, ComputerIdFields& fields) {
  fields = ComputerIdFields{};
  if (answer.transferStatus != 0) return AnswerOutcome::TransferFailed;
  if (EqualsIgnoringCase(answer.statusHeader, "Invalid Sequence Number")) return AnswerOutcome::InvalidSequenceNumber;
  if (BodyContains(answer, "Error: unknown request type")) return AnswerOutcome::PreSixRelay;
  if (BodyContains(answer, "Error: Different Deployment")) return AnswerOutcome::DifferentDeployment;
  if (EqualsIgnoringCase(answer.statusHeader, "RelayRejectClient")) return AnswerOutcome::RelayRejectsClient;
  if (BodyContains(answer, "Error: (ForwardRegisterMe)")) return AnswerOutcome::ForwardRegistration;
  if (EqualsIgnoringCase(answer.statusHeader, "Client Signature Required")) return AnswerOutcome::SignatureRequired;
  if (EqualsIgnoringCase(answer.statusHeader, "Invalid Registration Signature"))
    return AnswerOutcome::SignatureInvalid;
  if (!ParseComputerIdHeader(UText(answer.computerIdHeader), fields)) return AnswerOutcome::BadResponse;
  return AnswerOutcome::Registered;
}

std::string AnswerOutcomeMessage(AnswerOutcome outcome, const RegistrationAnswer& answer) {
  switch (outcome) {
    case AnswerOutcome::TransferFailed: {
      std::string text = "RegisterOnce: GetURL failed - " + answer.statusText;
      if (!answer.statusDetail.empty()) text += " - " + answer.statusDetail;
      if (!answer.url.empty()) text += " - registration url - " + answer.url;
      return text;
    }
    case AnswerOutcome::InvalidSequenceNumber:
      return "RegisterOnce: Server requests invalidation of my computer id.";
    case AnswerOutcome::PreSixRelay:
      return "RegisterOnce: Attempt to register with RegisterMe60 string led to error.  Assuming pre-6.0 relay and "
             "rejecting.";
    case AnswerOutcome::DifferentDeployment:
      return "RegisterOnce: Response indicates relay is part of a different deployment.";
    case AnswerOutcome::RelayRejectsClient:
      return "RegisterOnce: Server rejects client.";
    case AnswerOutcome::SignatureRequired:
      return "RegisterOnce: Server expects a signature.";
    case AnswerOutcome::SignatureInvalid:
      return "RegisterOnce: Server failed to verify the signature. Resetting computer ID";
    case AnswerOutcome::BadResponse:
      return "RegisterOnce: Bad response format";
    case AnswerOutcome::ForwardRegistration:
    case AnswerOutcome::Registered:
      break;
  }
  return "";
}

bool OutcomeRejectsRelay(AnswerOutcome outcome) {
  return outcome == AnswerOutcome::PreSixRelay || outcome == AnswerOutcome::DifferentDeployment ||
         outcome == AnswerOutcome::RelayRejectsClient;
}

ServerTimeUse ChooseServerTimeUse(bool setSystemTimeRequested, bool secure) {
  return setSystemTimeRequested && secure ? ServerTimeUse::SetSystemClock : ServerTimeUse::ApparentTimeOnly;
}

bool ClearTextRetryAllowed(const ClearTextRetryInputs& inputs) {
  return inputs.mastheadAllowsClearText && !inputs.forceHttpsOnRelay && !inputs.relayDemandsAuthentication &&
         !inputs.holdsClientMaterial;
}
